// SPDX-License-Identifier: Apache-2.0
// What the tests and benchmarks may reach inside the command manager: the command being created
// or run, the list of an order class, a dispatch table of their own, the help's line count, and
// the return of every manager state to the start of a run. The tool itself never calls these.
#pragma once

#include "resint.h"
#include "types.h"

// The command being created or run, and the list of an order class (OP_UNARY ..
// OP_NOADAP_NEEDED; null for any other value).
COMMAND_NODE* GetCurrentCommand(VOID);
COMMAND_NODE* GetCommandList(U32 orderClass);
// Every manager state (lists, modes, tracked memory, the adapter in use, the help's line count)
// back to the start of a run.
VOID ResetManagerState(VOID);
// Run the commands through another dispatch table (its row count given); the real tables stay
// as they are.
VOID ManagerUseDispatchTable(const OP_FUNCTION_MAP* table, U32 rows);
// The help's paging line count: read it, and bring it back to 0.
U8 GetLinesPrinted(VOID);
VOID ResetHelpState(VOID);
// Empties the adapter list and the selection (entries live in tracked memory).
VOID ResetAdapterRegistry(VOID);
