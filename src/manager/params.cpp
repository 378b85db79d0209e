// SPDX-License-Identifier: Apache-2.0
// Parameters of the current command: the setters that the command-line reader calls for each
// option's files, integers and string, and the accessors through which the operations read them.
#include <cstring>

#include "manager.h"
#include "mgrstate.h"
#include "palmemio.h"
#include "palprint.h"
#include "strops.h"

namespace {

// Pointers into one parameter slot of a COMMAND_NODE, so a write through them changes the node
// itself. They hold no data and are usable only as long as that node exists.
struct FILE_PARAM {
  U32* handle;
  U32* size;
  U8** buf;
};

// Maps 0 and 1 to the first two slots and every other index to the third, so no index is rejected
// here. Callers pass 0 to 2.
FILE_PARAM FileParamOf(COMMAND_NODE* node, int index) {
  switch (index) {
    case 0:
      return {&node->fileOne, &node->fileOneSize, &node->fileOneBuf};
    case 1:
      return {&node->fileTwo, &node->fileTwoSize, &node->fileTwoBuf};
    default:
      return {&node->fileThree, &node->fileThreeSize, &node->fileThreeBuf};
  }
}

// A write-mode file is opened for appending ("w" becomes "a", "wb" "ab"): that creates it when it
// is missing and proves it writable, but leaves an existing file's contents alone until its command
// runs. The name and the real mode are kept for the reopen that empties it then.
BOOLEAN RememberWriteFile(COMMAND_NODE* node, int index, const CHAR* fname, const CHAR* mode) {
  // The node gets its own copy, terminator included (length + 1 bytes), so the later reopen does
  // not depend on the caller's string staying unchanged.
  const size_t length = std::strlen(fname);
  CHAR* name = static_cast<CHAR*>(TrackMem(static_cast<U32>(length + 1)));
  if (name == nullptr) return FALSE;
  std::memcpy(name, fname, length + 1);
  node->writeName[index] = name;
  std::strncpy(node->writeMode[index], mode, sizeof(node->writeMode[index]) - 1);
  return TRUE;
}

// Common path of the three file setters: opens the file and records handle and size in the current
// command, then either keeps the name for a reopen (write mode) or loads the contents (read mode,
// if asked).
BOOLEAN SetFile(int index, const CHAR* fname, const CHAR* mode, BOOLEAN readContents) {
  COMMAND_NODE* const node = gManager.currentCommand;
  if (node == nullptr || fname == nullptr || mode == nullptr) return FALSE;
  const BOOLEAN writeMode = mode[0] == 'w' ? TRUE : FALSE;
  // Zero-filled and given at most three characters, so the mode stays terminated even when a
  // longer one is cut.
  CHAR openMode[4] = {};
  std::strncpy(openMode, mode, sizeof(openMode) - 1);
  if (writeMode) openMode[0] = 'a';

  U32 size = 0;
  const U32 handle = FileOpen(fname, openMode, &size);
  if (handle == INVALID_FILE) {
    PrintOutput("\tERROR: Could not open file: %s:\n", fname);
    PrintBuffer(TRUE);
    return FALSE;
  }
  const FILE_PARAM param = FileParamOf(node, index);
  *param.handle = handle;
  *param.size = writeMode ? 0 : size;  // a write-mode file is empty when its command sees it
  if (writeMode) return RememberWriteFile(node, index, fname, mode);
  // Without contents the slot's buffer pointer is not set here, and GetFileBuf refuses a slot
  // whose buffer is null.
  if (!readContents || mode[0] != 'r') return TRUE;

  U8* buffer = static_cast<U8*>(RequestBuffer(size));
  if (buffer == nullptr) return FALSE;
  // The buffer is attached to the node only after a successful read, so GetFileBuf cannot hand out
  // contents that failed to load.
  if (FileRead(handle, size, buffer) != FILE_SUCCESS) return FALSE;
  *param.buf = buffer;
  return TRUE;
}

// Converts into locals first, so text that is not a number leaves the node's values as they were.
// Any base other than BASE_HEX is read as decimal, which fills only the low half and sets the high
// half to 0.
BOOLEAN SetInt(U32* high, U32* low, const CHAR* intVal, U8 base) {
  if (gManager.currentCommand == nullptr || intVal == nullptr) return FALSE;
  U32 valueLow = 0;
  U32 valueHigh = 0;
  const BOOLEAN ok =
      base == BASE_HEX ? ConvertHex(intVal, &valueLow, &valueHigh) : ConvertDec(intVal, &valueLow);
  if (!ok) {
    PrintOutput("\tERROR: Input string is not a valid integer: %s\n", intVal);
    PrintBuffer(TRUE);
    return FALSE;
  }
  *low = valueLow;
  *high = base == BASE_HEX ? valueHigh : 0;
  return TRUE;
}

// Handles are 1 to 64; 0 is what an unset slot holds and INVALID_FILE a failed open.
BOOLEAN HoldsFile(U32 handle) {
  return handle != INVALID_FILE && handle != 0 ? TRUE : FALSE;
}

BOOLEAN GetFile(int index, U32* file) {
  COMMAND_NODE* const node = gManager.currentCommand;
  if (node == nullptr || file == nullptr) return FALSE;
  const U32 handle = *FileParamOf(node, index).handle;
  if (!HoldsFile(handle)) return FALSE;
  *file = handle;
  return TRUE;
}

// The file parameter (one, two, three, in that order) that holds this handle.
const FILE_PARAM* FindFileParam(U32 fileHandle, FILE_PARAM* out) {
  COMMAND_NODE* const node = gManager.currentCommand;
  // Unset slots hold 0, so without the HoldsFile test a search for handle 0 would match the first
  // unused slot and report its size as a file's.
  if (node == nullptr || !HoldsFile(fileHandle)) return nullptr;
  // Each pass overwrites *out, so after a miss it describes the third slot. Only the returned
  // pointer tells whether a match was found.
  for (int i = 0; i < 3; ++i) {
    *out = FileParamOf(node, i);
    if (*out->handle == fileHandle) return out;
  }
  return nullptr;
}

// The value is read before this function can test the current command, which is why each integer
// getter tests it first.
BOOLEAN GetField(U32 value, U32* out) {
  if (gManager.currentCommand == nullptr || out == nullptr) return FALSE;
  *out = value;
  return TRUE;
}

}  // namespace

BOOLEAN SetFileOne(const CHAR* fname, const CHAR* mode) {
  return SetFile(0, fname, mode, TRUE);
}
BOOLEAN SetFileTwo(const CHAR* fname, const CHAR* mode) {
  return SetFile(1, fname, mode, TRUE);
}
// Unlike files one and two, the third is never loaded into memory: a command gets its handle and
// size, but GetFileBuf fails for it.
BOOLEAN SetFileThree(const CHAR* fname, const CHAR* mode) {
  return SetFile(2, fname, mode, FALSE);
}

// The node is tested before the addresses of its fields are formed; SetInt's own test would come
// too late for that.
BOOLEAN SetIntOne(const CHAR* intVal, U8 base) {
  COMMAND_NODE* n = gManager.currentCommand;
  return n ? SetInt(&n->intOneHigh, &n->intOneLow, intVal, base) : FALSE;
}
BOOLEAN SetIntTwo(const CHAR* intVal, U8 base) {
  COMMAND_NODE* n = gManager.currentCommand;
  return n ? SetInt(&n->intTwoHigh, &n->intTwoLow, intVal, base) : FALSE;
}
BOOLEAN SetIntThree(const CHAR* intVal, U8 base) {
  COMMAND_NODE* n = gManager.currentCommand;
  return n ? SetInt(&n->intThreeHigh, &n->intthreeLow, intVal, base) : FALSE;
}

// Keeps the text twice: stringOne is cut to MAX_STR_SIZE - 1 characters, wholeString holds all of
// it. GetString and GetWholeString return one each.
BOOLEAN SetString(const CHAR* strVal) {
  COMMAND_NODE* const node = gManager.currentCommand;
  if (node == nullptr || strVal == nullptr) return FALSE;
  std::strncpy(node->stringOne, strVal, MAX_STR_SIZE - 1);
  // strncpy writes no terminator when the text fills the whole count, so it is set here.
  node->stringOne[MAX_STR_SIZE - 1] = '\0';
  const size_t length = std::strlen(strVal);
  node->wholeString = static_cast<CHAR*>(TrackMem(static_cast<U32>(length + 1)));
  if (node->wholeString == nullptr) return FALSE;
  std::memcpy(node->wholeString, strVal, length + 1);
  return TRUE;
}

BOOLEAN GetFileOne(U32* file) {
  return GetFile(0, file);
}
BOOLEAN GetFileTwo(U32* file) {
  return GetFile(1, file);
}
BOOLEAN GetFileThree(U32* file) {
  return GetFile(2, file);
}

// Failure comes back through the same value as the size, so callers must compare with
// FILE_INVALID_HANDLE. A file opened for writing reports 0.
U32 GetFileSize(U32 fileHandle) {
  FILE_PARAM param;
  return FindFileParam(fileHandle, &param) ? *param.size : FILE_INVALID_HANDLE;
}

// Copies the contents loaded by SetFile without reading the file again. The caller's buffer must
// hold at least the number of bytes GetFileSize gives, since no length is passed in.
U8 GetFileBuf(U32 fileHandle, U8* fileBuf) {
  FILE_PARAM param;
  if (fileBuf == nullptr || !FindFileParam(fileHandle, &param) || *param.buf == nullptr)
    return FILE_INVALID_HANDLE;
  // MemCopy takes the source first and the destination second, the reverse of memcpy.
  MemCopy(*param.buf, fileBuf, *param.size);
  return FILE_SUCCESS;
}

// Returns a pointer into the node, not a copy, so writing through it changes the command's
// parameter.
BOOLEAN GetString(CHAR** strVal) {
  if (gManager.currentCommand == nullptr || strVal == nullptr) return FALSE;
  *strVal = gManager.currentCommand->stringOne;
  return TRUE;
}

// Fails when the command was given no string, whereas GetString succeeds for any current command.
BOOLEAN GetWholeString(CHAR** strVal) {
  if (gManager.currentCommand == nullptr || strVal == nullptr ||
      gManager.currentCommand->wholeString == nullptr)
    return FALSE;
  *strVal = gManager.currentCommand->wholeString;
  return TRUE;
}

BOOLEAN GetIntOneHigh(U32* val) {
  return gManager.currentCommand ? GetField(gManager.currentCommand->intOneHigh, val) : FALSE;
}
BOOLEAN GetIntOneLow(U32* val) {
  return gManager.currentCommand ? GetField(gManager.currentCommand->intOneLow, val) : FALSE;
}
BOOLEAN GetIntTwoHigh(U32* val) {
  return gManager.currentCommand ? GetField(gManager.currentCommand->intTwoHigh, val) : FALSE;
}
BOOLEAN GetIntTwoLow(U32* val) {
  return gManager.currentCommand ? GetField(gManager.currentCommand->intTwoLow, val) : FALSE;
}
BOOLEAN GetIntThreeHigh(U32* val) {
  return gManager.currentCommand ? GetField(gManager.currentCommand->intThreeHigh, val) : FALSE;
}
BOOLEAN GetIntThreeLow(U32* val) {
  return gManager.currentCommand ? GetField(gManager.currentCommand->intthreeLow, val) : FALSE;
}

// Stores the pointers only, so the option text and the argument array must outlive the command.
// Without a current command the call does nothing.
VOID SetOptionText(const CHAR* option, const CHAR* const* args, U32 argCount) {
  COMMAND_NODE* const node = gManager.currentCommand;
  if (node == nullptr) return;
  node->optionName = option;
  node->args = args;
  node->argCount = argCount;
}
