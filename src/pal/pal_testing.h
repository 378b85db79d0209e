// What the tests and benchmarks may reach inside the platform layer: the text now in the print
// buffer, and the return of the IOC state table to its start state. The tool itself never calls
// these.
#pragma once

#include "types.h"

// The text now in the print buffer.
const CHAR* PalPrintBufferText(VOID);
// Brings the IOC state table and the enumeration cursor back to their start state.
VOID PalResetControllerState(VOID);
