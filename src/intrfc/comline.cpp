// SPDX-License-Identifier: Apache-2.0
// Command-line reading: the walk over the argument list, each option looked up in the option
// table. Each option becomes a command of the command manager, whose parameters are read into it
// at once; only when every option was accepted does the command list run. Messages here go straight
// to the console.
#include "comline.h"

#include "help.h"
#include "intrfc_testing.h"
#include "manager.h"
#include "palmemio.h"
#include "palprint.h"

constexpr std::array<STRING_OPCODE_MAP, optiondef::OptionRows()> OpCodeStrMap =
    optiondef::OptionTable();

namespace {

// Parser state of the run, in one place (ComLineReset brings it back).
struct COMLINE_STATE {
  U16 argNum;
  U16 currentArg;
  CHAR** argList;
  CHAR stringBuffer[MAX_ARG_STRING_SIZE];
  BOOLEAN argTooLong;  // the last GetNextArgs refused an argument that does not fit stringBuffer
};

COMLINE_STATE gComLine;

// Messages of start-up and parsing are shown whatever output mode is set later.
VOID ShowNow() {
  PrintBuffer(TRUE);
}

VOID ExitingProgram() {
  PrintOutput("\tExiting Program.\n");
  ShowNow();
}

// The reason given for each refusal of CreateCommand; any other code has no reason line.
struct CREATE_FAILURE_TEXT {
  U8 code;
  const CHAR* reason;
};

const CREATE_FAILURE_TEXT kCreateFailures[] = {
    {VANTIX_CRT_COMMAND_DUPLICATE, "Duplicate commands are not allowed."},
    {VANTIX_CRT_COMMAND_ONE_ADAP, "Only one adapter choice allowed."},
    {VANTIX_CRT_COMMAND_ONE_FLAG, "Only one output flag choice allowed."},
};

VOID ReportCreateFailure(U8 code, const CHAR* option) {
  const CHAR* reason = nullptr;
  for (const CREATE_FAILURE_TEXT& row : kCreateFailures) {
    if (row.code == code) reason = row.reason;
  }
  if (reason != nullptr) {
    PrintOutput("\tERROR: Couldn't Create Command %s:\n\t%s\n", option, reason);
  } else {
    PrintOutput("\tERROR: Couldn't Create Command %s\n", option);
  }
  ShowNow();
}

VOID ReportSyntaxError(U32 opcode) {
  PrintOutput("\tSyntax Error see Command Usage below:\n\n");
  ShowNow();
  PrintOutput("%s\n", GetHelpString(opcode));
  ShowNow();
}

// The argument class of the first table row with this opcode (PARAM_NONE when none has it).
U32 ArgClassOf(U32 opcode) {
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    if (row.opcode == opcode) return row.argClass;
  }
  return PARAM_NONE;
}

// The report names each command by its option and arguments as given: the node points at the
// argument strings, which outlive the run.
VOID KeepOptionText(U16 optionAt) {
  SetOptionText(gComLine.argList[optionAt],
                const_cast<const CHAR* const*>(gComLine.argList + optionAt + 1),
                static_cast<U32>(gComLine.currentArg - optionAt - 1));
}

// One option of the line: look it up, create its command, read its parameters.
BOOLEAN ReadOneOption() {
  const U16 optionAt = static_cast<U16>(gComLine.currentArg - 1);
  CHAR option[MAX_ARG_STRING_SIZE];
  MemCopy(gComLine.stringBuffer, option, MAX_ARG_STRING_SIZE);
  const U32 opcode = LookupOpcode(option);
  if (opcode == OP_CODE_INVALID) {
    PrintOutput("\tERROR:  Invalid command %s\n\n", option);
    ShowNow();
    return FALSE;
  }
  const U8 created = CreateCommand(opcode);
  if (created != VANTIX_CRT_COMMAND_SUCCESS) {
    ReportCreateFailure(created, option);
    return FALSE;
  }
  if (!ParseComArgs(ArgClassOf(opcode))) {
    ReportSyntaxError(opcode);
    return FALSE;
  }
  KeepOptionText(optionAt);
  return TRUE;
}

BOOLEAN ReadFileParam(U32 kind, U32 paramNum, const CHAR* arg) {
  CHAR mode[4] = {'r', '\0', '\0', '\0'};
  if ((kind & PARAM_FILE_WRITE) != 0) mode[0] = 'w';
  if ((kind & PARAM_FILE_BINARY) != 0) mode[1] = 'b';
  switch (paramNum) {
    case 1:
      return SetFileOne(arg, mode);
    case 2:
      return SetFileTwo(arg, mode);
    case 3:
      return SetFileThree(arg, mode);
    default:
      return FALSE;
  }
}

BOOLEAN ReadIntParam(U32 kind, U32 paramNum, const CHAR* arg) {
  const U8 base = (kind & PARAM_INT_DECIMAL) != 0 ? BASE_DEC : BASE_HEX;
  switch (paramNum) {
    case 1:
      return SetIntOne(arg, base);
    case 2:
      return SetIntTwo(arg, base);
    case 3:
      return SetIntThree(arg, base);
    default:
      return FALSE;
  }
}

}  // namespace

VOID ComLineReset(VOID) {
  gComLine = COMLINE_STATE{};
}

VOID ComLineSetArgs(U16 argc, CHAR** argv) {
  gComLine.argNum = argv != nullptr ? argc : 0;
  gComLine.currentArg = 1;
  gComLine.argList = argv;
  gComLine.stringBuffer[0] = '\0';
  gComLine.argTooLong = FALSE;
}

const CHAR* ComLineStringBuffer(VOID) {
  return gComLine.stringBuffer;
}

BOOLEAN GetNextArgs(VOID) {
  if (gComLine.currentArg >= gComLine.argNum) return FALSE;
  const CHAR* arg = gComLine.argList[gComLine.currentArg];
  if (arg == nullptr) return FALSE;
  const U16 position = gComLine.currentArg;
  gComLine.currentArg++;
  // An argument that does not fit stringBuffer is refused, never cut: a cut file name or number
  // would silently name something else.
  U32 length = 0;
  while (arg[length] != '\0' && length < MAX_ARG_STRING_SIZE) length++;
  if (length > MAX_ARG_STRING_SIZE - 1) {
    gComLine.argTooLong = TRUE;
    PrintOutput("\tERROR: Argument %u is longer than %d characters.\n",
                static_cast<unsigned>(position), MAX_ARG_STRING_SIZE - 1);
    ShowNow();
    return FALSE;
  }
  MemCopy(arg, gComLine.stringBuffer, length + 1);
  return TRUE;
}

U32 LookupOpcode(const CHAR* arg) {
  if (arg == nullptr) return OP_CODE_INVALID;
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    if (StrCompare(row.opString, arg)) return row.opcode;
  }
  return OP_CODE_INVALID;
}

BOOLEAN ParseArg(U32 argInfo, U32 paramNum) {
  const U32 type = argInfo & PARAM_TYPE_MASK;
  if (type != PARAM_TYPE_INT && type != PARAM_TYPE_FILE && type != PARAM_TYPE_STRING) return FALSE;
  if (!GetNextArgs()) {
    // An over-long argument has been reported already; otherwise the line simply ran out.
    if (!gComLine.argTooLong) {
      PrintOutput("\tERROR: Insufficient arguments specified\n");
      ShowNow();
    }
    return FALSE;
  }
  const CHAR* arg = gComLine.stringBuffer;
  if (type == PARAM_TYPE_FILE) return ReadFileParam(argInfo, paramNum, arg);
  if (type == PARAM_TYPE_INT) return ReadIntParam(argInfo, paramNum, arg);
  return SetString(arg);
}

BOOLEAN ParseComArgs(U32 argInfo) {
  const U32 count = argInfo & PARAM_NUM_MASK;
  for (U32 i = 1; i <= count; i++) {
    // Only seven kind nibbles exist in the word; a parameter beyond them cannot be described.
    if (i > 7) return FALSE;
    if (!ParseArg((argInfo >> (4 * i)) & 0xF, i)) return FALSE;
  }
  return TRUE;
}

BOOLEAN OptionsAskForReport(U16 argc, CHAR* const* argv) {
  // Walks the options as the reader will, stepping over each known option's parameters, so that
  // a parameter spelled "-json" (a log named so, say) does not count.
  for (U16 i = 1; argv != nullptr && i < argc; i++) {
    if (argv[i] == nullptr) break;
    const U32 opcode = LookupOpcode(argv[i]);
    if (opcode == OP_CODE_JSON_REPORT) return TRUE;
    if (opcode != OP_CODE_INVALID) i = static_cast<U16>(i + (ArgClassOf(opcode) & PARAM_NUM_MASK));
  }
  return FALSE;
}

BOOLEAN CommandLineEntry(U16 argc, CHAR** argv) {
  ComLineSetArgs(argc, argv);
  PalSetCommandLine(gComLine.argNum, argv);
  while (GetNextArgs()) {
    if (!ReadOneOption()) {
      ExitingProgram();
      return FALSE;
    }
  }
  if (gComLine.argTooLong) {
    ExitingProgram();
    return FALSE;
  }
  return ExecuteCommand() ? TRUE : FALSE;
}
