// SPDX-License-Identifier: Apache-2.0
// What the tests may reach inside the VPD and Ethernet file parsers: the return of their shared
// state (tokenizer, binary VPD, refusals) to its start. The tool itself never calls this.
#pragma once

#include "types.h"

// Back to the state of a fresh process.
VOID ParsVpdResetState(VOID);
