// SPDX-License-Identifier: Apache-2.0
// The help display that pages through the options' usage texts ("-h"), the usage text shown after
// a syntax error and the operator's line input. The texts and their display order are rows of
// options.def (helpStrings and displayNodes, optiondef.h).
#include "help.h"

#include <cstdio>

#include "manager.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "optiondef.h"
#include "palprint.h"
#include "palreport.h"
#include "resint.h"

#define EMPTY_STRING ""

// Lines counted on the screen since the last prompt; kept for the whole run.
static U8 LinesPrinted = 0;

U8 GetLinesPrinted(VOID) {
  return LinesPrinted;
}
VOID ResetHelpState(VOID) {
  LinesPrinted = 0;
}

const CHAR* GetHelpString(U32 opCode) {
  for (const HELP_DISPLAY_NODE& row : displayNodes) {
    if (row.helpStringIndex == END_OF_HELP) break;
    if (row.opcode == opCode) return helpStrings[row.helpStringIndex];
  }
  return EMPTY_STRING;
}

BOOLEAN ContinuePrompt(VOID) {
  ShowText(OUTPUT_SILENT, "\nPress ENTER To Continue. Q to quit... ");
  const CHAR answer = GetChar();
  if (answer == 'Q' || answer == 'q') return FALSE;
  ClearScreen();
  return TRUE;
}

// The prompt comes before the text that would overflow the screen; that text starts the new count.
BOOLEAN HandleLinesPrintedAndCheckForUserQuit(U8 LinesToPrint) {
  // Nobody reads the report page by page.
  if (ReportMode()) return TRUE;
  const unsigned sum = static_cast<unsigned>(LinesPrinted) + LinesToPrint;
  if (sum <= SCREEN_HEIGHT) {
    LinesPrinted = static_cast<U8>(sum);
    return TRUE;
  }
  LinesPrinted = LinesToPrint;
  return ContinuePrompt();
}

BOOLEAN DisplayHelp(U32 pciChip, U16* status, U32* logInfo) {
  (void)pciChip;
  ClearScreen();
  for (const HELP_DISPLAY_NODE& row : displayNodes) {
    if (row.opcode == OP_CODE_INVALID) break;
    if (row.isAdvanced && !IsAdvancedMode()) continue;
    if (!HandleLinesPrintedAndCheckForUserQuit(row.numLines)) break;
    ShowText(OUTPUT_SILENT, "%s", helpStrings[row.helpStringIndex]);
  }
  *status = 0;
  *logInfo = 0;
  return TRUE;
}

// The end of input ends the line like a line end, so no prompt waits for ever; characters beyond
// the buffer are read and dropped, so the rest of a long line cannot answer the next prompt.
VOID GetInputString(CHAR* buffer) {
  U32 length = 0;
  for (;;) {
    const CHAR c = GetChar();
    if (c == '\n' || c == '\r') break;
    if (c == static_cast<CHAR>(EOF) && PalInputEnded()) break;  // a byte 0xFF is kept
    if (length < MAX_INPUT_STRING - 1) buffer[length++] = c;
  }
  buffer[length] = '\0';
}
