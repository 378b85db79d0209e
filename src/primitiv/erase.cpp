// SPDX-License-Identifier: Apache-2.0
// "-e": erases flash regions of the selected adapter with one toolbox clean request, chosen by the
// erase code table, after a host boot when the controller runs no firmware, and resets the
// adapter afterwards by the rules of the code, "-noreset" and the host boot.
#include "cmdparams.h"
#include "operations.h"
#include "primitiv.h"

#include "zpi2.h"
#include "zpi2_tool.h"

#include "palguard.h"
#include "palprint.h"
#include "palzpi.h"

namespace {

// Erase codes (the "-e" parameter, its low byte).
enum : U8 {
  ERASE_NVSRAM = 1,
  ERASE_BACKUP_FW = 2,
  ERASE_PERSIS_PAGES = 3,
  ERASE_MAN_PERSIS_PAGES = 4,
  ERASE_BOOT_SERVICES = 5,
  ERASE_CLEAN_FLASH = 6,
  ERASE_ALL = 7,
  ERASE_ALTAN_FW = 8,
};

struct ERASE_CODE {
  U8 code;
  const CHAR* message;  // printed before the request
  U32 flags;            // of the toolbox clean
  BOOLEAN reset;        // reset afterwards (when no host boot was done)
  BOOLEAN waitForReady;
};

// clang-format off
const ERASE_CODE kEraseCodes[] = {
    {ERASE_NVSRAM,           "\tErasing NVSRAM Region...\n\n",                             ZPI2_TOOLBOX_CLEAN_NVSRAM,                 TRUE,  TRUE},
    {ERASE_BACKUP_FW,        "\tErasing Firmware Backup Region...\n\n",                    ZPI2_TOOLBOX_CLEAN_FW_BACKUP,              TRUE,  TRUE},
    {ERASE_PERSIS_PAGES,     "\tErasing Persistent Configuration Pages Region...\n\n",     ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES,    FALSE, FALSE},
    {ERASE_MAN_PERSIS_PAGES, "\tErasing Persistent Manufacturing Pages (MPB) Region...\n\n", ZPI2_TOOLBOX_CLEAN_PERSIST_MANUFACT_PAGES, FALSE, FALSE},
    {ERASE_BOOT_SERVICES,    "\tErasing Boot Services Region...\n\n",                      ZPI2_TOOLBOX_CLEAN_BOOT_SERVICES,          FALSE, FALSE},
    {ERASE_CLEAN_FLASH,      "\tErasing Flash Region...\n\n",                              ZPI2_TOOLBOX_CLEAN_FLASH,                  TRUE,  FALSE},
    {ERASE_ALL,              "\tErasing Entire Flash Region (including MPB)...\n\n",
     ZPI2_TOOLBOX_CLEAN_BOOT_SERVICES | ZPI2_TOOLBOX_CLEAN_PERSIST_MANUFACT_PAGES | ZPI2_TOOLBOX_CLEAN_FLASH,    TRUE,  FALSE},
    {ERASE_ALTAN_FW,         "\tErasing Altan Firmware Region...\n\n",                     ZPI2_TOOLBOX_CLEAN_ALTAN,                  TRUE,  TRUE},
};
// clang-format on

const ERASE_CODE* FindEraseCode(U8 code) {
  for (const ERASE_CODE& row : kEraseCodes) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

BOOLEAN RefuseWithoutFirmware(VOID) {
  ShowText(OUTPUT_ERROR,
           "\tERROR: Selected Adapter does not have valid firmware!\n"
           "\tPlease run utility again and flash firmware.\n");
  return FALSE;
}

// A controller without running firmware cannot clean its flash: the operator names a firmware
// file to host-boot first (never in silent mode, where nobody is there to answer).
BOOLEAN HostBootBeforeErase(U32 pciHandle, U16* status, U32* logInfo) {
  if (GetOutputFlags() == OUTPUT_SILENT) return RefuseWithoutFirmware();
  // The file named here is only ever host-booted: a dry run stops before asking for it.
  if (PalDryRunStop()) return FALSE;
  ShowText(OUTPUT_NORMAL,
           "\tController is not operational. A firmware Hostboot is required.\n"
           "Enter firmware file name or quit to exit: ");
  if (!ReadFileOneFromOperator()) return RefuseWithoutFirmware();
  if (!DoHostBoot(pciHandle, status, logInfo)) return RefuseWithoutFirmware();
  return TRUE;
}

// The clean request and its outcome. Only a clean the controller carried out with IOCStatus 0 is
// an erase; any other IOCStatus stays in *status for the command manager's exception line.
BOOLEAN SendClean(U32 pciHandle, U32 flags, U16* status, U32* logInfo) {
  if (!SendToolBoxClean(pciHandle, flags, status, logInfo)) {
    ShowText(OUTPUT_SILENT, "\tERROR: Erase Flash Operation Failed!\n\n");
    return FALSE;
  }
  if (*status == ZPI2_IOCSTATUS_INVALID_FUNCTION) {
    ShowText(OUTPUT_SILENT, "\t\tErase Flash Command not Supported on this platform.\n\n");
    return FALSE;
  }
  if (*status != 0) {
    ShowText(OUTPUT_SILENT, "\tERROR: Erase Flash Operation Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\tErase Flash Operation Successful!\n\n");
  return TRUE;
}

BOOLEAN ResetAdapter(U32 pciHandle, BOOLEAN waitForReady) {
  ShowText(OUTPUT_SILENT, "\tResetting Adapter...\n");
  if (!SendDiagReset(pciHandle, waitForReady)) {
    ShowText(OUTPUT_SILENT, "\tReset Failed!\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\tReset Successful!\n\n");
  return TRUE;
}

// The reset after the erase; FALSE only when a reset was asked for and failed. A host-booted
// adapter is always reset, so that it runs from its flash again. An invalid code has sent
// nothing and changed nothing, so it does not reset a working adapter either.
BOOLEAN ResetAfterErase(U32 pciHandle, const ERASE_CODE* row, BOOLEAN hostBooted) {
  if (hostBooted) return ResetAdapter(pciHandle, FALSE);
  if (row == nullptr) return TRUE;
  if (row->reset && !gNoResetMode) return ResetAdapter(pciHandle, row->waitForReady);
  if (gNoResetMode) ShowText(OUTPUT_SILENT, "%s", ADAPTER_NO_RESET_MESSAGE);
  return TRUE;
}

}  // namespace

BOOLEAN EraseFlash(U32 pciHandle, U16* status, U32* logInfo) {
  // Whatever an earlier command left here is not this erase's to report.
  *status = 0;
  *logInfo = 0;
  const U32 state = GetIOCState(pciHandle) & ZPI2_IOC_STATE_MASK;
  const BOOLEAN hostBoot = state == ZPI2_IOC_STATE_RESET || state == ZPI2_IOC_STATE_FAULT;
  if (hostBoot && !HostBootBeforeErase(pciHandle, status, logInfo)) return FALSE;

  ShowText(OUTPUT_SILENT, "\tExecuting Operation: Erase Flash\n\n");
  U32 code = 0;
  (void)GetIntOneLow(&code);
  const ERASE_CODE* row = FindEraseCode(static_cast<U8>(code & 0xFF));
  BOOLEAN erased = FALSE;
  if (row == nullptr) {
    ShowText(OUTPUT_SILENT, "\tERROR: Invalid Erase Option Specified!\n\n");
  } else {
    ShowText(OUTPUT_SILENT, "%s", row->message);
    erased = SendClean(pciHandle, row->flags, status, logInfo);
  }
  const BOOLEAN resetOk = ResetAfterErase(pciHandle, row, hostBoot);
  return erased && resetOk ? TRUE : FALSE;
}
