// SPDX-License-Identifier: Apache-2.0
// Files by small integer handle and memory routines of the platform layer, plus the hexadecimal
// digit reader. Callers open files and allocate memory only through these; copies, fills and
// compares inside their own buffers may use the C library's memcpy and kin.
#pragma once

#include "hexdigit.h"
#include "types.h"

// No file: the result of a failed FileOpen and the mark of an unused file parameter.
#define INVALID_FILE 0xFFFFFFFFu
// Results of FileRead.
#define FILE_SUCCESS 0
#define FILE_INVALID_LENGTH 1
#define FILE_INVALID_HANDLE 2
// Number bases of the integer readers.
#define BASE_DEC 0
#define BASE_HEX 1

// Opens fileName in mode "r", "rb", "w" or "wb" (a write mode creates or empties the file) in the
// first free slot; *size receives the file's size (low 32 bits). INVALID_FILE on any failure.
U32 FileOpen(const CHAR* fileName, const CHAR* mode, U32* size);
// Reads the first length bytes of the file (always from its start). FILE_SUCCESS when exactly
// length bytes came, FILE_INVALID_LENGTH otherwise, FILE_INVALID_HANDLE for no such open file.
U8 FileRead(U32 handle, U32 length, U8* buffer);
// Writes length bytes at the current position; TRUE exactly when all were written.
BOOLEAN FileWrite(U32 handle, U32 length, const U8* buffer);
// Cuts the open file back to no bytes, dropping what is still buffered for it, so that a failed
// write leaves nothing behind. FALSE when it cannot be cut (a pipe or device keeps what it got).
BOOLEAN FileEmpty(U32 handle);
// Closes the file of that handle and frees its slot; an unknown handle or free slot is ignored.
VOID FileClose(U32 handle);

// size bytes of zero-filled memory; null when the heap has none.
VOID* MemAlloc(U32 size);
VOID MemFree(VOID* mem);
// Copies size bytes; note the order: source first.
VOID MemCopy(const VOID* src, VOID* dest, U32 size);
VOID MemSet(VOID* mem, U8 fillChar, U32 size);
// TRUE when the first size bytes are equal.
BOOLEAN MemCompare(const CHAR* first, const CHAR* second, U32 size);
// TRUE when the two strings are equal, case-sensitive.
BOOLEAN StrCompare(const CHAR* first, const CHAR* second);

// Value of a hexadecimal digit ('0'-'9', 'a'-'f', 'A'-'F'); ILLEGAL_CHAR_TO_NUM otherwise.
U8 pal_axtoi(CHAR input);
// pal_axtoi(num); the base is not looked at.
U8 CharToInt(CHAR num, U8 base);
