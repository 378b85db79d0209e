// SPDX-License-Identifier: Apache-2.0
// What the tests and benchmarks may reach inside the Linux platform services: the streams behind
// console input and the shown texts, a memory shortage made to order (so that the lines an
// operation prints when memory runs out can be seen), and the wait for the host's adapters. The
// tool itself never calls these.
#pragma once

#include <cstdio>

#include "types.h"

// Streams behind GetChar and the shown texts: standard input and output unless a test points them
// elsewhere (null: back to stdin/stdout). PalInitFiles puts both back.
VOID PalSetInput(FILE* stream);
VOID PalSetOutput(FILE* stream);

// The next allocsBefore MemAlloc calls succeed and the one after them answers null; the calls
// after that succeed again. PalInitFiles (and so PalInit and every test reset) disarms it.
VOID PalFailOneMemAlloc(U32 allocsBefore);

// How long PalLockAdapters waits for another process, in milliseconds: PAL_LOCK_WAIT_SECONDS
// until a test changes it, and the test puts it back (PalInit leaves it alone).
VOID PalSetLockWait(U32 milliseconds);
