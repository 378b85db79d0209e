// "-resetall": the hard reset of every adapter of the list, in list order. Each adapter is
// selected and taken in turn; a failed reset does not stop the others, and the loop itself
// succeeds, but it marks the run failed, so that a script sees an adapter that was not reset. A
// stop signal held during one adapter's reset ends the loop after it. The last adapter visited
// stays selected afterwards.
#include "adapter.h"
#include "ctltests.h"
#include "manager.h"
#include "operations.h"
#include "palguard.h"
#include "palprint.h"
#include "runresult.h"

// Selects and takes the adapter, then resets it; TRUE when the reset went through.
static BOOLEAN ResetOneAdapter(ADAPTER_ENTRY* adapter) {
  adapterSelected = adapter;
  (void)ConnectDisconnectController(adapter->adapterHandle);
  ShowText(OUTPUT_SILENT, "\n\tAttempting to Reset adapter Vantix SAS %s:\n\n", GetChipName());
  if (!ResetFromCurrentState(adapter->adapterHandle)) {
    ShowText(OUTPUT_SILENT, "\t\tAdapter reset Failed!.\n\n");
    return FALSE;
  }
  ShowText(OUTPUT_SILENT, "\t\tAdapter Successfully reset.\n\n");
  return TRUE;
}

BOOLEAN ResetAllAdapters(U32 /*pciChip*/, U16* /*status*/, U32* /*logInfo*/) {
  BOOLEAN everyAdapterReset = TRUE;
  for (ADAPTER_ENTRY* adapter = adapterList; adapter != nullptr; adapter = adapter->next) {
    if (!ResetOneAdapter(adapter)) everyAdapterReset = FALSE;
    // This adapter is reset: a stop signal held meanwhile ends the loop.
    PalEndProtectedWrite();
    if (PalStopRequested()) break;
  }
  if (!everyAdapterReset) MarkRunFailed();
  return TRUE;
}
