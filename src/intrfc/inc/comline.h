// Command-line reading: the option table, the walk over the argument list and the reading of
// each option's parameters into the command the manager has just created.
#pragma once

#include "opcodes.h"
#include "types.h"

#define MAX_OP_STRING_SIZE 20
// Size of stringBuffer: an argument holds at most MAX_ARG_STRING_SIZE - 1 characters.
#define MAX_ARG_STRING_SIZE 512
#define OP_CODE_STR_MAP_ROWS 52

// One row of the option table.
typedef struct {
  U32 opcode;
  U32 argClass;
  CHAR opString[MAX_OP_STRING_SIZE];
} STRING_OPCODE_MAP;

// The 49 options in table order, then the closing row {OP_CODE_INVALID, PARAM_NONE, "INVALID"}.
extern const STRING_OPCODE_MAP OpCodeStrMap[OP_CODE_STR_MAP_ROWS];

// TRUE when "-json" stands among the options of argv[1 .. argc - 1] (not as a parameter).
BOOLEAN OptionsAskForReport(U16 argc, CHAR* const* argv);
// Reads every option of argv[1 .. argc - 1] into commands, then runs them (ExecuteCommand).
BOOLEAN CommandLineEntry(U16 argc, CHAR** argv);
// Copies the next argument into stringBuffer and advances; FALSE when none is left.
BOOLEAN GetNextArgs(VOID);
// Opcode of the first row whose option equals arg exactly; OP_CODE_INVALID when none does.
U32 LookupOpcode(const CHAR* arg);
// Reads the parameters that argInfo describes into the current command.
BOOLEAN ParseComArgs(U32 argInfo);
// Reads one parameter of kind argInfo (one nibble) as parameter paramNum (1..3).
BOOLEAN ParseArg(U32 argInfo, U32 paramNum);
