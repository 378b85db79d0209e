// SPDX-License-Identifier: Apache-2.0
// The boot-services flash: the validation of a boot-services file, the download of the region
// merged with the one now in flash, and the "-b" flash with its BIOS page 3 update. The image
// walks, versions and the merge itself are in biosimage.h.
#pragma once

#include "types.h"

// ---- The boot-services flash of "-b" (FlashNormalBios, operations.h), also run per adapter by
// "-biosall" ----
BOOLEAN FlashBios(U32 pciHandle, U16* status, U32* logInfo, BOOLEAN alternateBios);

// How a boot-services flash ended. BIOS_FLASH_NOT_NEWER: flash-all mode left the region as it was
// because the file is not newer than the flash; FlashBios reports it as FALSE like a failure, but
// a "-biosall" run must not fail for an adapter that has nothing left to do.
typedef enum { BIOS_FLASH_DONE, BIOS_FLASH_FAILED, BIOS_FLASH_NOT_NEWER } BIOS_FLASH_OUTCOME;
// FlashBios with its outcome: BIOS_FLASH_DONE exactly when FlashBios gives TRUE.
BIOS_FLASH_OUTCOME FlashBiosOutcome(U32 pciHandle, U16* status, U32* logInfo,
                                    BOOLEAN alternateBios);

// Checks a boot-services file; on success the first image's DeviceId in checkImage is rewritten
// to the selected adapter's device ID. A whole region (IsBiosChain) is checked image by image and
// must already be the adapter's; it is never rewritten. alternateBios has no effect.
BOOLEAN ValidateBios(U8* checkImage, U32 imageSize, U32 pciHandle, U16* status, U32* logInfo,
                     BOOLEAN alternateBios);

// Byte sum of the file modulo 256 (0 = valid); prints the verdict.
U8 BIOSChecksum(const U8* fileData, U32 fileSize);

// Uploads the boot region, merges newFile into it, downloads the result once and verifies it; a
// whole region is downloaded as it is (the region in flash is read only in flash-all mode).
BOOLEAN FlashBiosImage(U8* newFile, U32 pciHandle, U32 fileSize, U16* status, U32* logInfo);

// Stores biosVersion in BIOS page 3 (NVRAM copy).
BOOLEAN UpdateBIOSVersion(U32 pciHandle, U32 biosVersion);
