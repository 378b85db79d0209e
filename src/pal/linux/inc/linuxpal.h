// SPDX-License-Identifier: Apache-2.0
// Linux implementation details of the platform services: the file table and the calls that
// start and end the platform layer. The interface proper is palprint.h and palmemio.h.
#pragma once

#include <cstdio>

#include "palmemio.h"
#include "palprint.h"
#include "types.h"

#define MAX_OPEN_FILES 64

// One slot of the file table: the handle callers know it by and its open stream (null: free).
typedef struct {
  U32 Handle;
  FILE* FilePtr;
} PAL_FILE_HANDLE;

// Numbers the 64 file slots (slot i gets handle i + 1), closes and frees every slot, turns
// logging off and empties the print buffer. Called first by PalInit; also the reset for tests.
VOID PalInitFiles(VOID);
// The slot whose Handle equals handle, searched from slot 0; null when no slot has it.
PAL_FILE_HANDLE* getFileHandle(U32 handle);
// The stream the shown texts go to (standard output unless a test points it elsewhere); the
// report is written there too.
FILE* PalOutStream(VOID);
