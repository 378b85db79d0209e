// SPDX-License-Identifier: Apache-2.0
// Firmware image checks: version and product words, word checksum, device families, the extended
// image chain walk, supported devices, product/personality match, the whole validation sequence
// before a flash, the flash region upload, and the NVDATA compatibility rules (nvdata.cpp).
// Every function that looks into an image takes the image's size and never reads past it.
#pragma once

#include "bytecursor.h"
#include "piecereader.h"
#include "types.h"
#include "zpi2imag.h"

// NVDATA image selector: with VALID_NVDATA_QUERY clear the chain walk returns the first NVDATA
// image; with it set, the low 31 bits are the zero-based index of the NVDATA image wanted.
#define VALID_NVDATA_QUERY 0x80000000u
extern U32 gNVDATAImageNumber;

// Header words of a firmware image; 0 when the image is shorter than the field's end.
U32 GetFWVersion(const U8* image, U32 imageSize);
U16 GetProdId(const U8* image, U32 imageSize);
U32 GetFWVersion(BYTE_SOURCE& image);
U16 GetProdId(BYTE_SOURCE& image);

// TRUE when an uploaded firmware copy holds the whole 256-byte main header. A shorter copy (an
// erased region, or a size query answering fewer bytes) is as good as no upload to the listings
// and tests that read its version and product words: they must not show zeros as a version.
BOOLEAN HoldsFirmwareHeader(const U8* image, U32 imageSize);
BOOLEAN HoldsFirmwareHeader(BYTE_SOURCE& image);

// Little-endian U32 word sum over (fileSize + 3) / 4 words, the last one zero-completed; 0 = valid.
U32 FirmwareChecksum(const U8* fileData, U32 fileSize);

// TRUE when an image built for FwDeviceID runs on an adapter with PCI device ID HwDeviceId.
BOOLEAN DeviceIdMatch(U16 FwDeviceID, U16 HwDeviceId);

// Walks the extended image chain for extImageType (the NVDATA type through gNVDATAImageNumber).
// Found: *fwExtImage points at the extended header inside fwImage and, when fwExtImageSize is not
// null, *fwExtImageSize is its ImageSize cut to the bytes of fwImage from that header on.
// A chain that leaves the buffer or loops is "not found".
BOOLEAN GetFirmwareExtendedImage(const U8* fwImage, U32 fwImageSize, const U8** fwExtImage,
                                 U32* fwExtImageSize, U8 extImageType);
// The same walk over any source: *extOffset is the extended header's offset in it.
BOOLEAN GetFirmwareExtendedImage(BYTE_SOURCE& fwImage, U32* extOffset, U32* fwExtImageSize,
                                 U8 extImageType);

// A walk along the extended image chain that goes on from where it stopped, so that stepping
// through every image of one type costs one walk of the chain, not one walk per image. Start
// reads the main header (FALSE: no valid signatures or header); each Next gives the offset of the
// next image of extImageType and its size as GetFirmwareExtendedImage describes them, FALSE once
// the chain has ended, left the source or looped (more headers than 64-byte stretches of it).
typedef struct {
  BYTE_SOURCE* image;
  U32 offset;   // next header to look at; 0 once the chain has ended
  U32 visited;  // headers looked at so far
} EXT_IMAGE_WALK;
BOOLEAN StartExtImageWalk(BYTE_SOURCE& fwImage, EXT_IMAGE_WALK* walk);
BOOLEAN NextExtImage(EXT_IMAGE_WALK* walk, U8 extImageType, U32* extOffset, U32* fwExtImageSize);

// Supported devices and chip revisions against the selected adapter; prints the reason when FALSE.
BOOLEAN DoesImageMatchController(const U8* fwImage, U32 fwImageSize);

// Vendor/product and IT/IR personality of the file against the firmware now in flash.
BOOLEAN CheckFirmwareProductMatch(const U8* fwImageFile, U32 fileSize, const U8* fwImageFlash,
                                  U32 flashSize);
BOOLEAN CheckFirmwareProductMatch(BYTE_SOURCE& fwImageFile, BYTE_SOURCE& fwImageFlash);

// The validation before a flash or host boot, every check in order, each with its lines.
BOOLEAN ValidateFirmware(const U8* fwImageFile, U32 imageSize, U32 pciHandle, BOOLEAN hostBoot,
                         U16* status, U32* logInfo);

// Uploads the flash region of imageType into a new buffer (64 KiB per request after a size query).
// TRUE: *address (MemAlloc'd, never null, released by the caller with MemFree) holds *length bytes.
// For a backup or a verification, which need every byte.
BOOLEAN HandleFirmwareUpload(U32 handle, U8 imageType, U8** address, U32* length, U32 offset,
                             U16* iocStatus, U32* iocLogInfo);

// A flash region of the adapter read only where a parser looks: the size query when made, then
// 4 KiB pieces as reads first touch them (PIECE_READER). For the listings and tests, which read
// headers only. Opened() is FALSE when the size query failed (with the line the whole upload
// shows); Failed() once any upload request was refused, which a caller treats as a failed upload
// of the whole region: no answer is drawn from a copy the controller did not give in full.
class FLASH_REGION {
 public:
  FLASH_REGION(U32 handle, U8 imageType);
  FLASH_REGION(const FLASH_REGION&) = delete;
  FLASH_REGION& operator=(const FLASH_REGION&) = delete;
  BOOLEAN Opened() const { return opened_; }
  BOOLEAN Failed() const { return !opened_ || reader_.FetchFailed() ? TRUE : FALSE; }
  BYTE_SOURCE& Bytes() { return reader_; }
  U16 Status() const { return status_; }
  U32 LogInfo() const { return logInfo_; }

 private:
  static BOOLEAN Fetch(VOID* context, U32 offset, U32 length, U8* out);
  U32 handle_;
  U8 imageType_;
  U16 status_ = 0;
  U32 logInfo_ = 0;
  BOOLEAN opened_ = FALSE;
  PIECE_READER reader_;
};

// NVDATA rules (nvdata.cpp). fwImageFlash may be null (no copy of the flash: reset or fault state).
BOOLEAN CheckNVDATACompatibility(const U8* fwImageFile, U32 fileSize, const U8* fwImageFlash,
                                 U32 flashSize);
BOOLEAN CheckNVDATACompatibility(BYTE_SOURCE& fwImageFile, BYTE_SOURCE* fwImageFlash);
// Reads, and shows nothing, every record of the flash that CheckNVDATACompatibility reads from
// it, so that a region read in pieces has fetched them all before any line is shown.
VOID PrereadFlashNvdata(BYTE_SOURCE& fwImageFlash);
// The first NVDATA image of an uploaded flash image that fits the selected adapter (for listings);
// fwExtImageSize is accepted and left alone.
BOOLEAN GetValidFirmwareExtendedImage(const U8* fwImage, U32 fwImageSize, const U8** fwExtImage,
                                      U32* fwExtImageSize, U8 extImageType);
BOOLEAN GetValidFirmwareExtendedImage(BYTE_SOURCE& fwImage, U32* extOffset, U8 extImageType);

// NVDATA rejection reasons, one bit each.
#define PROD_ID_INVALID 0x01u
#define SIGNATURE_INVALID 0x02u
#define DEVICE_ID_INVALID 0x04u
#define CHIP_REVISION_ID_INVALID 0x08u
#define CHIP_REVISION_RANGE_INVALID 0x10u
#define SUB_SYSTEM_ID_INVALID 0x20u

#define HP_SUB_SYSTEM_VENDOR_ID 0x1590u
#define NVDATA_MAJOR_MASK 0xFFFF0000u
