// SPDX-License-Identifier: Apache-2.0
// The value of one hexadecimal digit character: the platform's digit reader (pal_axtoi) and the
// boot-services version texts read digits through it.
#pragma once

#include "types.h"

// The answer for a character that is not a hexadecimal digit.
#define ILLEGAL_CHAR_TO_NUM 0xFF

// '0'-'9' give 0-9, 'a'-'f' and 'A'-'F' give 10-15, every other character ILLEGAL_CHAR_TO_NUM.
static inline U8 HexDigitValue(CHAR input) {
  if (input >= '0' && input <= '9') return static_cast<U8>(input - '0');
  if (input >= 'a' && input <= 'f') return static_cast<U8>(input - 'a' + 10);
  if (input >= 'A' && input <= 'F') return static_cast<U8>(input - 'A' + 10);
  return ILLEGAL_CHAR_TO_NUM;
}
