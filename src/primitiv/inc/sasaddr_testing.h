// What the tests may reach inside the SAS address programming beyond its interface. The tool
// itself never calls these.
#pragma once

#include "types.h"

// The three switches back to their start state (the scan character's string released).
VOID SasAddrResetState(VOID);
