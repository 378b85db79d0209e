// Help display and its paging, the usage text of one option, the operator's line input, and the
// operations that change how the tool talks: "-s", "-debug", "-l", plus the version listing "-ver".
#pragma once

#include "types.h"

// Lines on one screenful of the help display.
#define SCREEN_HEIGHT 22
// One line typed by the operator holds at most MAX_INPUT_STRING - 1 characters.
#define MAX_INPUT_STRING 256

// Usage text of the first help row with this opcode; "" when none has it.
const CHAR* GetHelpString(U32 opCode);
// Counts LinesToPrint against the screen; prompts when they would overflow it. FALSE: the operator
// quit.
BOOLEAN HandleLinesPrintedAndCheckForUserQuit(U8 LinesToPrint);
// "Press ENTER" prompt; FALSE when the operator answers 'q' or 'Q'.
BOOLEAN ContinuePrompt(VOID);
// Reads one line into buffer, which must hold MAX_INPUT_STRING bytes. The line end is not stored;
// a longer line is cut to MAX_INPUT_STRING - 1 characters (the rest of it is read and dropped);
// the end of input ends the line, so at the end of input the answer is "".
VOID GetInputString(CHAR* buffer);
