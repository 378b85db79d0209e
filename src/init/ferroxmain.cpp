// SPDX-License-Identifier: Apache-2.0
// Start-up of the tool, in the order the run needs it: banner, platform layer and library, the
// adapter list, the host-boot counts, then the command line; its result is the exit status.
#include "ferroxmain.h"

#include "adapter.h"
#include "palpci.h"
#include "palprint.h"
#include "palreport.h"
#include "palzpi.h"
#include "primitiv.h"
#include "userintf.h"
#include "version.h"

VOID PrintBanner(VOID) {
  PrintOutput("Vantix Corporation Ferrox Utility\n");
  PrintBuffer(TRUE);
  PrintOutput("Version %s (%s) \n", FERROX_VERSION_STRING, FERROX_VERSION_DATE);
  PrintBuffer(TRUE);
}

BOOLEAN GetAdapters(VOID) {
  BOOLEAN found = FALSE;
  // The platform keeps one IOC state slot per adapter, so no more adapters than that can be had;
  // the bound also keeps a misbehaving enumeration from looping for ever.
  for (U32 index = 0; index < MAX_FAKE_IOC_STATE; index++) {
    U32 handle = 0;
    U16 vendorID = 0, deviceID = 0, ssvID = 0, ssID = 0, segment = 0;
    U8 revID = 0, bus = 0, device = 0, function = 0;
    if (!FindNextPciChip(&handle, &vendorID, &deviceID, &ssvID, &ssID, &revID, &segment, &bus,
                         &device, &function)) {
      break;
    }
    if (CreateAdapter(handle, index, vendorID, deviceID, ssvID, ssID, revID, device, function, bus,
                      segment)) {
      found = TRUE;
    }
  }
  return found;
}

VOID InitializeHostBootLimitData(VOID) {
  for (U32 i = 0; i < HOST_BOOT_LIMIT_MAX_HANDLES; i++) {
    HostBootLimitData[i].Handle = HOST_BOOT_LIMIT_HANDLE_INVALID;
    HostBootLimitData[i].HBoots = 0;
  }
}

U8 FerroxMain(U16 argc, CHAR** argv) {
  // "-json" must be known before the banner: the report holds every text of the run.
  if (ArgumentSourceAsksForReport(argc, argv)) ReportStart();
  PrintBanner();
  const BOOLEAN wasInit = PalInit();
  // Adapters are talked to only while no other process of the tool does; when they cannot be had
  // the run ends here, before discovery has sent anything.
  if (wasInit && !PalLockAdapters()) {
    ReportFinish(PROGRAM_EXIT_ERROR, argc, argv);
    PalExit();
    return PROGRAM_EXIT_ERROR;
  }
  // The adapter list is built even when the platform failed; the failure is reported next.
  const BOOLEAN adapFound = GetAdapters();
  InitializeHostBootLimitData();
  const BOOLEAN result = UserInterfaceEntry(argc, argv, wasInit, adapFound);
  const U8 exitStatus = result ? PROGRAM_EXIT_SUCCESS : PROGRAM_EXIT_ERROR;
  ReportFinish(exitStatus, argc, argv);
  PalExit();
  return exitStatus;
}
