// SPDX-License-Identifier: Apache-2.0
// Choice of the argument source: the process arguments, or the strings of a command file named
// by a single argument "@file". Also the tokenizer of the command file.
#pragma once

#include "types.h"

#define COMMAND_FILE_CHAR '@'
#define COMMAND_FILE_COMM_CHAR '#'
// Rows of parseList: row 0 is unused, so a command file holds at most 49 strings.
#define COMMAND_FILE_STR_CNT_MAX 50
// Size of NextString and of each parseList row: a string holds at most 255 characters.
#define COMMAND_FILE_STR_SIZE 256
// Size of the command file name buffer: the name after '@' holds at most 255 characters.
#define COMMAND_FILE_NAME_SIZE 256

// Picks the argument source, reads and runs every option; releases tracked memory at the end.
BOOLEAN UserInterfaceEntry(U16 argc, CHAR** argv, BOOLEAN wasInit, BOOLEAN adapFound);
// TRUE when "-json" stands among the options of the argument source: the arguments, or the
// strings of the command file that a single argument "@file" names (read without a word shown).
// Asked before anything is shown, so that the report holds every text of the run.
BOOLEAN ArgumentSourceAsksForReport(U16 argc, CHAR** argv);
// Reads the command file fname into parseList (rows 1 ..); argCount counts the entries.
BOOLEAN ParseCommArg(const CHAR* fname);
// Cuts the next string out of the command file's text into NextString.
BOOLEAN GetNextCommString(VOID);
// Moves the read position over blanks, tabs, line ends and '#'.
VOID ClearWhiteSpace(VOID);
