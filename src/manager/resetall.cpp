// SPDX-License-Identifier: Apache-2.0
// "-resetall": the hard reset of every adapter of the list, in list order. Each adapter is
// selected and taken in turn; a failed reset does not stop the others, and the loop itself
// succeeds, but it marks the run failed, so that a script sees an adapter that was not reset. A
// stop signal held during one adapter's reset ends the loop after it. The last adapter visited
// stays selected afterwards. Each adapter is reported with its own outcome; in a dry run none is
// reset.
#include "adapter.h"
#include "ctltests.h"
#include "manager.h"
#include "operations.h"
#include "palguard.h"
#include "palprint.h"
#include "runresult.h"

// Selects and takes the adapter, then resets it; the outcome of its visit.
static VISIT_OUTCOME ResetOneAdapter(ADAPTER_ENTRY* adapter) {
  adapterSelected = adapter;
  (void)ConnectDisconnectController(adapter->adapterHandle);
  BeginAdapterVisit(adapter);
  ShowText(OUTPUT_SILENT, "\n\tAttempting to Reset adapter Vantix SAS %s:\n\n", GetChipName());
  const BOOLEAN reset = ResetFromCurrentState(adapter->adapterHandle);
  // Both lines are the loop's own: the dry run's stop silences them (the visit ends it).
  ShowText(OUTPUT_SILENT, "%s",
           reset ? "\t\tAdapter Successfully reset.\n\n" : "\t\tAdapter reset Failed!.\n\n");
  return EndAdapterVisit(reset ? VISIT_SUCCESS : VISIT_FAILED, 0, 0);
}

BOOLEAN ResetAllAdapters(U32 /*pciChip*/, U16* /*status*/, U32* /*logInfo*/) {
  for (ADAPTER_ENTRY* adapter = adapterList; adapter != nullptr; adapter = adapter->next) {
    (void)ResetOneAdapter(adapter);
    // This adapter is reset: a stop signal held meanwhile ends the loop.
    PalEndProtectedWrite();
    if (PalStopRequested()) break;
  }
  return TRUE;
}
