// SPDX-License-Identifier: Apache-2.0
// Help display and its paging, the usage text of one option, the operator's line input, and the
// operations that change how the tool talks: "-s", "-debug", "-l", plus the version listing "-ver".
#pragma once

#include "cmdparams.h"
#include "types.h"

// Lines on one screenful of the help display.
#define SCREEN_HEIGHT 22

// Usage text of the first help row with this opcode; "" when none has it.
const CHAR* GetHelpString(U32 opCode);
// Counts LinesToPrint against the screen; prompts when they would overflow it. FALSE: the operator
// quit.
BOOLEAN HandleLinesPrintedAndCheckForUserQuit(U8 LinesToPrint);
// "Press ENTER" prompt; FALSE when the operator answers 'q' or 'Q'.
BOOLEAN ContinuePrompt(VOID);
// The operator's line input (GetInputString, MAX_INPUT_STRING) is declared in cmdparams.h, where
// the operations reach it.
