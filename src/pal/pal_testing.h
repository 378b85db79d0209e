// SPDX-License-Identifier: Apache-2.0
// What the tests and benchmarks may reach inside the platform layer: the text now in the print
// buffer, the return of the IOC state table and of the protected-write state to their start
// state, the answer of the host boot, which this platform does not offer (so the steps after a
// successful host boot can be reached), the waitForReady of the last reset, which the driver
// never sees, and the reset of the "-json" report. The tool itself never calls these.
#pragma once

#include "types.h"

// The text now in the print buffer.
const CHAR* PalPrintBufferText(VOID);
// Brings the IOC state table and the enumeration cursor back to their start state, and the two
// below with them.
VOID PalResetControllerState(VOID);

// Every host boot from now on answers `accepted` with IOCStatus `iocStatus` (this platform: TRUE,
// 0x0001); the next one alone answers otherwise after PalSetNextHostBootAnswer.
VOID PalSetHostBootAnswer(BOOLEAN accepted, U16 iocStatus);
VOID PalSetNextHostBootAnswer(BOOLEAN accepted, U16 iocStatus);
// waitForReady of the last SendDiagReset: 0 or 1, or -1 when none was asked for since the reset.
int PalLastResetWaitForReady(VOID);
// Brings the "-json" report back to its start state (off, nothing collected).
VOID ReportReset(VOID);
// Closes an open protected-write section and forgets a stop signal held in an earlier one.
VOID PalResetGuardState(VOID);
