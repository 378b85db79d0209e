// SPDX-License-Identifier: Apache-2.0
// Command manager: the queued commands by order class and their execution, the parameters of the
// current command, tracked memory, the adapter in use, the operational check of the selected
// controller and the output mode that the platform's routing of text reads.
#pragma once

#include "cmdparams.h"
#include "help.h"
#include "rescons.h"
#include "resint.h"
#include "types.h"

// Setup and modes.
BOOLEAN InitManager(VOID);
VOID SetNoAdap(BOOLEAN flagVal);
BOOLEAN IsAdvancedMode(VOID);

// The output mode (OUTPUT_NORMAL, OUTPUT_SILENT, OUTPUT_DEBUG or OUTPUT_VERBOSE); the platform's
// routing reads it through GetOutputFlags (declared in palprint.h).
VOID SetOutputFlags(U8 mode);

// Building and running the list.
U8 CreateCommand(U32 opcode);
BOOLEAN IsDuplicate(const COMMAND_NODE* list, U32 opcode);
VOID PurgeCommandList(VOID);
BOOLEAN GetNextCommand(VOID);
BOOLEAN ExecuteCommand(VOID);

// Parameters of the current command (the getters are in cmdparams.h). Setters report their own
// errors.
BOOLEAN SetFileOne(const CHAR* fname, const CHAR* mode);
BOOLEAN SetFileTwo(const CHAR* fname, const CHAR* mode);
BOOLEAN SetFileThree(const CHAR* fname, const CHAR* mode);
BOOLEAN SetIntOne(const CHAR* intVal, U8 base);
BOOLEAN SetIntTwo(const CHAR* intVal, U8 base);
BOOLEAN SetIntThree(const CHAR* intVal, U8 base);
BOOLEAN SetString(const CHAR* strVal);
// The option and its arguments as given (strings that outlive the run), for the "-json" report.
VOID SetOptionText(const CHAR* option, const CHAR* const* args, U32 argCount);

// Services for the operations (EnsureIOCOperational is in cmdparams.h).
BOOLEAN ConnectDisconnectController(U32 handle);
VOID* TrackMem(U32 size);
VOID* RequestBuffer(U32 size);
VOID CleanMemory(VOID);

// The operator's answer to the firmware prompt, and the answer that declines it.
extern CHAR inputBuffer[MAX_INPUT_STRING];
#define QUIT_PROGRAM "quit"
