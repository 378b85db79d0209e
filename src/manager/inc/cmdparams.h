// What an operation may ask the command manager about the command it is running: the files and
// values given with it, and whether the run is a flash-all run. Operations include this header,
// never manager.h, so that the one upward edge from the operations to the manager stays this narrow.
#pragma once

#include "types.h"

// The current command's files: handles, sizes and contents (FALSE or 0 when it has none).
BOOLEAN GetFileOne(U32* file);
BOOLEAN GetFileTwo(U32* file);
BOOLEAN GetFileThree(U32* file);
U32 GetFileSize(U32 fileHandle);
U8 GetFileBuf(U32 fileHandle, U8* fileBuf);

// The current command's string and its integers (each given as a high and a low word).
BOOLEAN GetString(CHAR** strVal);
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
