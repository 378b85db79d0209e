// What the tests and benchmarks may reach inside the Linux platform services: the streams behind
// console input and the shown texts. The tool itself never calls these.
#pragma once

#include <cstdio>

#include "types.h"

// Streams behind GetChar and the shown texts: standard input and output unless a test points them
// elsewhere (null: back to stdin/stdout). PalInitFiles puts both back.
VOID PalSetInput(FILE* stream);
VOID PalSetOutput(FILE* stream);
