// SPDX-License-Identifier: Apache-2.0
// "-biosall": the boot-services flash run on every adapter of the list in list order. Each adapter
// is selected and taken in turn; one that is not operational is skipped. A flash that failed, or
// an adapter skipped as not operational, marks the run failed; an adapter whose boot services are
// not older than the file is left alone without failing the run. A stop signal held during one
// adapter's flash ends the loop after it. The loop itself always succeeds; status and logInfo
// hold what the last flash wrote, and the last adapter visited stays selected. Each adapter is
// reported with its own outcome.
#include "adapter.h"
#include "flashbios.h"
#include "manager.h"
#include "operations.h"
#include "palguard.h"
#include "palprint.h"
#include "runresult.h"

static VISIT_OUTCOME VisitOutcome(BIOS_FLASH_OUTCOME flash) {
  if (flash == BIOS_FLASH_FAILED) return VISIT_FAILED;
  return flash == BIOS_FLASH_NOT_NEWER ? VISIT_SKIPPED : VISIT_SUCCESS;
}

BOOLEAN FlashBiosAllAdapters(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  for (ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) {
    adapterSelected = a;
    ConnectDisconnectController(a->adapterHandle);
    BeginAdapterVisit(a);
    const BOOLEAN operational = EnsureIOCOperational(TRUE);
    ShowText(OUTPUT_SILENT, "\n\tAttempting to flash Boot Service to Vantix SAS %s:\n\n",
             GetChipName());
    VISIT_OUTCOME outcome = VISIT_FAILED;
    if (operational) {
      outcome = VisitOutcome(FlashBiosOutcome(a->adapterHandle, status, logInfo, FALSE));
    } else {
      ShowText(OUTPUT_SILENT, "\n\tSkipping Controller Vantix SAS %s it is not operational!\n\n",
               GetChipName());
    }
    (void)EndAdapterVisit(outcome, *status, *logInfo);
    // This adapter's boot services are flashed and verified: a stop signal held meanwhile ends
    // the loop.
    PalEndProtectedWrite();
    if (PalStopRequested()) break;
  }
  return TRUE;
}
