// Command-line reading: the option table and the walk over the argument list. Each option becomes
// a command of the command manager, whose parameters are read into it at once; only when every
// option was accepted does the command list run. Messages here go straight to the console.
#include "comline.h"

#include <iterator>

#include "help.h"
#include "intrfc_testing.h"
#include "manager.h"
#include "palmemio.h"
#include "palprint.h"

// The options in the order the tool has always listed them, then the closing row.
const STRING_OPCODE_MAP OpCodeStrMap[] = {
    {OP_CODE_ADVANCED_OPS, PARAM_NONE, "-o"},
    {OP_CODE_LOGGING_BUILD, PARAM_ONE_STRING, "-l"},
    {OP_CODE_FW_FLASH, PARAM_ONE_FILE_R_B, "-f"},
    {OP_CODE_SET_SBR, PARAM_NONE, "-sbr"},
    {OP_CODE_FORCE_MODE, PARAM_NONE, "-force"},
    {OP_CODE_BIOS_FLASH, PARAM_ONE_FILE_R_B, "-b"},
    {OP_CODE_CHOOSE_ADAP_NUM, PARAM_ONE_INT, "-c"},
    {OP_CODE_CHOOSE_ADAP_PCI_INFO, PARAM_ONE_STRING, "-cpci"},
    {OP_CODE_CHECK_SSID, PARAM_ONE_STRING, "-testssid"},
    {OP_CODE_SILENT_OUTPUT, PARAM_NONE, "-s"},
    {OP_CODE_DEBUG_OUTPUT, PARAM_NONE, "-debug"},
    {OP_CODE_FW_FLASH_ALL, PARAM_ONE_FILE_R_B, "-fwall"},
    {OP_CODE_BIOS_FLASH_ALL, PARAM_ONE_FILE_R_B, "-biosall"},
    {OP_CODE_VPD_PROG, PARAM_ONE_FILE_R_A, "-vpd"},
    {OP_CODE_SHOW_VPD, PARAM_NONE, "-showvpd"},
    {OP_CODE_ETH_PROG, PARAM_ONE_FILE_R_A, "-eth"},
    {OP_CODE_SHOW_ETH, PARAM_NONE, "-showeth"},
    {OP_CODE_SAS_ADDR_PROG, PARAM_ONE_STRING, "-sasadd"},
    {OP_CODE_DEVICE_NAME_PROG, PARAM_NONE, "-devicename"},
    {OP_CODE_SCAN_FOR_CHAR, PARAM_ONE_STRING, "-scanchar"},
    {OP_CODE_SAS_ADDR_HI_PROG, PARAM_ONE_STRING, "-sasaddhi"},
    {OP_CODE_ASSEM_PROG, PARAM_ONE_STRING, "-assem"},
    {OP_CODE_TRACER_PROG, PARAM_ONE_STRING, "-tracer"},
    {OP_CODE_ERASE_FLASH, PARAM_ONE_INT_DEC, "-e"},
    {OP_CODE_DISPLAY_HELP, PARAM_NONE, "-?"},
    {OP_CODE_DISPLAY_HELP, PARAM_NONE, "-h"},
    {OP_CODE_DISPLAY_HELP, PARAM_NONE, "-help"},
    {OP_CODE_LIST_CONTROLLER, PARAM_NONE, "-list"},
    {OP_CODE_LIST_ALL_CNTRLS, PARAM_NONE, "-listall"},
    {OP_CODE_LIST_FULL, PARAM_NONE, "-listfull"},
    {OP_CODE_LIST_SAS_ADDR, PARAM_NONE, "-listsasadd"},
    {OP_CODE_FERROX_VER, PARAM_NONE, "-ver"},
    {OP_CODE_UPLOAD_FW, PARAM_ONE_FILE_W_B, "-ufirmware"},
    {OP_CODE_UPLOAD_MPB, PARAM_ONE_FILE_W_B, "-umpb"},
    {OP_CODE_UPLOAD_BIOS, PARAM_ONE_FILE_W_B, "-ubios"},
    {OP_CODE_UPLOAD_NVDATA, PARAM_ONE_FILE_W_B, "-unvdata"},
    {OP_CODE_UPLOAD_FW_BACKUP, PARAM_ONE_FILE_W_B, "-ufwbackup"},
    {OP_CODE_UPLOAD_FLASH, PARAM_ONE_FILE_W_B, "-uflash"},
    {OP_CODE_RESET, PARAM_NONE, "-reset"},
    {OP_CODE_RESET_ALL, PARAM_NONE, "-resetall"},
    {OP_CODE_TEST_FIRMWARE, PARAM_ONE_STRING, "-testfw"},
    {OP_CODE_TEST_BIOS, PARAM_ONE_STRING, "-testbios"},
    {OP_CODE_TEST_LINK_STATE, PARAM_TWO_INT, "-testls"},
    {OP_CODE_TEST_LINK_STATE_ALL, PARAM_NONE, "-testlsall"},
    {OP_CODE_TEST_PRODUCTID, PARAM_ONE_INT, "-testprodid"},
    {OP_CODE_TEST_NVRAM, PARAM_ONE_INT, "-testnvram"},
    {OP_CODE_DOWNLOAD_COMPLETE_FLASH, PARAM_TWO_FILE_R_B, "-dflash"},
    {OP_CODE_SAS_ADDR_METHOD, PARAM_ONE_STRING, "-method"},
    {OP_CODE_NO_RESET, PARAM_NONE, "-noreset"},
    {OP_CODE_JSON_REPORT, PARAM_NONE, "-json"},
    {OP_CODE_DRY_RUN, PARAM_NONE, "-dryrun"},
    {OP_CODE_INVALID, PARAM_NONE, "INVALID"},
};
static_assert(std::size(OpCodeStrMap) == OP_CODE_STR_MAP_ROWS, "option table: row count");

namespace {

// Parser state of the run, in one place (ComLineReset brings it back).
struct ComLineState {
  U16 argNum;
  U16 currentArg;
  CHAR** argList;
  CHAR stringBuffer[MAX_ARG_STRING_SIZE];
  BOOLEAN argTooLong;  // the last GetNextArgs refused an argument that does not fit stringBuffer
};

ComLineState gComLine;

// Messages of start-up and parsing are shown whatever output mode is set later.
VOID ShowNow() {
  PrintBuffer(TRUE);
}

VOID ExitingProgram() {
  PrintOutput("\tExiting Program.\n");
  ShowNow();
}

// The reason given for each refusal of CreateCommand; any other code has no reason line.
struct CreateFailureText {
  U8 code;
  const CHAR* reason;
};

const CreateFailureText kCreateFailures[] = {
    {VANTIX_CRT_COMMAND_DUPLICATE, "Duplicate commands are not allowed."},
    {VANTIX_CRT_COMMAND_ONE_ADAP, "Only one adapter choice allowed."},
    {VANTIX_CRT_COMMAND_ONE_FLAG, "Only one output flag choice allowed."},
};

VOID ReportCreateFailure(U8 code, const CHAR* option) {
  const CHAR* reason = nullptr;
  for (const CreateFailureText& row : kCreateFailures) {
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
  gComLine = ComLineState{};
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
