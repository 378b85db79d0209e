// "-biosall": the boot-services flash run on every adapter of the list in list order. Each adapter
// is selected and taken in turn; one that is not operational is skipped. A flash that failed, or
// an adapter skipped as not operational, marks the run failed; an adapter whose boot services are
// not older than the file is left alone without failing the run. A stop signal held during one
// adapter's flash ends the loop after it. The loop itself always succeeds; status and logInfo
// hold what the last flash wrote, and the last adapter visited stays selected.
#include "adapter.h"
#include "flashbios.h"
#include "manager.h"
#include "operations.h"
#include "palguard.h"
#include "palprint.h"
#include "runresult.h"

BOOLEAN FlashBiosAllAdapters(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  for (ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) {
    adapterSelected = a;
    ConnectDisconnectController(a->adapterHandle);
    const BOOLEAN operational = EnsureIOCOperational(TRUE);
    ShowText(OUTPUT_SILENT, "\n\tAttempting to flash Boot Service to Vantix SAS %s:\n\n",
             GetChipName());
    if (operational) {
      if (FlashBiosOutcome(a->adapterHandle, status, logInfo, FALSE) == BIOS_FLASH_FAILED)
        MarkRunFailed();
    } else {
      ShowText(OUTPUT_SILENT, "\n\tSkipping Controller Vantix SAS %s it is not operational!\n\n",
               GetChipName());
      MarkRunFailed();
    }
    // This adapter's boot services are flashed and verified: a stop signal held meanwhile ends
    // the loop.
    PalEndProtectedWrite();
    if (PalStopRequested()) break;
  }
  return TRUE;
}
