// SPDX-License-Identifier: Apache-2.0
// Boot-services images as bytes: the ROM chain and application image walks, the balancing
// checksum, version extraction, the check of a whole region (a chain) and the plan of the new
// region, merged or whole, with its assembly. Works only on the buffers it is given;
// flashbios.cpp runs it against the controller.
#pragma once

#include "bytecursor.h"
#include "types.h"
#include "zpi2rom.h"

// ---- Searches (every walk is bounded by imageSizeMax, the length of the buffer at image) ----
// ROM chain: the first image of coreType (X86_CODE_TYPE_ALT: the second x86 image). The image
// found lies wholly inside the buffer; imageSize is its ImageLength x 512.
BOOLEAN GetCoreImage(const U8* image, U32 imageSizeMax, U32* imageOffset, U32* imageSize,
                     U8 coreType);

// Application images after the ROM chain: the first whose FileCode code type & IMAGE_CLASS_MASK is
// extClass and whose application type is extType. imageSize is the header's ImageSize.
BOOLEAN GetExtendedImage(const U8* image, U32 imageSizeMax, U32* imageOffset, U32* imageSize,
                         U8 extClass, U16 extType);

// Clears the last byte of the image and returns the byte that makes the image sum to 0.
U8 CalcBootServiceChecksum(U8* image, U32 imageSize);

// Sum of the bytes modulo 256.
U8 BiosByteSum(const U8* bytes, U32 size);

// Version word of the image of findCodeType (0x00 x86, 0x01 FCode, 0x03 EFI, or FIRST_BIOS_IMAGE),
// BIOS_VERSION_NOT_FOUND when there is none.
U32 GetBiosVersion(const U8* image, U32 imageSizeMax, U8 findCodeType);
U32 GetBiosVersion(BYTE_SOURCE& image, U8 findCodeType);

// Uploaded boot-services copies. Cut short: the copy begins with a ROM signature but ends before
// that first image's ROM header, its PCI data structure or its ImageLength do, so the images in
// flash are not all in the copy. A cut copy is as good as no upload to the listings and tests: a
// version or "No Image" would be made up from bytes that are not there. Readable: not cut short.
// A copy that does not begin with the signature, whatever its length (an erased region is
// empty), holds no image: a common state, the adapter simply has no boot ROM.
BOOLEAN BiosCopyCutShort(const U8* image, U32 imageSize);
BOOLEAN BiosCopyReadable(const U8* image, U32 imageSize);
BOOLEAN BiosCopyCutShort(BYTE_SOURCE& image);
BOOLEAN BiosCopyReadable(BYTE_SOURCE& image);

// ---- Whole boot-services regions, as the region upload writes them ----
// A "-b" file whose first ROM image is not flagged last is a chain: the whole region, written back
// as it is. One whose first image is flagged last (or whose first PCI data structure cannot be
// read) is a single image, merged with the region in flash.
BOOLEAN IsBiosChain(const U8* image, U32 imageSize);

// The checks of a chain, in the order they are made, image by image.
typedef enum {
  BIOS_CHAIN_VALID,
  BIOS_CHAIN_ROM_SIGNATURE,  // no 0xAA55 where the image before it says another ROM image follows
  BIOS_CHAIN_PCI_OUTSIDE,    // ROM header or PCI data structure not inside the image and the file
  BIOS_CHAIN_PCI_SIGNATURE,  // the PCI data structure signature is not "PCIR"
  BIOS_CHAIN_LENGTH_ZERO,    // ImageLength 0
  BIOS_CHAIN_PAST_END,       // ImageLength x 512 runs past the end of the file
  BIOS_CHAIN_CHECKSUM,       // the image's bytes do not sum to 0
  BIOS_CHAIN_NOT_LAST,       // the last ROM image does not carry the last-image flag
  BIOS_CHAIN_APP_HEADER,     // an application image header runs past the end of the file
  BIOS_CHAIN_APP_SIZE,       // ImageSize below the header's size or past the end of the file
  BIOS_CHAIN_NOT_ERASED,     // a byte after the last image that is neither 0xFF nor 0x00
} BIOS_CHAIN_CHECK;

#define BIOS_CHAIN_NO_CODE_TYPE 0x100u  // codeType of an image whose PCI structure is unreadable

// An x86 image of a chain: its number (1 = the first image of the file), offset and DeviceId.
typedef struct {
  BOOLEAN present;
  U32 image;
  U32 offset;
  U16 deviceId;
} BIOS_CHAIN_X86;

typedef struct {
  BIOS_CHAIN_CHECK check;  // BIOS_CHAIN_VALID, or the first check that failed
  U32 image;               // number of the image it failed on (0: the bytes after the last image)
  U32 offset;              // offset of that image (of the first byte not erased)
  U16 codeType;            // its CodeType; ZPI2_PCI_STRUCT_CD_TYPE_VANTIX_ZPI_APP for application
                           // images, BIOS_CHAIN_NO_CODE_TYPE when its PCI structure is unreadable
  U32 romImages;           // ROM images and application images found valid
  U32 appImages;
  U32 imagesEnd;     // offset just past the last image; erased bytes from there to the end
  U8 firstCodeType;  // CodeType and DeviceId of the file's first image
  U16 firstDeviceId;
  BIOS_CHAIN_X86 x86[2];  // the first and the second x86 image
} BIOS_CHAIN_RESULT;

// Walks the file as a chain: each ROM image's signature, PCI data structure, length and checksum,
// the last-image flag on the last one; then the application images (signature, header, ImageSize)
// and the bytes after them, which must be erased. TRUE when every check holds.
BOOLEAN CheckBiosChain(const U8* image, U32 imageSize, BIOS_CHAIN_RESULT* result);

// ---- The merge of a file with the flash copy, without the controller ----
// A plan names the pieces of the new region in their order: ROM images (x86, alternate x86, EFI,
// FCode) then application images. FlashBiosImage builds a plan, assembles it and downloads it.
#define BIOS_REGION_MAX_PIECES 12u

typedef struct {
  const U8* data;  // first byte of the piece inside the file or the flash copy
  U32 size;        // bytes copied
  BOOLEAN rom;     // a ROM image: gets its Indicator and a fresh balancing byte
} BIOS_REGION_PIECE;

typedef struct {
  BIOS_REGION_PIECE piece[BIOS_REGION_MAX_PIECES];
  U32 count;
  U32 totalSize;     // bytes of the assembled region
  BOOLEAN compared;  // flash-all mode compared the versions of compareType
  U8 compareType;    // ZPI2_PCI_STRUCT_CD_TYPE_X86 or ZPI2_PCI_STRUCT_CD_TYPE_OPEN_FW
  U32 fileVersion;   // version of the file's image of compareType
  U32 flashVersion;  // the flash's, 0 when it has none
  BOOLEAN skipped;   // the file is not newer than the flash: nothing is to be flashed
} BIOS_REGION_PLAN;

// FALSE when the file's first image cannot be read or the region would not fit in 32 bits.
BOOLEAN PlanBiosRegion(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                       BOOLEAN flashAllMode, BIOS_REGION_PLAN* plan);

// The plan of a chain: the whole file as one piece, copied unchanged. In flash-all mode a chain
// whose first image is x86 or FCode is compared with the flash as a file of that kind is.
BOOLEAN PlanBiosChain(const U8* file, U32 fileSize, const U8* flash, U32 flashSize,
                      BOOLEAN flashAllMode, BIOS_REGION_PLAN* plan);

// Writes the plan's pieces into region (plan->totalSize bytes): the last ROM image flagged last,
// the others not, every ROM image balanced; application images copied unchanged.
VOID AssembleBiosRegion(const BIOS_REGION_PLAN* plan, U8* region);
