// Boot-services images as bytes: the ROM chain and application image walks, the balancing
// checksum, version extraction, and the merge of a file with the region now in flash (plan and
// assembly). Works only on the buffers it is given; flashbios.cpp runs it against the controller.
#pragma once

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

// Version word of the image of findCodeType (0x00 x86, 0x01 FCode, 0x03 EFI, or FIRST_BIOS_IMAGE),
// BIOS_VERSION_NOT_FOUND when there is none.
U32 GetBiosVersion(const U8* image, U32 imageSizeMax, U8 findCodeType);

// Uploaded boot-services copies. Cut short: the copy begins with a ROM signature but ends before
// that first image's ROM header, its PCI data structure or its ImageLength do, so the images in
// flash are not all in the copy. A cut copy is as good as no upload to the listings and tests: a
// version or "No Image" would be made up from bytes that are not there. Readable: not cut short.
// A copy that does not begin with the signature, whatever its length (an erased region is
// empty), holds no image: a common state, the adapter simply has no boot ROM.
BOOLEAN BiosCopyCutShort(const U8* image, U32 imageSize);
BOOLEAN BiosCopyReadable(const U8* image, U32 imageSize);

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

// Writes the plan's pieces into region (plan->totalSize bytes): the last ROM image flagged last,
// the others not, every ROM image balanced; application images copied unchanged.
VOID AssembleBiosRegion(const BIOS_REGION_PLAN* plan, U8* region);
