// SPDX-License-Identifier: Apache-2.0
// Choice of the argument source: the process arguments, or the strings of a command file named
// by a single argument "@file", which then take the place of the arguments. Holds the command
// file's tokenizer (strings separated by blanks and line ends) and its bounded string table.
#include "userintf.h"

#include "comline.h"
#include "intrfc_testing.h"
#include "manager.h"
#include "palmemio.h"
#include "palprint.h"
#include "strops.h"

namespace {

// Command-file state of the run, in one place (UserIntfReset brings it back).
struct USERINTF_STATE {
  CHAR* commandData;  // read position in the command file's text
  CHAR NextString[COMMAND_FILE_STR_SIZE];
  CHAR parseList[COMMAND_FILE_STR_CNT_MAX][COMMAND_FILE_STR_SIZE];
  U16 argCount;
  CHAR* listArg[COMMAND_FILE_STR_CNT_MAX];
  BOOLEAN stringTooLong;  // the last GetNextCommString met a string longer than NextString holds
};

USERINTF_STATE gUi;

VOID ShowNow() {
  PrintBuffer(TRUE);
}

BOOLEAN IsSeparator(CHAR c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == COMMAND_FILE_COMM_CHAR;
}

BOOLEAN EndsString(CHAR c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\0';
}

// Cuts every string of the text into parseList rows 1 .. ; FALSE (reported) when the file
// holds more strings than the table has rows or a string longer than a row holds.
BOOLEAN CutStrings(const CHAR* fname) {
  U16 n = 1;
  while (GetNextCommString()) {
    if (n >= COMMAND_FILE_STR_CNT_MAX) {
      PrintOutput("ERROR: Command file %s holds more than %d strings\n", fname,
                  COMMAND_FILE_STR_CNT_MAX - 1);
      ShowNow();
      return FALSE;
    }
    MemCopy(gUi.NextString, gUi.parseList[n], stringLength(gUi.NextString));
    n++;
  }
  if (gUi.stringTooLong) {
    PrintOutput("ERROR: Command file %s holds a string longer than %d characters\n", fname,
                COMMAND_FILE_STR_SIZE - 1);
    ShowNow();
    return FALSE;
  }
  gUi.argCount = n;
  return TRUE;
}

// The single argument "@name": read the command file and run the options it holds.
BOOLEAN RunCommandFile(const CHAR* progName, const CHAR* name) {
  if (stringLength(name) > COMMAND_FILE_NAME_SIZE) {
    PrintOutput("ERROR: Command file name is longer than %d characters\n",
                COMMAND_FILE_NAME_SIZE - 1);
    ShowNow();
    return FALSE;
  }
  if (!ParseCommArg(name)) return FALSE;
  // Entry 0 is never read as an option; it holds the program's name, so that the log's first
  // line names the program as it does for a plain command line.
  gUi.listArg[0] = const_cast<CHAR*>(progName);
  for (U16 i = 1; i < gUi.argCount; i++) gUi.listArg[i] = gUi.parseList[i];
  return CommandLineEntry(gUi.argCount, gUi.listArg);
}

BOOLEAN ChooseSource(U16 argc, CHAR** argv) {
  if (argc > 2) return CommandLineEntry(argc, argv);
  if (argc < 2) return FALSE;
  // Any single argument that begins with "-o": advanced mode with nothing to do. (Two characters
  // compared one by one, so that a one-character argument is never read past its end.)
  if (argv[1][0] == '-' && argv[1][1] == 'o') return FALSE;
  if (argv[1][0] == COMMAND_FILE_CHAR) return RunCommandFile(argv[0], argv[1] + 1);
  return CommandLineEntry(2, argv);
}

// The strings of the command file name, without a word shown: FALSE when it cannot be read. The
// run reads the file again, and reports any fault of it, once the platform has started.
BOOLEAN QuietlyCutCommandFile(const CHAR* name) {
  if (stringLength(name) > COMMAND_FILE_NAME_SIZE) return FALSE;
  U32 size = 0;
  const U32 handle = FileOpen(name, "r", &size);
  if (handle == INVALID_FILE) return FALSE;
  CHAR* text = size < 0xFFFFFFFFu ? static_cast<CHAR*>(MemAlloc(size + 1)) : nullptr;
  const BOOLEAN read =
      text != nullptr && FileRead(handle, size, reinterpret_cast<U8*>(text)) == FILE_SUCCESS;
  FileClose(handle);
  if (!read) {
    MemFree(text);
    return FALSE;
  }
  text[size] = '\0';
  UserIntfSetCommandData(text);
  U16 n = 1;
  while (n < COMMAND_FILE_STR_CNT_MAX && GetNextCommString()) {
    MemCopy(gUi.NextString, gUi.parseList[n], stringLength(gUi.NextString));
    gUi.listArg[n] = gUi.parseList[n];
    n++;
  }
  gUi.argCount = n;
  gUi.commandData = nullptr;
  MemFree(text);
  return TRUE;
}

}  // namespace

BOOLEAN ArgumentSourceAsksForReport(U16 argc, CHAR** argv) {
  if (argc == 2 && argv != nullptr && argv[1] != nullptr && argv[1][0] == COMMAND_FILE_CHAR) {
    BOOLEAN asks = FALSE;
    if (QuietlyCutCommandFile(argv[1] + 1)) asks = OptionsAskForReport(gUi.argCount, gUi.listArg);
    // The command file is read for the run later on: leave nothing of this look behind.
    UserIntfReset();
    return asks;
  }
  return OptionsAskForReport(argc, argv);
}

VOID UserIntfReset(VOID) {
  gUi = USERINTF_STATE{};
}

VOID UserIntfSetCommandData(CHAR* text) {
  gUi.commandData = text;
  gUi.stringTooLong = FALSE;
}

const CHAR* UserIntfNextString(VOID) {
  return gUi.NextString;
}

U16 UserIntfArgCount(VOID) {
  return gUi.argCount;
}

const CHAR* UserIntfParseListEntry(U16 row) {
  return row < COMMAND_FILE_STR_CNT_MAX ? gUi.parseList[row] : nullptr;
}

VOID ClearWhiteSpace(VOID) {
  while (gUi.commandData != nullptr && IsSeparator(*gUi.commandData)) gUi.commandData++;
}

BOOLEAN GetNextCommString(VOID) {
  gUi.NextString[0] = '\0';
  if (gUi.commandData == nullptr || *gUi.commandData == '\0') return FALSE;
  ClearWhiteSpace();
  U32 n = 0;
  while (!EndsString(*gUi.commandData)) {
    if (n == COMMAND_FILE_STR_SIZE - 1) {
      // Longer than a row holds: stop here; the caller refuses the file.
      gUi.NextString[n] = '\0';
      gUi.stringTooLong = TRUE;
      return FALSE;
    }
    gUi.NextString[n++] = *gUi.commandData++;
  }
  gUi.NextString[n] = '\0';
  if (*gUi.commandData != '\0') gUi.commandData++;  // the blank or line end that ended it
  return n > 0 ? TRUE : FALSE;
}

BOOLEAN ParseCommArg(const CHAR* fname) {
  U32 size = 0;
  const U32 handle = FileOpen(fname, "r", &size);
  if (handle == INVALID_FILE) {
    PrintOutput("ERROR: Could not open file %s\n", fname);
    ShowNow();
    return FALSE;
  }
  CHAR* text = size < 0xFFFFFFFFu ? static_cast<CHAR*>(MemAlloc(size + 1)) : nullptr;
  if (text == nullptr) {
    FileClose(handle);
    return FALSE;
  }
  const U8 read = FileRead(handle, size, reinterpret_cast<U8*>(text));
  // The command file is read whole now; its slot is not needed afterwards.
  FileClose(handle);
  if (read != FILE_SUCCESS) {
    PrintOutput("ERROR: Could not read file %s\n", fname);
    ShowNow();
    MemFree(text);
    return FALSE;
  }
  text[size] = '\0';
  UserIntfSetCommandData(text);
  const BOOLEAN ok = CutStrings(fname);
  gUi.commandData = nullptr;
  MemFree(text);
  return ok;
}

BOOLEAN UserInterfaceEntry(U16 argc, CHAR** argv, BOOLEAN wasInit, BOOLEAN adapFound) {
  InitManager();
  BOOLEAN result = FALSE;
  if (!wasInit) {
    PrintOutput("\tERROR: Failed to initialize PAL.  Exiting Program.\n");
    ShowNow();
  } else if (!adapFound) {
    PrintOutput("\tNo Vantix SAS adapters found! Limited Command Set Available!\n");
    ShowNow();
    SetNoAdap(TRUE);
    // The arguments are used as they stand: no command file in this mode.
    result = CommandLineEntry(argc, argv);
  } else {
    result = ChooseSource(argc, argv);
  }
  // Tracked memory (the adapter entries among it) is released on every path, the failed platform
  // start and the no-adapter run included.
  CleanMemory();
  return result;
}
