// SPDX-License-Identifier: Apache-2.0
// Operations that change how the tool talks ("-s", "-debug", "-l", "-json"), the dry run
// ("-dryrun") and the version listing ("-ver"). The modes only set the manager's output mode or
// the platform's dry run; the platform's routing and its changing wrappers do the rest.
#include "help.h"
#include "manager.h"
#include "operations.h"
#include "palguard.h"
#include "palprint.h"
#include "palreport.h"
#include "version.h"

BOOLEAN SetSilentOutput(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  SetOutputFlags(OUTPUT_SILENT);
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

BOOLEAN SetDebugOutput(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  SetOutputFlags(OUTPUT_DEBUG);
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

// A log file that cannot be created fails the command, and so ends the run. The name is taken
// whole, not cut like other string parameters: the log must land where the operator asked, and a
// name longer than the log name buffer is refused by EnableLogging, naming the limit.
BOOLEAN SetLogging(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  CHAR* name = nullptr;
  const BOOLEAN ok = GetWholeString(&name) ? EnableLogging(name) : FALSE;
  *status = 0;
  *logInfo = 0;
  return ok;
}

// The report was turned on at start-up, before the banner, by the scan of the argument source
// that found this option; running it has nothing left to do.
BOOLEAN SetJsonReport(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

// From here on no request that changes an adapter is sent: each operation stops at its first.
// A unary command, so it runs before any command that could change an adapter.
BOOLEAN SetDryRun(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  PalSetDryRun(TRUE);
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

BOOLEAN ListFerroxVer(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  ShowText(OUTPUT_SILENT, "\tFerrox Version is: %s (%s) \n\n", FERROX_VERSION_STRING,
           FERROX_VERSION_DATE);
  ReportDataText("version", FERROX_VERSION_STRING);
  ReportDataText("version_date", FERROX_VERSION_DATE);
  *status = 0;
  *logInfo = 0;
  return TRUE;
}
