// SPDX-License-Identifier: Apache-2.0
// Firmware flash operation: "-f" (FlashOpEnter/FlashFirmware with host boot, persistent-page erase,
// download, verification and reset), the "-force" and "-noreset" flags, the host-boot-only step
// used by the erase, the complete-flash download ("-dflash"), the manufacturing page 2 check and
// the run-wide host-boot count table.
#pragma once

#include "types.h"
#include "primtype.h"

// Run-wide flags, FALSE at start; once set they stay set for every later operation.
extern BOOLEAN
    gForceMode;  // "-force": erase persistent pages before a flash, allow NVDATA downgrade
extern BOOLEAN gNoResetMode;  // "-noreset": leave the adapter running its old firmware

// Host-boot counts for the whole run; InitializeHostBootLimitData (start-up) marks every record
// free.
extern HOST_BOOT_LIMIT_DATA HostBootLimitData[HOST_BOOT_LIMIT_MAX_HANDLES];
VOID InitializeHostBootLimitData(VOID);

// Its dispatched operations ("-f", "-force", "-noreset", the downgrade, "-dflash") are in
// operations.h.

// Flash fwImage (size bytes) into the adapter: validate, host-boot when needed, download, verify,
// reset.
BOOLEAN FlashFirmware(U32 pciHandle, U8* fwImage, U32 size, U16* status, U32* logInfo);
// Host-boot the current command's first file (used when an operation needs running firmware).
// A host boot this platform answers as not supported (IOCStatus 0x0001) is a failed one.
BOOLEAN DoHostBoot(U32 pciHandle, U16* status, U32* logInfo);
// Host-boot fwImage (validated for a host boot), then download the complete flash image unchanged
// in one request while it runs, and reset the adapter unless "-noreset" was given.
BOOLEAN DownloadCompleteFlash(U32 pciHandle, U8* flashImage, U32 flashImageSize, U8* fwImage,
                              U32 fwSize, U16* status, U32* logInfo);
// TRUE when the flash region of imageType holds exactly the imageSize bytes of checkImage.
BOOLEAN CheckJustFlashed(const U8* checkImage, U32 imageSize, U32 pciHandle, U16* status,
                         U32* logInfo, U8 imageType);
// After a host boot: write the running manufacturing page 2 to NVRAM when the NVRAM copy differs.
BOOLEAN CheckMfgPage2(U32 pciHandle, U16* status, BOOLEAN* ptrPageChanged, U32* logInfo);
// TRUE when the PageLen bytes at pOne and pTwo are equal (TRUE for 0 bytes).
BOOLEAN ComparePageData(const VOID* pOne, const VOID* pTwo, U32 PageLen);

// Host-boot count table.
BOOLEAN HostBootLimitFind(U32 pciHandle, int* index);
int HostBootLimitGet(U32 pciHandle);
VOID HostBootLimitInc(U32 pciHandle);
