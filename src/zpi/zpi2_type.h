// Basic types of the controller message interface: the four-byte version word that firmware,
// NVDATA and the IOC facts reply share. Every message and page is little-endian.
#pragma once

#include "types.h"

// Version word: byte 0 Dev, 1 Unit, 2 Minor, 3 Major; as a little-endian U32 Major is bits
// 31..24 and Dev bits 7..0.
typedef union _ZPI2_VERSION_UNION {
  struct {
    U8 Dev;
    U8 Unit;
    U8 Minor;
    U8 Major;
  } Struct;
  U32 Word;
} ZPI2_VERSION_UNION;
static_assert(sizeof(ZPI2_VERSION_UNION) == 4, "version word is 4 bytes");
