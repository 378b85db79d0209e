// Firmware flash operation and its helpers: "-f", the "-force"/"-noreset" flags, the host boot,
// the manufacturing page 2 check, verification by upload and compare, and the host-boot counts.
// Validation and the image formats live in flashval.cpp and nvdata.cpp.
#include "primitiv.h"

BOOLEAN gForceMode = FALSE;
BOOLEAN gNoResetMode = FALSE;
HOST_BOOT_LIMIT_DATA HostBootLimitData[HOST_BOOT_LIMIT_MAX_HANDLES];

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
BOOLEAN FlashFirmwareDown(U32 /*pciHandle*/, U16* /*status*/, U32* /*logInfo*/) { return TRUE; }
