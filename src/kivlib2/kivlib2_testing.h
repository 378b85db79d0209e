// SPDX-License-Identifier: Apache-2.0
// What the tests and benchmarks may reach inside the controller access library: the release of
// the whole library state and the count of its allocations. The tool itself never calls these.
#pragma once

#include "types.h"

// Releases the whole state (entries included) and counts allocations.
VOID KivLib2ResetState(VOID);
U32 KivLib2AllocationCount(VOID);
