// SPDX-License-Identifier: Apache-2.0
// Firmware flash operation and its helpers: "-f", the "-force"/"-noreset" flags, the host boot,
// the manufacturing page 2 check, verification by upload and compare, and the host-boot counts;
// and "-dflash", which host-boots a firmware file and downloads a complete flash image while it
// runs. Validation and the image formats live in flashval.cpp and nvdata.cpp.
#include "cmdparams.h"
#include "operations.h"
#include "primitiv.h"
#include "primitiv_testing.h"

#include "zpi2.h"
#include "zpi2_cnfg.h"
#include "zpi2_ioc.h"
#include "zpi2_tool.h"

#include "flashval.h"
#include "palcfg.h"
#include "palmemio.h"
#include "palprint.h"
#include "palzpi.h"

BOOLEAN gForceMode = FALSE;
BOOLEAN gNoResetMode = FALSE;
HOST_BOOT_LIMIT_DATA HostBootLimitData[HOST_BOOT_LIMIT_MAX_HANDLES];

namespace {

// Host boots allowed before the first and before the second host boot of one flash.
constexpr int kFirstHostBootLimit = 2;
constexpr int kSecondHostBootLimit = 3;

BOOLEAN IsResetOrFault(U32 state) {
  const U32 s = state & ZPI2_IOC_STATE_MASK;
  return s == ZPI2_IOC_STATE_RESET || s == ZPI2_IOC_STATE_FAULT;
}

BOOLEAN IsReset(U32 state) {
  return (state & ZPI2_IOC_STATE_MASK) == ZPI2_IOC_STATE_RESET;
}

// One file of the current command as an operation reads it: which file, the name its size line
// gives it (debug mode), the line of a failed copy, and whether an empty or missing file, or one
// too large to hold, is reported with that line too rather than failing without a word.
struct COMMAND_FILE_READ {
  BOOLEAN (*getFile)(U32* file);
  const CHAR* sizeName;
  const CHAR* readError;
  BOOLEAN reportNoContents;
};

const COMMAND_FILE_READ kFlashFirmwareFile = {GetFileOne, "Firmware",
                                              "\t\tERROR: Unable to read from file.\n", FALSE};
const COMMAND_FILE_READ kCompleteFlashFile = {
    GetFileOne, "Flash", "\t\tERROR: Unable to read from Flash file.\n", FALSE};
// The firmware that the complete-flash download host-boots: without it there is nothing to validate
// or run, and the operator is told so with the line of a file that cannot be read.
const COMMAND_FILE_READ kCompleteFlashFirmwareFile = {
    GetFileTwo, "Firmware", "\t\tERROR: Unable to read from Firmware file.\n", TRUE};

BOOLEAN NoFileContents(const COMMAND_FILE_READ& how) {
  if (how.reportNoContents) ShowText(OUTPUT_ERROR, "%s", how.readError);
  return FALSE;
}

// The file copied into a new buffer the caller releases with MemFree.
BOOLEAN ReadCommandFile(const COMMAND_FILE_READ& how, U8** image, U32* size) {
  U32 file = 0;
  if (!how.getFile(&file)) return NoFileContents(how);
  const U32 fileSize = GetFileSize(file);
  if (fileSize == 0) {
    if (how.reportNoContents) ShowText(OUTPUT_DEBUG, "%s File Size: %08lX\n", how.sizeName, 0ul);
    return NoFileContents(how);
  }
  ShowText(OUTPUT_DEBUG, "%s File Size: %08lX\n", how.sizeName,
           static_cast<unsigned long>(fileSize));
  U8* buffer = static_cast<U8*>(MemAlloc(fileSize));
  if (buffer == nullptr) return NoFileContents(how);
  if (GetFileBuf(file, buffer) != FILE_SUCCESS) {
    ShowText(OUTPUT_ERROR, "%s", how.readError);
    MemFree(buffer);
    return FALSE;
  }
  *image = buffer;
  *size = fileSize;
  return TRUE;
}

// Ends a failed host boot: the NVSRAM hint when the boot loader faulted for its lack, then the
// line.
BOOLEAN HostBootFailed(U32 pciHandle) {
  const U32 state = GetIOCState(pciHandle);
  if ((state & ZPI2_IOC_STATE_MASK) == ZPI2_IOC_STATE_FAULT &&
      (state & ZPI2_DOORBELL_FAULT_CODE_MASK) == IFAULT_IOP_BOOTL_NO_NVSRAM) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: No NVSRAM Present! NVSRAM is Required for IR Firmware.\n");
  }
  ShowText(OUTPUT_SILENT, "\t\tERROR: Firmware Host Boot Failed!\n\n");
  return FALSE;
}

enum HOST_BOOT_OUTCOME { HOST_BOOT_RAN, HOST_BOOT_FAILED, HOST_BOOT_UNSUPPORTED };

// One host boot request, counted whatever its outcome. This platform answers a host boot with
// IOCStatus 0x0001: nothing was booted, so the operation must stop before it downloads anything
// into a controller that runs nothing; the not-supported line says so.
HOST_BOOT_OUTCOME SendCountedHostBoot(U32 pciHandle, U8* fwImage, U32 size, U16* status,
                                      U32* logInfo) {
  const BOOLEAN accepted = SendFirmwareHostBoot(pciHandle, fwImage, size, status, logInfo);
  HostBootLimitInc(pciHandle);
  if (!accepted) return HOST_BOOT_FAILED;
  if (*status == ZPI2_IOCSTATUS_INVALID_FUNCTION) {
    ShowText(OUTPUT_SILENT, "\t\tFirmware Host Boot is not Supported on this platform.\n\n");
    return HOST_BOOT_UNSUPPORTED;
  }
  return HOST_BOOT_RAN;
}

// The lines of one host boot: the firmware flash's first boot of an adapter in reset or fault
// and its boot after a page 2 rewrite, the complete-flash download's two boots, and the erase's.
struct HOST_BOOT_TEXTS {
  int limit;  // host boots of the adapter in this run after which a further one is refused
  const CHAR* limitReached;
  const CHAR* announceReset;  // the chip is in reset (or the state is not looked at)
  const CHAR* announceFault;
  const CHAR* successful;
  const CHAR* failed;  // nullptr: HostBootFailed, with its NVSRAM hint
  // The page 2 check after the boot (nullptr: none) and its two lines.
  const CHAR* pageCheckFailed;
  const CHAR* pageUpdated;
};

enum HOST_BOOT_KIND {
  FLASH_HOST_BOOT,
  FLASH_HOST_BOOT_AGAIN,
  COMPLETE_FLASH_HOST_BOOT,
  COMPLETE_FLASH_HOST_BOOT_AGAIN,
  ERASE_HOST_BOOT,
};

// clang-format off
const HOST_BOOT_TEXTS kHostBootTexts[] = {
    /* FLASH_HOST_BOOT */ {kFirstHostBootLimit, "\t\tHost Boot limit reached, exiting !\n\n",
     "\t\tChip is in RESET state. Attempting Host Boot...\n",
     "\t\tChip is in FAULT state. Attempting Host Boot...\n",
     "\t\tFirmware Host Boot Successful.\n\n", nullptr,
     "\t\tFailed to Validate Mfg Page 2!\n\n", "\t\tUpdated Mfg Page 2.\n\n"},
    /* FLASH_HOST_BOOT_AGAIN */ {kSecondHostBootLimit, "\t\tHost Boot Limit Reached, Exiting!\n",
     "\t\tChip is in RESET state. Performing Host Boot...\n",
     "\t\tChip is in FAULT state. Performing Host Boot...\n",
     "\t\tFirmware Host Boot Successful.\n\n", "\t\tERROR: Firmware Host Boot Failed!\n\n",
     nullptr, nullptr},
    /* COMPLETE_FLASH_HOST_BOOT */ {kFirstHostBootLimit, "\t\tHost Boot limit reached, exiting !\n\n",
     "\t\tAttempting Host Boot...\n", "\t\tAttempting Host Boot...\n",
     "\t\tFirmware Host Boot Successful !\n", "\t\tERROR: Firmware Host Boot Failed !\n",
     "\t\tFailed to validate MfgPage2 !\n", "\t\tUpdated MfgPage2 !\n"},
    /* COMPLETE_FLASH_HOST_BOOT_AGAIN */ {kSecondHostBootLimit, "\t\tHost Boot limit reached, exiting !\n",
     "\t\tPerforming Host Boot...\n", "\t\tPerforming Host Boot...\n",
     "\t\tFirmware Host Boot Successful !\n\n", "\t\tERROR: Firmware Host Boot Failed !\n\n",
     nullptr, nullptr},
    /* ERASE_HOST_BOOT */ {kFirstHostBootLimit, "\t\tHost Boot limit reached, exiting !\n",
     "\t\tPerforming Host Boot...\n", "\t\tPerforming Host Boot...\n",
     "\t\tFirmware Host Boot Successful !\n\n", "\t\tERROR: Firmware Host Boot Failed !\n\n",
     nullptr, nullptr},
};
// clang-format on

BOOLEAN ReportHostBootFailed(U32 pciHandle, const HOST_BOOT_TEXTS& texts) {
  if (texts.failed == nullptr) return HostBootFailed(pciHandle);
  ShowText(OUTPUT_SILENT, "%s", texts.failed);
  return FALSE;
}

// The one host boot sequence: the limit, the announcement for the IOC state read by the caller,
// the counted request, then the page 2 check where the kind has one.
BOOLEAN RunHostBoot(HOST_BOOT_KIND kind, U32 pciHandle, U8* fwImage, U32 size, U32 state,
                    BOOLEAN* pageChanged, U16* status, U32* logInfo) {
  const HOST_BOOT_TEXTS& texts = kHostBootTexts[kind];
  if (HostBootLimitGet(pciHandle) >= texts.limit) {
    ShowText(OUTPUT_SILENT, "%s", texts.limitReached);
    return ReportHostBootFailed(pciHandle, texts);
  }
  ShowText(OUTPUT_SILENT, "%s", IsReset(state) ? texts.announceReset : texts.announceFault);
  const HOST_BOOT_OUTCOME outcome = SendCountedHostBoot(pciHandle, fwImage, size, status, logInfo);
  if (outcome == HOST_BOOT_FAILED) return ReportHostBootFailed(pciHandle, texts);
  if (outcome == HOST_BOOT_UNSUPPORTED) return FALSE;
  ShowText(OUTPUT_SILENT, "%s", texts.successful);
  if (texts.pageCheckFailed == nullptr) return TRUE;
  if (!CheckMfgPage2(pciHandle, status, pageChanged, logInfo)) {
    ShowText(OUTPUT_SILENT, "%s", texts.pageCheckFailed);
    return FALSE;
  }
  if (*pageChanged) ShowText(OUTPUT_SILENT, "%s", texts.pageUpdated);
  return TRUE;
}

// After a page 2 rewrite: a quick reset, and a second host boot when the adapter is back in reset
// or fault. *state receives the state read after the reset.
BOOLEAN ResetAfterPageWrite(U32 pciHandle, U8* fwImage, U32 size, U32* state, U16* status,
                            U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\t\tResetting Adapter...\n");
  (void)SendDiagReset(pciHandle, FALSE);
  ShowText(OUTPUT_SILENT, "\t\tAdapter Successfully Reset.\n\n");
  *state = GetIOCState(pciHandle);
  if (!IsResetOrFault(*state)) return TRUE;
  return RunHostBoot(FLASH_HOST_BOOT_AGAIN, pciHandle, fwImage, size, *state, nullptr, status,
                     logInfo);
}

// Force mode: erase the persistent configuration pages before the download. A clean the
// controller rejects (IOCStatus other than 0 and 0x0001) is a failed erase: the flash stops here.
BOOLEAN ErasePersistentPages(U32 pciHandle, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\t\tErasing Persistent Configuration Pages Region...\n");
  if (!SendToolBoxClean(pciHandle, ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Erase Flash Operation Failed!\n\n");
    return FALSE;
  }
  if (*status == ZPI2_IOCSTATUS_INVALID_FUNCTION) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Erase Flash not Supported on this Platform!\n\n");
    return FALSE;
  }
  if (*status != 0) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Erase Flash Operation Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tErase Flash Operation Successful.\n\n");
  return TRUE;
}

BOOLEAN DownloadImage(U32 pciHandle, U8* fwImage, U32 size, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\t\tBeginning Firmware Download...\n");
  // The whole file in one request: offset 0, last segment.
  if (!SendFirmwareDownload(pciHandle, ZPI2_FW_DOWNLOAD_ITYPE_FW, fwImage, size, 0, TRUE, status,
                            logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tFirmware Download Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tFirmware Download Successful.\n\n");
  return TRUE;
}

BOOLEAN VerifyDownload(U32 pciHandle, const U8* fwImage, U32 size, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\t\tVerifying Download...\n\n");
  if (!CheckJustFlashed(fwImage, size, pciHandle, status, logInfo,
                        ZPI2_FW_UPLOAD_ITYPE_FW_BACKUP)) {
    ShowText(OUTPUT_SILENT, "\t\tERROR: Downloaded Image corrupt.\n\t\tFirmware Flash FAILED!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tFirmware Flash Successful.\n\n");
  return TRUE;
}

BOOLEAN FinishWithReset(U32 pciHandle) {
  if (gNoResetMode) {
    ShowText(OUTPUT_SILENT, "\t%s", ADAPTER_NO_RESET_MESSAGE);
    ShowText(OUTPUT_SILENT, "%s", ADAPTER_NO_RESET_WARNING);
    return TRUE;
  }
  ShowText(OUTPUT_SILENT, "\t\tResetting Adapter...\n");
  if (!SendDiagReset(pciHandle, TRUE)) {
    ShowText(OUTPUT_SILENT, "\t\tAdapter Reset Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tAdapter Successfully Reset.\n\n");
  return TRUE;
}

// After the complete-flash download's page 2 rewrite: a quick reset, then the host boot again
// without looking at the state.
BOOLEAN CompleteFlashSecondHostBoot(U32 pciHandle, U8* fwImage, U32 size, U16* status,
                                    U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\t\tResetting Adapter...\n");
  (void)SendDiagReset(pciHandle, FALSE);
  ShowText(OUTPUT_SILENT, "\t\tAdapter Reset Completed.\n");
  return RunHostBoot(COMPLETE_FLASH_HOST_BOOT_AGAIN, pciHandle, fwImage, size, 0, nullptr, status,
                     logInfo);
}

}  // namespace

VOID PrimitivResetState(VOID) {
  gForceMode = FALSE;
  gNoResetMode = FALSE;
  InitializeHostBootLimitData();
}

BOOLEAN SetForceMode(U32 /*pciHandle*/, U16* status, U32* logInfo) {
  gForceMode = TRUE;
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

BOOLEAN NoResetMethod(U32 /*pciHandle*/, U16* status, U32* logInfo) {
  gNoResetMode = TRUE;
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

// The advanced table's entry for the downgrade opcode: no option produces it, and it does nothing.
BOOLEAN FlashFirmwareDown(U32 /*pciHandle*/, U16* /*status*/, U32* /*logInfo*/) {
  return TRUE;
}

BOOLEAN FlashOpEnter(U32 pciHandle, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Flash Firmware Image\n\n");
  U8* image = nullptr;
  U32 size = 0;
  if (!ReadCommandFile(kFlashFirmwareFile, &image, &size)) return FALSE;
  const BOOLEAN ok = FlashFirmware(pciHandle, image, size, status, logInfo);
  MemFree(image);
  return ok;
}

BOOLEAN FlashFirmware(U32 pciHandle, U8* fwImage, U32 size, U16* status, U32* logInfo) {
  if (!ValidateFirmware(fwImage, size, pciHandle, FALSE, status, logInfo)) return FALSE;
  U32 state = GetIOCState(pciHandle);
  BOOLEAN hostBooted = FALSE;
  if (IsResetOrFault(state)) {
    BOOLEAN pageChanged = FALSE;
    if (!RunHostBoot(FLASH_HOST_BOOT, pciHandle, fwImage, size, state, &pageChanged, status,
                     logInfo))
      return FALSE;
    hostBooted = TRUE;
    if (pageChanged && !ResetAfterPageWrite(pciHandle, fwImage, size, &state, status, logInfo))
      return FALSE;
  }
  if (gForceMode && !ErasePersistentPages(pciHandle, status, logInfo)) return FALSE;
  if (!DownloadImage(pciHandle, fwImage, size, status, logInfo)) return FALSE;
  // After a host boot from the reset state the backup region is not read back.
  if (!IsReset(state) && !VerifyDownload(pciHandle, fwImage, size, status, logInfo)) return FALSE;
  if (hostBooted) (void)ResetBootDevSel(pciHandle);
  return FinishWithReset(pciHandle);
}

BOOLEAN FlashOpDownloadComplete(U32 pciHandle, U16* status, U32* logInfo) {
  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Download complete flash image\n\n");
  U8* flashImage = nullptr;
  U32 flashSize = 0;
  if (!ReadCommandFile(kCompleteFlashFile, &flashImage, &flashSize)) return FALSE;
  U8* fwImage = nullptr;
  U32 fwSize = 0;
  BOOLEAN ok = ReadCommandFile(kCompleteFlashFirmwareFile, &fwImage, &fwSize);
  if (ok) {
    ok = DownloadCompleteFlash(pciHandle, flashImage, flashSize, fwImage, fwSize, status, logInfo);
    MemFree(fwImage);
  }
  MemFree(flashImage);
  return ok;
}

BOOLEAN DownloadCompleteFlash(U32 pciHandle, U8* flashImage, U32 flashImageSize, U8* fwImage,
                              U32 fwSize, U16* status, U32* logInfo) {
  if (!ValidateFirmware(fwImage, fwSize, pciHandle, TRUE, status, logInfo)) return FALSE;
  BOOLEAN pageChanged = FALSE;
  // The complete-flash download boots whatever the IOC state.
  if (!RunHostBoot(COMPLETE_FLASH_HOST_BOOT, pciHandle, fwImage, fwSize, 0, &pageChanged, status,
                   logInfo))
    return FALSE;
  if (pageChanged && !CompleteFlashSecondHostBoot(pciHandle, fwImage, fwSize, status, logInfo))
    return FALSE;
  ShowText(OUTPUT_SILENT, "\t\tBeginning Flash Download...\n");
  // The image goes to the controller as it is, unchecked, in one request.
  if (!SendFirmwareDownload(pciHandle, ZPI2_FW_DOWNLOAD_ITYPE_COMPLETE, flashImage, flashImageSize,
                            0, TRUE, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tFlash Download Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tFlash Download Successful.\n\n");
  (void)ResetBootDevSel(pciHandle);
  return FinishWithReset(pciHandle);
}

BOOLEAN DoHostBoot(U32 pciHandle, U16* status, U32* logInfo) {
  U8* image = nullptr;
  U32 size = 0;
  if (!ReadCommandFile(kFlashFirmwareFile, &image, &size)) return FALSE;
  BOOLEAN ok = ValidateFirmware(image, size, pciHandle, FALSE, status, logInfo);
  if (ok) ok = RunHostBoot(ERASE_HOST_BOOT, pciHandle, image, size, 0, nullptr, status, logInfo);
  MemFree(image);
  return ok;
}

BOOLEAN CheckJustFlashed(const U8* checkImage, U32 imageSize, U32 pciHandle, U16* status,
                         U32* logInfo, U8 imageType) {
  U8* upload = nullptr;
  U32 length = 0;
  if (!HandleFirmwareUpload(pciHandle, imageType, &upload, &length, 0, status, logInfo)) {
    ShowText(OUTPUT_ERROR, "\tERROR: Image Upload Failed.\n");
    return FALSE;
  }
  // An upload shorter than the image cannot hold it.
  const BOOLEAN same = length >= imageSize && ComparePageData(upload, checkImage, imageSize);
  MemFree(upload);
  return same;
}

BOOLEAN CheckMfgPage2(U32 pciHandle, U16* status, BOOLEAN* ptrPageChanged, U32* logInfo) {
  *ptrPageChanged = FALSE;
  U8 pageVer = 0;
  U16 pageLength = 0;
  if (!ConfigReadHeader(pciHandle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 2, &pageVer, 0, 0,
                        &pageLength, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tFailed to Read Mfg Page2 Header!\n");
    return FALSE;
  }
  if (pageLength == 0) return TRUE;
  U8* current = static_cast<U8*>(MemAlloc(pageLength));
  if (current == nullptr) {
    ShowText(OUTPUT_SILENT, "\t\tFailed Malloc for Mfg Page2!\n");
    return FALSE;
  }
  if (!ConfigReadPage(pciHandle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 2, pageVer, 0, pageLength,
                      ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT, current, 0, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\t\tFailed Reading Current Mfg Page2 Settings!\n");
    MemFree(current);
    return FALSE;
  }
  U8* nvram = static_cast<U8*>(MemAlloc(pageLength));
  if (nvram == nullptr) {
    MemFree(current);
    return FALSE;
  }
  const BOOLEAN nvramRead =
      ConfigReadPage(pciHandle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 2, pageVer, 0, pageLength,
                     ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM, nvram, 0, status, logInfo);
  BOOLEAN ok = TRUE;
  // An unreadable NVRAM copy cannot be compared: the running page is written as for a mismatch.
  if (!nvramRead || !ComparePageData(current, nvram, pageLength)) {
    if (nvramRead) ShowText(OUTPUT_SILENT, "\t\tMfg Page 2 Mismatch Detected.\n");
    ShowText(OUTPUT_SILENT, "\t\tWriting Current Mfg Page 2 Settings to NVRAM.\n");
    *ptrPageChanged = TRUE;
    ok = ConfigWritePage(pciHandle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, current, status,
                         logInfo);
  }
  MemFree(nvram);
  MemFree(current);
  return ok;
}

BOOLEAN ComparePageData(const VOID* pOne, const VOID* pTwo, U32 PageLen) {
  return PageLen == 0 ||
         MemCompare(static_cast<const CHAR*>(pOne), static_cast<const CHAR*>(pTwo), PageLen);
}

BOOLEAN HostBootLimitFind(U32 pciHandle, int* index) {
  // The free-record mark is never an adapter's handle.
  if (pciHandle == HOST_BOOT_LIMIT_HANDLE_INVALID) return FALSE;
  for (int i = 0; i < HOST_BOOT_LIMIT_MAX_HANDLES; ++i) {
    if (HostBootLimitData[i].Handle == pciHandle) {
      *index = i;
      return TRUE;
    }
  }
  return FALSE;
}

int HostBootLimitGet(U32 pciHandle) {
  int index = 0;
  return HostBootLimitFind(pciHandle, &index) ? HostBootLimitData[index].HBoots : 0;
}

VOID HostBootLimitInc(U32 pciHandle) {
  int index = 0;
  if (HostBootLimitFind(pciHandle, &index)) {
    ++HostBootLimitData[index].HBoots;
    return;
  }
  if (pciHandle == HOST_BOOT_LIMIT_HANDLE_INVALID) return;
  // A new adapter takes the first free record; with none left its host boots are not counted.
  for (int i = 0; i < HOST_BOOT_LIMIT_MAX_HANDLES; ++i) {
    if (HostBootLimitData[i].Handle == HOST_BOOT_LIMIT_HANDLE_INVALID) {
      HostBootLimitData[i].Handle = pciHandle;
      HostBootLimitData[i].HBoots = 1;
      return;
    }
  }
}
