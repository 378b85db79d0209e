// SPDX-License-Identifier: Apache-2.0
// What the tests and fuzz targets may reach inside the argument source and the command-line
// reader: the tokenizer pointed at a text and what it cut out, the argument list to read, and the
// return of both to their start state. The tool itself never calls these.
#pragma once

#include "types.h"

// Point the command file's tokenizer at a text, read what it cut out.
VOID UserIntfSetCommandData(CHAR* text);
const CHAR* UserIntfNextString(VOID);
U16 UserIntfArgCount(VOID);
const CHAR* UserIntfParseListEntry(U16 row);
// Back to the start state (no text, empty lists).
VOID UserIntfReset(VOID);

// The argument last taken by GetNextArgs.
const CHAR* ComLineStringBuffer(VOID);
// Sets the argument list to read (argNum entries, reading starts at entry 1), as
// CommandLineEntry does before its walk.
VOID ComLineSetArgs(U16 argc, CHAR** argv);
// Back to the start state (no argument list, empty stringBuffer).
VOID ComLineReset(VOID);
