// What the tests may reach inside the controller operations: the return of the run-wide state to
// its start. The tool itself never calls this.
#pragma once

#include "types.h"

// Brings this module's run-wide state (flags, count table) back to its start state.
VOID PrimitivResetState(VOID);
