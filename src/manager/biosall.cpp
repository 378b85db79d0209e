// "-biosall": the boot-services flash run on every adapter of the list in list order. Each adapter
// is selected and taken in turn; one that is not operational is skipped. The loop itself always
// succeeds; status and logInfo hold what the last flash wrote, and the last adapter stays selected.
#include "adapter.h"
#include "flashbios.h"
#include "manager.h"
#include "operations.h"
#include "palprint.h"

BOOLEAN FlashBiosAllAdapters(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  for (ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) {
    adapterSelected = a;
    ConnectDisconnectController(a->adapterHandle);
    const BOOLEAN operational = EnsureIOCOperational(TRUE);
    PrintOutput("\n\tAttempting to flash Boot Service to Vantix SAS %s:\n\n", GetChipName());
    SignalOutput(OUTPUT_SILENT, 0);
    if (operational) {
      FlashBios(a->adapterHandle, status, logInfo, FALSE);
    } else {
      PrintOutput("\n\tSkipping Controller Vantix SAS %s it is not operational!\n\n", GetChipName());
      SignalOutput(OUTPUT_SILENT, 0);
    }
  }
  return TRUE;
}
