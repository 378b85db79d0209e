// SPDX-License-Identifier: Apache-2.0
// Console output of the platform layer: one print buffer, the routing of each text by its output
// type and the output mode, the optional log file that copies every shown text, console input.
// Texts are shown by ShowText (format, then route by type); a text formatted by PrintOutput is
// routed by SignalOutput or shown or dropped by PrintBuffer.
#pragma once

#include "types.h"

// Output types given with each text (and the output modes, which use the same values).
#define OUTPUT_NORMAL 0x00
#define OUTPUT_ERROR 0x01
#define OUTPUT_SILENT 0x02
#define OUTPUT_VERBOSE 0x03
#define OUTPUT_DEBUG 0x04
#define OUTPUT_LOG 0x05

// Size of the print buffer; a formatted text holds at most MAX_PRINT_BUFFER - 1 characters.
#define MAX_PRINT_BUFFER 512
// Size of the log file name buffer; a name holds at most MAX_LOG_FILE_NAME - 1 characters.
#define MAX_LOG_FILE_NAME 256

// Formats into the print buffer, replacing its text. A text longer than the buffer is cut and
// ends in "..." (followed by the line end the full text had), so no text runs into the next.
VOID PrintOutput(const CHAR* format, ...) FERROX_PRINTF(1, 2);
// Formats a text and routes it by its output type: PrintOutput, then SignalOutput(type, 0). The
// one way the tool's modules show a text.
VOID ShowText(U8 type, const CHAR* format, ...) FERROX_PRINTF(2, 3);
// Formats into a caller's buffer of bufferSize bytes (always NUL-terminated; cut when longer).
// Does nothing when buffer is null or bufferSize is 0.
VOID PalPrintToBuffer(CHAR* buffer, U32 bufferSize, const CHAR* fmt, ...) FERROX_PRINTF(3, 4);
// DoPrint TRUE and a non-empty buffer: the text goes to standard output, which is flushed at once
// (a pipe or a file sees each text when it is shown), and, when logging is on, is appended to the
// log. Otherwise the buffer is emptied.
VOID PrintBuffer(BOOLEAN DoPrint);
// Routes the print buffer by the text's output type and the manager's output mode.
// errorCode is not used.
VOID SignalOutput(U8 flags, U16 errorCode);
// The output mode in force ("-s", "-debug"); supplied by the command manager, which owns the
// modes. The routing above is the one reader.
U8 GetOutputFlags(VOID);
// The routing rule alone: TRUE when a text of this type is shown in this output mode.
BOOLEAN OutputIsShown(U8 type, U8 mode);

// Starts the log file: creates or empties fname, writes the command line of the run as its first
// line and turns logging on. FALSE when the file cannot be created or the name is longer than
// MAX_LOG_FILE_NAME - 1 characters (that refusal is printed, naming the limit).
BOOLEAN EnableLogging(const CHAR* fname);
// TRUE once EnableLogging has succeeded in this run.
BOOLEAN PalLoggingEnabled(VOID);
// The argument list written as the first line of the log (entries 0 .. argNum - 1). Set by the
// command-line reader before any command runs; the list must outlive the run.
VOID PalSetCommandLine(U16 argNum, CHAR** argList);

// Next character of standard input; EOF (as a CHAR) at the end of input. Standard output is
// flushed first, so a prompt without a line end is seen before the tool waits.
CHAR GetChar(VOID);
// TRUE once GetChar has met the end of standard input (a byte 0xFF reads like EOF as a CHAR; this
// tells the two apart, so that no reader waits for a line end that can never come).
BOOLEAN PalInputEnded(VOID);
// Clears the terminal by writing its clear sequence, only when standard output is a terminal.
VOID ClearScreen(VOID);
