// SPDX-License-Identifier: Apache-2.0
// Basic types shared by every layer: fixed-width unsigned and signed words, BOOLEAN and the
// 64-bit pair used for SAS addresses and large integers. Controller data is little-endian.
#pragma once

#include <cstdint>

typedef uint8_t U8;
typedef uint16_t U16;
typedef uint32_t U32;
typedef int32_t S32;
typedef char CHAR;
typedef void VOID;
typedef U8 BOOLEAN;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A 64-bit value as the controller carries it: low word first.
typedef struct {
  U32 Low;
  U32 High;
} U64;

// printf-style checking for every formatting function of the tool.
#define FERROX_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))
