// SPDX-License-Identifier: Apache-2.0
// String and number helpers: string size and the decimal and hexadecimal readers used for
// command-line integers, SAS addresses, version strings and the fields of data files.
#pragma once

#include "types.h"

// Largest digit value the readers accept.
#define MAX_NIBBLE_VALUE 0x0F

// Number of characters plus one (the size with the terminating zero).
U32 stringLength(const CHAR* str);
// Decimal reader (the letters a-f count as the digits 10-15); FALSE for an empty string or at the
// first character that is no digit, with the value read so far in *low.
BOOLEAN ConvertDec(const CHAR* str, U32* low);
// Hexadecimal reader with an optional "0x"/"0X" prefix: up to 8 digits fill *low; 9 to 16 digits
// put the first eight into *high and the rest into *low. More digits, or a character that is no
// hexadecimal digit, print an error and give FALSE.
BOOLEAN ConvertHex(const CHAR* str, U32* low, U32* high);

// A version word as the listings show it, Major first: "MM.mm.uu.dd" in decimal (firmware and
// boot services) or with two hexadecimal digits a part (NVDATA). out gets at least 12 bytes.
VOID DecimalVersionText(U32 word, CHAR* out, U32 size);
VOID HexVersionText(U32 word, CHAR* out, U32 size);
