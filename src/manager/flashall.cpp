// SPDX-License-Identifier: Apache-2.0
// "-fwall": the firmware flash of the command's file on every adapter of the list, in list order.
// Each adapter is selected and taken in turn; a failure on one does not stop the others, but it
// marks the run failed while the loop itself succeeds. A stop signal held during one adapter's
// flash ends the loop after that adapter. The last adapter visited stays selected afterwards.
// Each adapter is reported with its own outcome; in a dry run each stops before its download.
#include "adapter.h"
#include "manager.h"
#include "operations.h"
#include "palguard.h"
#include "palprint.h"
#include "runresult.h"

BOOLEAN FlashFwAllAdapters(U32 /*pciChip*/, U16* status, U32* logInfo) {
  for (ADAPTER_ENTRY* adapter = adapterList; adapter != nullptr; adapter = adapter->next) {
    adapterSelected = adapter;
    (void)ConnectDisconnectController(adapter->adapterHandle);
    BeginAdapterVisit(adapter);
    ShowText(OUTPUT_SILENT, "\n\tAttempting to flash firmware to Vantix SAS %s:\n\n",
             GetChipName());
    const BOOLEAN flashed = FlashOpEnter(adapter->adapterHandle, status, logInfo);
    (void)EndAdapterVisit(flashed ? VISIT_SUCCESS : VISIT_FAILED, *status, *logInfo);
    // This adapter is flashed, verified and reset: a stop signal held meanwhile ends the loop.
    PalEndProtectedWrite();
    if (PalStopRequested()) break;
  }
  return TRUE;
}
