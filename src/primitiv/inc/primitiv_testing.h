// SPDX-License-Identifier: Apache-2.0
// What the tests may reach inside the controller operations: the return of their run-wide state to
// its start. The tool itself never calls these.
#pragma once

#include "types.h"

// Brings the firmware flash's run-wide state (flags, count table) back to its start state.
VOID PrimitivResetState(VOID);
// Brings the SAS address programming's switches back to their start state (the method, the
// device-name switch, the scan character, whose string is released).
VOID SasAddrResetState(VOID);
