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
// The string as it was given, not cut to MAX_STR_SIZE - 1 like GetString's (FALSE when there is
// none): the log name is used whole.
BOOLEAN GetWholeString(CHAR** strVal);
BOOLEAN GetIntOneHigh(U32* val);
BOOLEAN GetIntOneLow(U32* val);
BOOLEAN GetIntTwoHigh(U32* val);
BOOLEAN GetIntTwoLow(U32* val);
BOOLEAN GetIntThreeHigh(U32* val);
BOOLEAN GetIntThreeLow(U32* val);

// TRUE while "-fwall" or "-biosall" runs (the commands of the lower classes are dropped then).
BOOLEAN IsFlashAllMode(VOID);
