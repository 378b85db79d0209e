// SPDX-License-Identifier: Apache-2.0
// Records of the firmware image file: the version word, the 256-byte main header, the 64-byte
// extended image header and its chain types, the supported-devices table, and the NVDATA
// directory header and product block carried in NVDATA extended images. All little-endian.
// Records are filled with LeCopyRecord (bounds-checked memcpy), never by casting a buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "lebytes.h"
#include "types.h"

static_assert(std::endian::native == std::endian::little,
              "image records are filled by memcpy and assume a little-endian host");

// Version word: bytes Dev, Unit, Minor, Major; as a U32, Major is bits 31..24.
typedef struct {
  U8 Dev;
  U8 Unit;
  U8 Minor;
  U8 Major;
} ZPI2_VERSION_STRUCT;

typedef union {
  U32 Word;
  ZPI2_VERSION_STRUCT Struct;
} ZPI2_VERSION_UNION;

static_assert(sizeof(ZPI2_VERSION_UNION) == 4);

// The four bytes of a version word, taken by shifts so that no union member is read inactive.
static inline ZPI2_VERSION_STRUCT Zpi2VersionBytes(U32 word) {
  ZPI2_VERSION_STRUCT v;
  v.Dev = static_cast<U8>(word);
  v.Unit = static_cast<U8>(word >> 8);
  v.Minor = static_cast<U8>(word >> 16);
  v.Major = static_cast<U8>(word >> 24);
  return v;
}

// Main firmware image header, at offset 0 of the file.
#define ZPI2_FW_HEADER_SIZE 0x100u
#define ZPI2_FW_HEADER_SIGNATURE 0xEA000000u
#define ZPI2_FW_HEADER_SIGNATURE_MASK 0xFF000000u
#define ZPI2_FW_HEADER_SIGNATURE0 0x5AFAA55Au
#define ZPI2_FW_HEADER_SIGNATURE1 0xA55AFAA5u
#define ZPI2_FW_HEADER_SIGNATURE2 0x5AA55AFAu
#define ZPI2_FW_HEADER_WHAT_SIGNATURE 0x29232840u
#define ZPI2_FW_HEADER_IMAGESIZE_OFFSET 0x2Cu
#define ZPI2_FW_HEADER_NEXTIMAGE_OFFSET 0x30u

typedef struct {
  U32 Signature;
  U32 Signature0;
  U32 Signature1;
  U32 Signature2;
  U32 ZPIVersion;
  U32 FWVersion;
  U32 NVDATAVersion;
  U32 PackageVersion;
  U16 VendorID;
  U16 ProductID;
  U16 ProtocolFlags;
  U16 Reserved26;
  U32 IOCCapabilities;
  U32 ImageSize;
  U32 NextImageHeaderOffset;
  U32 Checksum;
  U32 Reserved38[11];  // Reserved38 .. Reserved60
  U32 FirmwareVersionNameWhat;
  U8 FirmwareVersionName[32];
  U32 VendorNameWhat;
  U8 VendorName[32];
  U32 PackageNameWhat;
  U8 PackageName[32];
  U32 ReservedD0[12];  // ReservedD0 .. ReservedFC
} ZPI2_FW_IMAGE_HEADER;

static_assert(sizeof(ZPI2_FW_IMAGE_HEADER) == ZPI2_FW_HEADER_SIZE);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, FWVersion) == 20);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, VendorID) == 32);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, ProductID) == 34);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, ImageSize) == ZPI2_FW_HEADER_IMAGESIZE_OFFSET);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, NextImageHeaderOffset) ==
              ZPI2_FW_HEADER_NEXTIMAGE_OFFSET);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, Checksum) == 52);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, FirmwareVersionNameWhat) == 100);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, VendorNameWhat) == 136);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, PackageNameWhat) == 172);
static_assert(offsetof(ZPI2_FW_IMAGE_HEADER, ReservedD0) == 208);

// Product ID word: type, product (firmware personality) and family.
#define ZPI2_FW_HEADER_PID_TYPE_MASK 0xF000u
#define ZPI2_FW_HEADER_PID_TYPE_SAS 0x2000u
#define ZPI2_FW_HEADER_PID_PROD_MASK 0x0F00u
#define ZPI2_FW_HEADER_PID_PROD_A 0x0000u
#define ZPI2_FW_HEADER_PID_PROD_TARGET_INITIATOR_SCSI 0x0200u
#define ZPI2_FW_HEADER_PID_PROD_IR_SCSI 0x0700u
#define ZPI2_FW_HEADER_PID_FAMILY_MASK 0x00FFu

// Extended image header; the image's contents follow it directly.
#define ZPI2_EXT_IMAGE_HEADER_SIZE 0x40u

typedef struct {
  U8 ImageType;
  U8 Reserved1;
  U16 Reserved2;
  U32 Checksum;
  U32 ImageSize;              // bytes of this extended image, from the start of its header
  U32 NextImageHeaderOffset;  // from the start of the firmware file; 0 ends the chain
  U32 PackageVersion;
  U32 Reserved3;
  U32 Reserved4;
  U32 Reserved5;
  U8 IdentifyString[32];
} ZPI2_EXT_IMAGE_HEADER;

static_assert(sizeof(ZPI2_EXT_IMAGE_HEADER) == ZPI2_EXT_IMAGE_HEADER_SIZE);
static_assert(offsetof(ZPI2_EXT_IMAGE_HEADER, ImageSize) == 8);
static_assert(offsetof(ZPI2_EXT_IMAGE_HEADER, NextImageHeaderOffset) == 12);
static_assert(offsetof(ZPI2_EXT_IMAGE_HEADER, IdentifyString) == 32);

#define ZPI2_EXT_IMAGE_TYPE_UNSPECIFIED 0x00u
#define ZPI2_EXT_IMAGE_TYPE_FW 0x01u
#define ZPI2_EXT_IMAGE_TYPE_NVDATA 0x03u
#define ZPI2_EXT_IMAGE_TYPE_BOOTLOADER 0x04u
#define ZPI2_EXT_IMAGE_TYPE_INITIALIZATION 0x05u
#define ZPI2_EXT_IMAGE_TYPE_FLASH_LAYOUT 0x06u
#define ZPI2_EXT_IMAGE_TYPE_SUPPORTED_DEVICES 0x07u
#define ZPI2_EXT_IMAGE_TYPE_ALTAN 0x08u
#define ZPI2_EXT_IMAGE_TYPE_MIN_PRODUCT_SPECIFIC 0x80u
#define ZPI2_EXT_IMAGE_TYPE_MAX_PRODUCT_SPECIFIC 0xFFu

// Supported-devices table: the contents of the type 0x07 image, 64 bytes after its header.
#define ZPI2_SUPPORTED_DEVICES_IMAGE_REVISION 0x00u

typedef struct {
  U8 ImageRevision;
  U8 Reserved1;
  U8 NumberOfDevices;
  U8 Reserved2;
  U32 Reserved3;
  // NumberOfDevices ZPI2_SUPPORTED_DEVICE entries follow.
} ZPI2_SUPPORTED_DEVICES_DATA;

typedef struct {
  U16 DeviceID;
  U16 VendorID;
  U16 DeviceIDMask;
  U16 Reserved1;
  U8 LowPCIRev;
  U8 HighPCIRev;
  U16 Reserved2;
  U32 Reserved3;
} ZPI2_SUPPORTED_DEVICE;

static_assert(sizeof(ZPI2_SUPPORTED_DEVICES_DATA) == 8);
static_assert(sizeof(ZPI2_SUPPORTED_DEVICE) == 16);
static_assert(offsetof(ZPI2_SUPPORTED_DEVICE, LowPCIRev) == 8);

// NVDATA: configuration directory header at offset 64 of the NVDATA extended image.
#define CFGI_DIR_HEADER_SIGNATURE 0x566F726Cu
#define CFGI_DIR_HEADER_STATE_ERASED 0xFFu
#define CFGI_DIR_HEADER_STATE_INITIALIZATION 0xFEu
#define CFGI_DIR_HEADER_STATE_RCV_DATA 0xFCu
#define CFGI_DIR_HEADER_STATE_VALID 0xF8u
#define CFGI_DIR_HEADER_STATE_XFER_COMPLETE 0xF0u

typedef struct {
  U32 Signature;
  U8 State;
  U8 Reserved1;
  U16 TotalBytes;
  U32 NvdataVersion;
  U8 CdhSize;
  U8 CdeSize;
  U8 PphSize;
  U8 ProdIdSize;
  U32 NbrDirEntries;
  U32 NbrPersistDirEntries;
  U32 Reserved3;
  U16 ProductIdOffset;  // of the product block from the start of this header, in 4-byte units
  U16 DirEntryOffset;
  U32 VendorNvdataVersion;
} CFGI_DIR_HEADER;

static_assert(sizeof(CFGI_DIR_HEADER) == 36);
static_assert(offsetof(CFGI_DIR_HEADER, NvdataVersion) == 8);
static_assert(offsetof(CFGI_DIR_HEADER, ProductIdOffset) == 28);

// NVDATA product identification block.
#define CFGI_PROD_ID_SIGNATURE 0x51756962u
#define CFGI_PROD_ID_PCIVENDORID_WILD 0xFFFFu
#define CFGI_PROD_ID_PCIREVID_WILD 0xFFu
#define VENDOR_ID_STR_LENGTH 8
#define PRODUCT_ID_STR_LENGTH 16
#define PRODUCT_REV_STR_LENGTH 4

typedef struct {
  U32 Signature;
  U8 VendorId[VENDOR_ID_STR_LENGTH];
  U8 ProductId[PRODUCT_ID_STR_LENGTH];
  U8 ProductRevision[PRODUCT_REV_STR_LENGTH];
  U32 Reserved1;
  U32 Reserved2;
  U16 PCIVendorID;
  U16 PCIDeviceID;
  U16 PCISubsystemVendorID;
  U16 PCISubsystemID;
  U8 PCIRevisionID;
  U8 SubOEMID;
  U8 MaxPCIRevisionID;
  U8 Reserved5;
  U32 Reserved6;
  U32 Reserved7;
  U32 Reserved8;
} CFGI_PROD_ID;

static_assert(sizeof(CFGI_PROD_ID) == 64);
static_assert(offsetof(CFGI_PROD_ID, PCIVendorID) == 40);
static_assert(offsetof(CFGI_PROD_ID, PCISubsystemID) == 46);
static_assert(offsetof(CFGI_PROD_ID, PCIRevisionID) == 48);
static_assert(offsetof(CFGI_PROD_ID, MaxPCIRevisionID) == 50);
