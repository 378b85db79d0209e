// SPDX-License-Identifier: Apache-2.0
// Records of the command manager: one queued command, one tracked allocation, one row of a
// dispatch table and one row of the help display. The tables themselves are built from
// options.def (optiondef.h).
#pragma once

#include "cmdparams.h"
#include "types.h"

// Every dispatched operation: the selected adapter's handle in (0 when none is selected), the
// IOCStatus and IOCLogInfo of the reply that matters out, TRUE on success.
typedef BOOLEAN (*OP_FUNCTION)(U32 pciChip, U16* status, U32* logInfo);

typedef struct {
  U32 opcode;
  OP_FUNCTION zpiFunctionCall;  // null: the operation is not built in; treated as not found
} OP_FUNCTION_MAP;

// The string parameter's size (MAX_STR_SIZE) is in cmdparams.h beside its getter.

// One command. A node comes from tracked memory zero-filled, so an unset file slot holds 0.
typedef struct COMMAND_NODE {
  U32 opcode;
  U32 fileOne;
  U32 fileOneSize;
  U8* fileOneBuf;
  U32 fileTwo;
  U32 fileTwoSize;
  U8* fileTwoBuf;
  U32 fileThree;
  U32 fileThreeSize;
  U8* fileThreeBuf;  // never filled
  U32 intOneHigh;
  U32 intOneLow;
  U32 intTwoHigh;
  U32 intTwoLow;
  U32 intThreeHigh;
  U32 intthreeLow;
  U32 intFourLow;  // no command sets or reads it
  CHAR stringOne[MAX_STR_SIZE];
  struct COMMAND_NODE* next;
  // The string parameter as given, uncut (tracked memory; null when the command has none): the
  // log name is kept whole, since a cut name would send the log to another path.
  CHAR* wholeString;
  // A write-mode file is opened without being emptied when its option is read; it is emptied when
  // its command runs, by reopening it with this name and mode (no name: nothing to empty).
  CHAR* writeName[3];
  CHAR writeMode[3][4];
  // The option and its arguments as given, for the "-json" report (null option: the tool made
  // the command itself, as the implied adapter choice).
  const CHAR* optionName;
  const CHAR* const* args;
  U32 argCount;
  BOOLEAN implied;
} COMMAND_NODE;

typedef struct MEM_TRACKER {
  VOID* buffer;
  struct MEM_TRACKER* next;
} MEM_TRACKER;

typedef struct {
  U32 opcode;
  U32 helpStringIndex;
  U8 numLines;
  BOOLEAN isAdvanced;
} HELP_DISPLAY_NODE;
