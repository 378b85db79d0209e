// SPDX-License-Identifier: Apache-2.0
// The command manager's process-wide state, kept in one record so that the manager's sources
// share one place for it and tests can bring all of it back to the start of a run.
#pragma once

#include "resint.h"
#include "types.h"

typedef struct {
  COMMAND_NODE* currentCommand;  // being created (parsing) or run (execution)
  // One list per order class, each in command-line order.
  COMMAND_NODE* unaryOps;
  COMMAND_NODE* binaryOps;
  COMMAND_NODE* tertiaryOps;
  COMMAND_NODE* quaternaryOps;
  COMMAND_NODE* quinaryOps;
  COMMAND_NODE* lastOps;
  COMMAND_NODE* flashAllOps;
  COMMAND_NODE* noAdapNecOps;
  const OP_FUNCTION_MAP* FunctionMap;  // opMapping, or opAdvancedMapping once "-o" ran
  U32 functionMapRows;
  BOOLEAN NoAdapter;
  BOOLEAN flashAll;
  COMMAND_NODE*
      deferredCommand;        // runs next: it gave way to a firmware flash the operator asked for
  BOOLEAN impliedChoiceMade;  // the implied "-c 0" was handed out once in this run
  BOOLEAN runFailed;          // the run closes as failed, whatever the later commands do
  U8 outputFlags;
  U32 connectedHandle;  // the adapter last taken from the driver (0: none)
  MEM_TRACKER* memList;
  MEM_TRACKER* memTail;
} MANAGER_STATE;

extern MANAGER_STATE gManager;

// The list head of an order class; null for a class without a list.
COMMAND_NODE** ManagerListOfClass(U32 orderClass);
