// SPDX-License-Identifier: Apache-2.0
// Start-up of the tool: banner, platform and library, adapter list, host-boot counts, then the
// command line. main only narrows argc and hands over to FerroxMain.
#pragma once

#include "types.h"

#define PROGRAM_EXIT_SUCCESS 0
#define PROGRAM_EXIT_ERROR 1

// The whole run; returns the exit status (PROGRAM_EXIT_SUCCESS or PROGRAM_EXIT_ERROR).
U8 FerroxMain(U16 argc, CHAR** argv);
// "Vantix Corporation Ferrox Utility" and the version line, straight to the console.
VOID PrintBanner(VOID);
// Appends every adapter FindNextPciChip describes to the adapter list; TRUE when any was found.
BOOLEAN GetAdapters(VOID);
// InitializeHostBootLimitData (declared with the host-boot count table in primitiv.h) is
// defined with the start-up code.
