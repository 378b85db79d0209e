// SPDX-License-Identifier: Apache-2.0
// Boot-services image records: the PCI expansion ROM header and data structure that open every
// x86, EFI and FCode image of the boot region, and the application image header that follows the
// ROM chain. Little-endian; readers copy bytes into these records (never cast a buffer to them).
#pragma once

#include <cstddef>

#include "types.h"

// ---- PCI expansion ROM header (at the start of every ROM image) ----
#define ZPI2_PCI_ROM_HDR_SIGNATURE 0xAA55u

typedef struct {
  U16 Signature;        // 0xAA55
  U8 Reserved[22];      // processor-specific; never read
  U16 PciStructOffset;  // offset of the PCI data structure from the start of this image
} ZPI2_PCI_ROM_HEADER;

static_assert(sizeof(ZPI2_PCI_ROM_HEADER) == 26, "ROM header is 26 bytes");
static_assert(offsetof(ZPI2_PCI_ROM_HEADER, PciStructOffset) == 24, "PciStructOffset at 24");

// ---- PCI data structure ("PCIR") ----
#define ZPI2_PCI_STRUCT_SIGNATURE 0x52494350u  // the bytes "PCIR"

#define ZPI2_PCI_STRUCT_CD_TYPE_X86 0x00u
#define ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW 0x01u
#define ZPI2_PCI_STRUCT_CD_TYPE_HP_PA_RISC 0x02u
#define ZPI2_PCI_STRUCT_CD_TYPE_EFI 0x03u
#define ZPI2_PCI_STRUCT_CD_TYPE_VANTIX_ZPI_APP 0xFFu

#define ZPI2_PCI_STRUCT_IND_LAST_IMAGE 0x80u

// Structures of revision 2 or lower are 24 bytes long, revision 3 structures 28; the x86 version
// bytes follow the structure, so their place depends on the revision.
#define ZPI2_PCI_STRUCT_SIZE_REV2 24u
#define ZPI2_PCI_STRUCT_SIZE_REV3 28u
#define ZPI2_PCI_STRUCT_MAX_SHORT_REVISION 2u

// Image lengths are counted in 512-byte units.
#define ZPI2_PCI_IMAGE_LENGTH_UNIT 512u

typedef struct {
  U32 Signature;  // "PCIR"
  U16 VendorId;   // not used
  U16 DeviceId;   // PCI device the image is for
  U16 Reserved0;
  U16 Length;        // not used
  U8 Revision;       // structure revision
  U8 ClassCode[3];   // not used
  U16 ImageLength;   // in 512-byte units
  U16 CodeRevision;  // version data
  U8 CodeType;       // ZPI2_PCI_STRUCT_CD_TYPE_*
  U8 Indicator;      // bit 7: last image of the ROM chain
  U16 Reserved1;
} ZPI2_PCI_DATA_STRUCT;

static_assert(sizeof(ZPI2_PCI_DATA_STRUCT) == 24, "PCI data structure is 24 bytes");
static_assert(offsetof(ZPI2_PCI_DATA_STRUCT, DeviceId) == 6, "DeviceId at 6");
static_assert(offsetof(ZPI2_PCI_DATA_STRUCT, Revision) == 12, "Revision at 12");
static_assert(offsetof(ZPI2_PCI_DATA_STRUCT, ImageLength) == 16, "ImageLength at 16");
static_assert(offsetof(ZPI2_PCI_DATA_STRUCT, CodeRevision) == 18, "CodeRevision at 18");
static_assert(offsetof(ZPI2_PCI_DATA_STRUCT, CodeType) == 20, "CodeType at 20");
static_assert(offsetof(ZPI2_PCI_DATA_STRUCT, Indicator) == 21, "Indicator at 21");

// ---- Application image header (images that follow the last ROM image back to back) ----
#define ZPI2_APP_IMAGE_HEADER_REVISION 0x00u
#define ZPI2_APP_HEADER_COMPRESS_NONE 0x00u

typedef struct {
  ZPI2_PCI_ROM_HEADER PciRomHeader;          // its Signature 0xAA55 marks the image
  U16 X86PnpHeaderOffset;                    // not used
  ZPI2_PCI_DATA_STRUCT PciRomDataStructure;  // not used
  U8 ImageType;                              // not used
  U8 Reserved;
  U8 HeaderLength;    // not used
  U8 HeaderRevision;  // ZPI2_APP_IMAGE_HEADER_REVISION; not checked
  U32 FileCode;       // application type, file format and code type, see below
  U8 Reserved1[20];
  U32 Checksum;  // not checked
  U16 VendorId;
  U16 ProductId;
  U32 AppVersion;
  U32 Reserved2;
  U32 ImageSize;  // bytes of the whole application image, header included
  U8 Reserved3[3];
  U8 CompressionAlgorithm;  // ZPI2_APP_HEADER_COMPRESS_NONE; not checked
  U32 UncompressedImageSize;
  U32 UncompressedImageChecksum;
  U32 Reserved4;
  U32 VersionNameWhat;
  U8 VersionName[32];
  U32 VendorNameWhat;
  U8 VendorName[32];
  U32 Reserved5;
} ZPI2_APP_IMAGE_HEADER;

static_assert(sizeof(ZPI2_APP_IMAGE_HEADER) == 192, "application image header is 192 bytes");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, X86PnpHeaderOffset) == 26,
              "X86PnpHeaderOffset at 26");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, PciRomDataStructure) == 28,
              "PciRomDataStructure at 28");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, ImageType) == 52, "ImageType at 52");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, HeaderRevision) == 55, "HeaderRevision at 55");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, FileCode) == 56, "FileCode at 56");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, Checksum) == 80, "Checksum at 80");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, AppVersion) == 88, "AppVersion at 88");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, ImageSize) == 96, "ImageSize at 96");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, CompressionAlgorithm) == 103,
              "CompressionAlgorithm at 103");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, VersionNameWhat) == 116, "VersionNameWhat at 116");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, VendorNameWhat) == 152, "VendorNameWhat at 152");
static_assert(offsetof(ZPI2_APP_IMAGE_HEADER, Reserved5) == 188, "Reserved5 at 188");

// ---- File code: bits 15..0 application type, 23..16 file format, 31..24 code type ----
#define ZPI2_APP_FC_APP_TYPE_MASK 0x0000FFFFu
#define ZPI2_APP_FC_APP_TYPE_SHIFT 0
#define ZPI2_APP_FC_FILE_FORMAT_MASK 0x00FF0000u
#define ZPI2_APP_FC_FILE_FORMAT_SHIFT 16
#define ZPI2_APP_FC_CODE_TYPE_MASK 0xFF000000u
#define ZPI2_APP_FC_CODE_TYPE_SHIFT 24

#define ZPI2_MAKE_APP_IMAGE_FILE_CODE(codeType, fileFormat, appType)  \
  ((static_cast<U32>(codeType) << ZPI2_APP_FC_CODE_TYPE_SHIFT) |      \
   ((static_cast<U32>(fileFormat) << ZPI2_APP_FC_FILE_FORMAT_SHIFT) & \
    ZPI2_APP_FC_FILE_FORMAT_MASK) |                                   \
   (static_cast<U32>(appType) & ZPI2_APP_FC_APP_TYPE_MASK))

// Application types.
#define ZPI2_APP_FC_APP_TYPE_BIOS 0x0100u
#define ZPI2_APP_FC_APP_TYPE_BIOS_DATA 0x0101u
#define ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS 0x0102u
#define ZPI2_APP_FC_APP_TYPE_BIOS_RESERVED 0x0103u
#define ZPI2_APP_FC_APP_TYPE_CU 0x0110u
#define ZPI2_APP_FC_APP_TYPE_CU_DATA 0x0111u
#define ZPI2_APP_FC_APP_TYPE_CU_STRINGS 0x0112u
#define ZPI2_APP_FC_APP_TYPE_CU_OPTIONS 0x0113u

// Code types.
#define ZPI2_APP_FC_CODE_TYPE_SOURCE_DATA 0x00u
#define ZPI2_APP_FC_CODE_TYPE_X86_CONVENTIONAL 0x11u
#define ZPI2_APP_FC_CODE_TYPE_X86_EXTENDED 0x12u
#define ZPI2_APP_FC_CODE_TYPE_X86_BOTH 0x13u
#define ZPI2_APP_FC_CODE_TYPE_FCODE 0x20u
#define ZPI2_APP_FC_CODE_TYPE_EFI_32 0x30u
#define ZPI2_APP_FC_CODE_TYPE_EFI_64 0x31u
#define ZPI2_APP_FC_CODE_TYPE_EFI_EBC 0x32u
#define ZPI2_APP_FC_CODE_TYPE_IOC_FW 0x80u

// File formats.
#define ZPI2_APP_FC_FILE_FORMAT_PREBOOT_EXEC 0x10u
#define ZPI2_APP_FC_FILE_FORMAT_FCODE 0x20u
#define ZPI2_APP_FC_FILE_FORMAT_PE 0x30u
#define ZPI2_APP_FC_FILE_FORMAT_STRINGS_SOURCE 0x40u
#define ZPI2_APP_FC_FILE_FORMAT_OPTIONS_SOURCE 0x41u
#define ZPI2_APP_FC_FILE_FORMAT_IOC_FW_IMAGE 0x80u

// The application image search groups code types by their top nibble.
#define IMAGE_CLASS_MASK 0xF0u
#define X86_IMAGE_CLASS 0x10u
#define FCODE_IMAGE_CLASS 0x20u
#define EFI_IMAGE_CLASS 0x30u

// Pseudo code types of the searches: the first image of any boot code kind, and the second x86
// image.
#define FIRST_BIOS_IMAGE 0xFFu
#define X86_CODE_TYPE_ALT 0xAAu

// Version word of a boot image: Major 31..24, Minor 23..16, Unit 15..8, Dev 7..0.
#define BIOS_VERSION_NOT_FOUND 0xFFFFFFFFu
