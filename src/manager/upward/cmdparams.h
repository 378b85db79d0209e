// SPDX-License-Identifier: Apache-2.0
// What an operation may ask the command manager about the command it is running: the files and
// values given with it, and whether the run is a flash-all run. Operations include this header,
// never manager.h, so that the one upward edge from the operations to the manager stays this
// narrow.
#pragma once

#include "types.h"

// The current command's files: handles, sizes and contents (FALSE or 0 when it has none).
BOOLEAN GetFileOne(U32* file);
BOOLEAN GetFileTwo(U32* file);
BOOLEAN GetFileThree(U32* file);
U32 GetFileSize(U32 fileHandle);
U8 GetFileBuf(U32 fileHandle, U8* fileBuf);

// The current command's string holds at most MAX_STR_SIZE - 1 characters.
#define MAX_STR_SIZE 50

// The current command's string and its integers (each given as a high and a low word).
BOOLEAN GetString(CHAR** strVal);
// The string as it was given, not cut to MAX_STR_SIZE - 1 like GetString's (FALSE when there is
// none): the log name is used whole.
BOOLEAN GetWholeString(CHAR** strVal);
BOOLEAN GetIntOneHigh(U32* val);
BOOLEAN GetIntOneLow(U32* val);
BOOLEAN GetIntTwoHigh(U32* val);
BOOLEAN GetIntTwoLow(U32* val);
BOOLEAN GetIntThreeHigh(U32* val);
BOOLEAN GetIntThreeLow(U32* val);

// The operator names the current command's first file at a prompt the caller has shown: one line
// is read (the end of input reads as an empty line) and, unless it is exactly "quit", the file is
// opened for binary reading and read in like a file given on the command line; the command
// manager closes it after the command. FALSE for "quit" or a file that cannot be opened (that
// line is printed).
BOOLEAN ReadFileOneFromOperator(VOID);

// TRUE while "-fwall" or "-biosall" runs (the commands of the lower classes are dropped then).
BOOLEAN IsFlashAllMode(VOID);

// The operational check of the selected controller: a ready controller is brought to operational;
// with requestFirmwareImage TRUE a controller without running firmware makes the operator offer a
// firmware file, whose flash is queued and becomes the current command. From then on the getters
// above answer for that flash, so an operation reads its own parameters before calling this.
BOOLEAN EnsureIOCOperational(BOOLEAN requestFirmwareImage);

// One line typed by the operator holds at most MAX_INPUT_STRING - 1 characters.
#define MAX_INPUT_STRING 256
// Reads one line into buffer, which must hold MAX_INPUT_STRING bytes. The line end is not stored;
// a longer line is cut to MAX_INPUT_STRING - 1 characters (the rest of it is read and dropped);
// the end of input ends the line, so at the end of input the answer is "".
VOID GetInputString(CHAR* buffer);
