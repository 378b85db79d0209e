// SPDX-License-Identifier: Apache-2.0
// Questions about the selected adapter that the image checks ask: its chip name, its device and
// revision IDs and its subsystem IDs. The registry (adapter.cpp) answers them; the operations
// include this header rather than the registry's own.
#pragma once

#include "types.h"

// Name of the selected adapter's chip, from the chip-name tables ("" when none is selected or
// its chip is not in the tables).
CHAR* GetChipName(VOID);
// The selected adapter's PCI device and revision IDs; FALSE when none is selected or its device ID
// is 0.
BOOLEAN GetDeviceRevID(U16* devID, U8* revID);
// The selected adapter's subsystem vendor and subsystem IDs; FALSE when none is selected or
// either ID is 0.
BOOLEAN GetSubSysID(U16* ssvID, U16* ssID);
