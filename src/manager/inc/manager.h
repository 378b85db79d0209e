// Command manager: the queued commands by order class and their execution, the parameters of the
// current command, tracked memory, the adapter in use, the operational check of the selected
// controller and the output mode that the platform's routing of text reads.
#pragma once

#include "rescons.h"
#include "resint.h"
#include "types.h"

// Setup and modes.
BOOLEAN InitManager(VOID);
VOID SetNoAdap(BOOLEAN flagVal);
BOOLEAN IsFlashAllMode(VOID);
BOOLEAN IsAdvancedMode(VOID);
BOOLEAN SetAdvancedMode(U32 pciChip, U16* status, U32* logInfo);

// The output mode (OUTPUT_NORMAL, OUTPUT_SILENT, OUTPUT_DEBUG or OUTPUT_VERBOSE), read by
// SignalOutput.
U8 GetOutputFlags(VOID);
VOID SetOutputFlags(U8 mode);

// Building and running the list.
U8 CreateCommand(U32 opcode);
BOOLEAN IsDuplicate(const COMMAND_NODE* list, U32 opcode);
VOID PurgeCommandList(VOID);
BOOLEAN GetNextCommand(VOID);
BOOLEAN ExecuteCommand(VOID);

// Parameters of the current command. Setters report their own errors.
BOOLEAN SetFileOne(const CHAR* fname, const CHAR* mode);
BOOLEAN SetFileTwo(const CHAR* fname, const CHAR* mode);
BOOLEAN SetFileThree(const CHAR* fname, const CHAR* mode);
BOOLEAN SetIntOne(const CHAR* intVal, U8 base);
BOOLEAN SetIntTwo(const CHAR* intVal, U8 base);
BOOLEAN SetIntThree(const CHAR* intVal, U8 base);
BOOLEAN SetString(const CHAR* strVal);
BOOLEAN GetFileOne(U32* file);
BOOLEAN GetFileTwo(U32* file);
BOOLEAN GetFileThree(U32* file);
U32 GetFileSize(U32 fileHandle);
U8 GetFileBuf(U32 fileHandle, U8* fileBuf);
BOOLEAN GetString(CHAR** strVal);
BOOLEAN GetIntOneHigh(U32* val);
BOOLEAN GetIntOneLow(U32* val);
BOOLEAN GetIntTwoHigh(U32* val);
BOOLEAN GetIntTwoLow(U32* val);
BOOLEAN GetIntThreeHigh(U32* val);
BOOLEAN GetIntThreeLow(U32* val);

// Services for the operations.
BOOLEAN EnsureIOCOperational(BOOLEAN requestFirmwareImage);
BOOLEAN ConnectDisconnectController(U32 handle);
VOID* TrackMem(U32 size);
VOID* RequestBuffer(U32 size);
VOID CleanMemory(VOID);

// The operator's answer to the firmware prompt.
extern CHAR inputBuffer[MAX_INPUT_STRING];

// For tests: the command being created or run, the list of an order class (OP_UNARY ..
// OP_NOADAP_NEEDED; null for any other value), and the return of every manager state (lists,
// modes, tracked memory, the adapter in use, the help's line count) to the start of a run.
COMMAND_NODE* GetCurrentCommand(VOID);
COMMAND_NODE* GetCommandList(U32 orderClass);
VOID ResetManagerState(VOID);
// For tests: run the commands through another dispatch table (its row count given); the real
// tables stay as they are.
VOID ManagerUseDispatchTable(const OP_FUNCTION_MAP* table, U32 rows);
