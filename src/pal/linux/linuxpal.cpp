// SPDX-License-Identifier: Apache-2.0
// Platform services on Linux: the 64-slot file table, the print buffer with its routing and the
// log file, console input, the terminal clear, memory routines and the hexadecimal digit reader.
// Files, the console and allocations of other modules go through here (kivlib2/ keeps its own);
// they call the C library only to copy, fill, compare and measure bytes in their own buffers.
#include "linuxpal.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "KivLib2.h"
#include "linuxpal_testing.h"
#include "pal_testing.h"
#include "palguard.h"
#include "palreport.h"

namespace {

// Process-wide state of the platform services, in one place (PalInitFiles brings it back).
struct PAL_STATE {
  PAL_FILE_HANDLE files[MAX_OPEN_FILES];
  CHAR printBuffer[MAX_PRINT_BUFFER];
  BOOLEAN loggingEnabled;
  CHAR logFileName[MAX_LOG_FILE_NAME];
  U16 argNum;
  CHAR** argList;
  FILE* input;
  FILE* output;
  BOOLEAN inputEnded;
  U32 allocsBeforeFailure;  // MemAlloc calls that succeed before the one made to fail (tests)
  BOOLEAN allocFailureArmed;
  U8 routedType;  // output type of the text being shown (shown without a type: OUTPUT_SILENT)
};

// The file slots are numbered from the start of the process, so that the argument source can be
// read for "-json" before the platform starts (PalInit numbers them again).
PAL_STATE StartState() {
  PAL_STATE state{};
  for (U32 i = 0; i < MAX_OPEN_FILES; i++) state.files[i].Handle = i + 1;
  state.routedType = OUTPUT_SILENT;
  return state;
}

PAL_STATE gPal = StartState();

FILE* OutStream() {
  return gPal.output != nullptr ? gPal.output : stdout;
}
FILE* InStream() {
  return gPal.input != nullptr ? gPal.input : stdin;
}

// The marker that ends a text cut to the print buffer.
const CHAR kCutMark[] = "...";

// Formats into the print buffer. When the text is longer than the buffer, it is cut so that it
// ends in the cut mark followed by the line end the whole text had: a cut text never runs into
// the next one, and the reader sees that something was left out.
VOID FormatIntoPrintBuffer(const CHAR* format, va_list args) FERROX_PRINTF(1, 0);
VOID FormatIntoPrintBuffer(const CHAR* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = vsnprintf(gPal.printBuffer, MAX_PRINT_BUFFER, format, args);
  if (n < 0) {
    gPal.printBuffer[0] = '\0';
  } else if (n >= MAX_PRINT_BUFFER) {
    // Learn the whole text's last character to keep its line end.
    BOOLEAN endsInLine = FALSE;
    CHAR* whole = static_cast<CHAR*>(malloc(static_cast<size_t>(n) + 1));
    if (whole != nullptr) {
      vsnprintf(whole, static_cast<size_t>(n) + 1, format, again);
      endsInLine = (whole[n - 1] == '\n') ? TRUE : FALSE;
      free(whole);
    }
    const size_t keep = MAX_PRINT_BUFFER - 1 - (sizeof(kCutMark) - 1) - (endsInLine ? 1 : 0);
    memcpy(gPal.printBuffer + keep, kCutMark, sizeof(kCutMark) - 1);
    size_t end = keep + sizeof(kCutMark) - 1;
    if (endsInLine) gPal.printBuffer[end++] = '\n';
    gPal.printBuffer[end] = '\0';
  }
  va_end(again);
}

// Appends one shown text to the log; a log that cannot be opened loses that text silently.
VOID AppendToLog(const CHAR* text, size_t length) {
  FILE* log = fopen(gPal.logFileName, "a+");
  if (log == nullptr) return;
  fwrite(text, 1, length, log);
  fclose(log);
}

}  // namespace

// ---- File table -----------------------------------------------------------------------------

VOID PalInitFiles(VOID) {
  for (U32 i = 0; i < MAX_OPEN_FILES; i++) {
    if (gPal.files[i].FilePtr != nullptr) fclose(gPal.files[i].FilePtr);
    gPal.files[i].Handle = i + 1;
    gPal.files[i].FilePtr = nullptr;
  }
  gPal.printBuffer[0] = '\0';
  gPal.loggingEnabled = FALSE;
  gPal.logFileName[0] = '\0';
  gPal.argNum = 0;
  gPal.argList = nullptr;
  gPal.input = nullptr;
  gPal.output = nullptr;
  gPal.inputEnded = FALSE;
  gPal.allocFailureArmed = FALSE;
  gPal.routedType = OUTPUT_SILENT;
}

PAL_FILE_HANDLE* getFileHandle(U32 handle) {
  for (U32 i = 0; i < MAX_OPEN_FILES; i++) {
    if (gPal.files[i].Handle == handle) return &gPal.files[i];
  }
  return nullptr;
}

U32 FileOpen(const CHAR* fileName, const CHAR* mode, U32* size) {
  if (fileName == nullptr || mode == nullptr || size == nullptr) return INVALID_FILE;
  PAL_FILE_HANDLE* slot = nullptr;
  for (U32 i = 0; i < MAX_OPEN_FILES && slot == nullptr; i++) {
    if (gPal.files[i].FilePtr == nullptr) slot = &gPal.files[i];
  }
  if (slot == nullptr) return INVALID_FILE;
  FILE* file = fopen(fileName, mode);
  if (file == nullptr) return INVALID_FILE;
  // A directory opens for reading on Linux but is no file to read or write: refuse it here.
  struct stat info;
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    fclose(file);
    return INVALID_FILE;
  }
  slot->FilePtr = file;
  *size = static_cast<U32>(static_cast<unsigned long long>(info.st_size) & 0xFFFFFFFFull);
  return slot->Handle;
}

U8 FileRead(U32 handle, U32 length, U8* buffer) {
  PAL_FILE_HANDLE* slot = getFileHandle(handle);
  if (slot == nullptr || slot->FilePtr == nullptr) return FILE_INVALID_HANDLE;
  if (length == 0) return FILE_SUCCESS;
  if (buffer == nullptr || fseek(slot->FilePtr, 0, SEEK_SET) != 0) return FILE_INVALID_LENGTH;
  const size_t got = fread(buffer, 1, length, slot->FilePtr);
  return got == length ? FILE_SUCCESS : FILE_INVALID_LENGTH;
}

BOOLEAN FileWrite(U32 handle, U32 length, const U8* buffer) {
  PAL_FILE_HANDLE* slot = getFileHandle(handle);
  if (slot == nullptr || slot->FilePtr == nullptr) return FALSE;
  if (length == 0) return TRUE;
  if (buffer == nullptr) return FALSE;
  const size_t put = fwrite(buffer, 1, length, slot->FilePtr);
  // Flushed at once so that a full disk shows here, not silently at close.
  if (fflush(slot->FilePtr) != 0) return FALSE;
  return put == length ? TRUE : FALSE;
}

BOOLEAN FileEmpty(U32 handle) {
  PAL_FILE_HANDLE* slot = getFileHandle(handle);
  if (slot == nullptr || slot->FilePtr == nullptr) return FALSE;
  // Bytes a failed write left in the stream's buffer would otherwise be written at close.
  __fpurge(slot->FilePtr);
  clearerr(slot->FilePtr);
  if (ftruncate(fileno(slot->FilePtr), 0) != 0) return FALSE;
  rewind(slot->FilePtr);
  return TRUE;
}

VOID FileClose(U32 handle) {
  PAL_FILE_HANDLE* slot = getFileHandle(handle);
  if (slot == nullptr || slot->FilePtr == nullptr) return;
  fclose(slot->FilePtr);
  slot->FilePtr = nullptr;
}

// ---- Print buffer, routing and log -------------------------------------------------------------

VOID PrintOutput(const CHAR* format, ...) {
  if (format == nullptr) {
    gPal.printBuffer[0] = '\0';
    return;
  }
  va_list args;
  va_start(args, format);
  FormatIntoPrintBuffer(format, args);
  va_end(args);
}

VOID ShowText(U8 type, const CHAR* format, ...) {
  va_list args;
  va_start(args, format);
  FormatIntoPrintBuffer(format, args);
  va_end(args);
  SignalOutput(type, 0);
}

VOID PalPrintToBuffer(CHAR* buffer, U32 bufferSize, const CHAR* fmt, ...) {
  if (buffer == nullptr || bufferSize == 0 || fmt == nullptr) return;
  va_list args;
  va_start(args, fmt);
  if (vsnprintf(buffer, bufferSize, fmt, args) < 0) buffer[0] = '\0';
  va_end(args);
}

const CHAR* PalPrintBufferText(VOID) {
  return gPal.printBuffer;
}

VOID PrintBuffer(BOOLEAN DoPrint) {
  // An operation stopped by the dry run winds down unseen.
  if (!DoPrint || gPal.printBuffer[0] == '\0' || PalDryRunStopped()) {
    gPal.printBuffer[0] = '\0';
    return;
  }
  // The text is written as it stands: it is never used as a format a second time. It is flushed at
  // once, as the log receives it at once: with standard output a pipe or a file the C library
  // would hold everything until exit, so a long flash would show nothing while it runs and a run
  // that is killed would leave no console text at all. In the report mode it goes into the report
  // instead of standard output.
  const size_t length = strlen(gPal.printBuffer);
  if (ReportMode()) {
    ReportMessage(gPal.routedType, gPal.printBuffer);
  } else {
    FILE* out = OutStream();
    fwrite(gPal.printBuffer, 1, length, out);
    fflush(out);
  }
  if (gPal.loggingEnabled) AppendToLog(gPal.printBuffer, length);
}

BOOLEAN OutputIsShown(U8 type, U8 mode) {
  if (type == OUTPUT_ERROR || type == OUTPUT_SILENT) return TRUE;
  if (mode == OUTPUT_SILENT) return FALSE;
  if (type == OUTPUT_VERBOSE) return mode == OUTPUT_VERBOSE ? TRUE : FALSE;
  if (type == OUTPUT_DEBUG) return mode == OUTPUT_DEBUG ? TRUE : FALSE;
  return type == OUTPUT_NORMAL ? TRUE : FALSE;
}

VOID SignalOutput(U8 flags, U16 errorCode) {
  (void)errorCode;
  gPal.routedType = flags;
  PrintBuffer(OutputIsShown(flags, GetOutputFlags()));
  gPal.routedType = OUTPUT_SILENT;
}

VOID PalSetCommandLine(U16 argNum, CHAR** argList) {
  gPal.argNum = argList != nullptr ? argNum : 0;
  gPal.argList = argList;
}

BOOLEAN PalLoggingEnabled(VOID) {
  return gPal.loggingEnabled;
}

BOOLEAN EnableLogging(const CHAR* fname) {
  if (fname == nullptr) return FALSE;
  if (strlen(fname) > MAX_LOG_FILE_NAME - 1) {
    ShowText(OUTPUT_ERROR, "\tERROR: Log file name is longer than %d characters.\n",
             MAX_LOG_FILE_NAME - 1);
    return FALSE;
  }
  FILE* log = fopen(fname, "w");
  if (log == nullptr) return FALSE;
  gPal.loggingEnabled = TRUE;
  memcpy(gPal.logFileName, fname, strlen(fname) + 1);
  // First line: the command line of the run, each entry followed by one blank.
  for (U16 i = 0; i < gPal.argNum; i++) {
    if (gPal.argList[i] != nullptr) fputs(gPal.argList[i], log);
    fputc(' ', log);
  }
  fputc('\n', log);
  fclose(log);
  return TRUE;
}

// ---- Console input and terminal ----------------------------------------------------------------

VOID PalSetInput(FILE* stream) {
  gPal.input = stream;
  gPal.inputEnded = FALSE;
}

VOID PalSetOutput(FILE* stream) {
  gPal.output = stream;
}

FILE* PalOutStream(VOID) {
  return OutStream();
}

CHAR GetChar(VOID) {
  // Nobody answers a prompt in the report mode, nor one asked while the dry run stops an
  // operation: every such prompt reads the end of input.
  if (ReportMode() || PalDryRunStopped()) {
    if (PalDryRunStopped()) return static_cast<CHAR>(EOF);
    gPal.inputEnded = TRUE;
    return static_cast<CHAR>(EOF);
  }
  // A prompt ends without a line end: make sure it is on the screen before waiting.
  fflush(OutStream());
  const int c = fgetc(InStream());
  if (c == EOF) gPal.inputEnded = TRUE;
  return static_cast<CHAR>(c);
}

BOOLEAN PalInputEnded(VOID) {
  return gPal.inputEnded || PalDryRunStopped();
}

VOID ClearScreen(VOID) {
  FILE* out = OutStream();
  // Only a terminal is cleared; redirected output (files, pipes, scripts) and the report get
  // nothing.
  if (ReportMode() || isatty(fileno(out)) == 0) return;
  static const CHAR kClear[] = "\033[H\033[2J\033[3J";
  fwrite(kClear, 1, sizeof(kClear) - 1, out);
  fflush(out);
}

// ---- Memory and characters ---------------------------------------------------------------------

VOID* MemAlloc(U32 size) {
  if (gPal.allocFailureArmed) {
    if (gPal.allocsBeforeFailure == 0) {
      gPal.allocFailureArmed = FALSE;
      return nullptr;
    }
    --gPal.allocsBeforeFailure;
  }
  return calloc(size != 0 ? size : 1, 1);
}

VOID PalFailOneMemAlloc(U32 allocsBefore) {
  gPal.allocsBeforeFailure = allocsBefore;
  gPal.allocFailureArmed = TRUE;
}

VOID MemFree(VOID* mem) {
  free(mem);
}

VOID MemCopy(const VOID* src, VOID* dest, U32 size) {
  if (size == 0 || src == nullptr || dest == nullptr) return;
  memmove(dest, src, size);
}

VOID MemSet(VOID* mem, U8 fillChar, U32 size) {
  if (size == 0 || mem == nullptr) return;
  memset(mem, fillChar, size);
}

BOOLEAN MemCompare(const CHAR* first, const CHAR* second, U32 size) {
  if (size == 0) return TRUE;
  if (first == nullptr || second == nullptr) return FALSE;
  return memcmp(first, second, size) == 0 ? TRUE : FALSE;
}

BOOLEAN StrCompare(const CHAR* first, const CHAR* second) {
  if (first == nullptr || second == nullptr) return FALSE;
  return strcmp(first, second) == 0 ? TRUE : FALSE;
}

U8 pal_axtoi(CHAR input) {
  return HexDigitValue(input);
}

U8 CharToInt(CHAR num, U8 base) {
  (void)base;
  return pal_axtoi(num);
}

// ---- End of the run ----------------------------------------------------------------------------

VOID PalExit(VOID) {
  // The library's leak hook (it reports nothing in this build); then everything shown must be
  // out before the process ends.
  KivLib2Debug_CheckMemoryLeaks();
  fflush(OutStream());
  KivLib2UnlockHost();
}
