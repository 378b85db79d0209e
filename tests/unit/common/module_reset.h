// SPDX-License-Identifier: Apache-2.0
// One start state for every test: ResetAllModules() brings each module's process-wide state back
// to what a fresh process has, so a test never depends on what the suites run before it left.
// Every fixture of ferrox_unit can call it in SetUp and TearDown; the simulated host is not
// touched here (point it with kivsim::testing::UseNoDriver / UseStateFolder as the test needs).
#pragma once

#include <gtest/gtest.h>

#include "KivLib2Int.h"
#include "adapter.h"
#include "comline.h"
#include "flashval.h"
#include "help.h"
#include "intrfc_testing.h"
#include "kivlib2_testing.h"
#include "linuxpal.h"
#include "manager.h"
#include "manager_testing.h"
#include "pal_testing.h"
#include "palzpi.h"
#include "parsvpd_testing.h"
#include "primitiv.h"
#include "primitiv_testing.h"
#include "userintf.h"

inline void ResetAllModules() {
  // Platform services first: files closed, logging off, print buffer empty, streams back, the
  // "-json" report off and empty.
  PalInitFiles();
  ReportReset();
  // The library's discovered adapters go, so a later discovery without a driver finds none.
  KivLib2ResetState();
  PalResetControllerState();
  PalResetGuardState();
  // The registry's entries live in the manager's tracked memory: forget them before it is freed.
  ResetAdapterRegistry();
  ResetManagerState();
  ResetHelpState();
  // Firmware flash: "-force", "-noreset" and the host-boot table; the NVDATA image choice has no
  // reset of its own.
  PrimitivResetState();
  gNVDATAImageNumber = 0;
  // SAS address programming: the method, the device-name switch and the scan character.
  SasAddrResetState();
  // The VPD and Ethernet parsers' tokens, binary VPD and refusals.
  ParsVpdResetState();
  ComLineReset();
  UserIntfReset();
}

// Base of the fixtures whose tests start and end on that fresh state; ResetAll() gives it back in
// the middle of a test (between the rows of a table of cases, say).
class FreshModulesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }
  static void ResetAll() { ResetAllModules(); }
};
