// "-fwall": the firmware flash of the command's file on every adapter of the list, in list order.
// Each adapter is selected and taken in turn; a failure on one does not stop the others, and the
// loop itself always succeeds. The last adapter stays selected afterwards.
#include "adapter.h"
#include "manager.h"
#include "operations.h"
#include "palprint.h"

BOOLEAN FlashFwAllAdapters(U32 /*pciChip*/, U16* status, U32* logInfo) {
  for (ADAPTER_ENTRY* adapter = adapterList; adapter != nullptr; adapter = adapter->next) {
    adapterSelected = adapter;
    (void)ConnectDisconnectController(adapter->adapterHandle);
    PrintOutput("\n\tAttempting to flash firmware to Vantix SAS %s:\n\n", GetChipName());
    SignalOutput(OUTPUT_SILENT, 0);
    (void)FlashOpEnter(adapter->adapterHandle, status, logInfo);
  }
  return TRUE;
}
