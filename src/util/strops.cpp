// SPDX-License-Identifier: Apache-2.0
// String and number helpers: the size of a string and the decimal and hexadecimal readers behind
// every integer the tool takes from the command line or a data file. Digits come from CharToInt.
#include "strops.h"

#include "palmemio.h"
#include "palprint.h"

namespace {

// Reads count hexadecimal digits at text into *value; FALSE at the first non-digit.
BOOLEAN ReadHexDigits(const CHAR* text, U32 count, U32* value) {
  U32 result = 0;
  for (U32 i = 0; i < count; i++) {
    const U8 digit = CharToInt(text[i], BASE_HEX);
    if (digit > MAX_NIBBLE_VALUE) return FALSE;
    result = (result << 4) | digit;
  }
  *value = result;
  return TRUE;
}

BOOLEAN RejectNumber(const CHAR* str) {
  ShowText(OUTPUT_SILENT, "\tERROR: String %s is not a valid number\n", str);
  return FALSE;
}

}  // namespace

U32 stringLength(const CHAR* str) {
  U32 length = 0;
  if (str != nullptr) {
    while (str[length] != '\0') length++;
  }
  return length + 1;
}

BOOLEAN ConvertDec(const CHAR* str, U32* low) {
  if (low == nullptr) return FALSE;
  if (str == nullptr || str[0] == '\0') {
    *low = 0;
    return FALSE;
  }
  U32 value = 0;
  for (const CHAR* p = str; *p != '\0'; p++) {
    const U8 digit = CharToInt(*p, BASE_DEC);
    if (digit > MAX_NIBBLE_VALUE) {
      *low = value;
      return FALSE;
    }
    value = value * 10u + digit;  // unsigned: wraps modulo 2^32
  }
  *low = value;
  return TRUE;
}

BOOLEAN ConvertHex(const CHAR* str, U32* low, U32* high) {
  if (str == nullptr || low == nullptr || high == nullptr) return FALSE;
  const CHAR* digits = str;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  const U32 n = stringLength(digits) - 1;
  if (n == 0) {
    *low = 0;
    return TRUE;
  }
  if (n > 16) return RejectNumber(str);
  // Up to eight digits make the low word; with more, the first eight make the high word.
  const U32 highCount = n > 8 ? 8 : 0;
  U32 highValue = 0;
  U32 lowValue = 0;
  if (!ReadHexDigits(digits, highCount, &highValue) ||
      !ReadHexDigits(digits + highCount, n - highCount, &lowValue)) {
    return RejectNumber(str);
  }
  *low = lowValue;
  if (highCount != 0) *high = highValue;
  return TRUE;
}

VOID DecimalVersionText(U32 word, CHAR* out, U32 size) {
  PalPrintToBuffer(out, size, "%02u.%02u.%02u.%02u", (word >> 24) & 0xFFu, (word >> 16) & 0xFFu,
                   (word >> 8) & 0xFFu, word & 0xFFu);
}

VOID HexVersionText(U32 word, CHAR* out, U32 size) {
  PalPrintToBuffer(out, size, "%02x.%02x.%02x.%02x", (word >> 24) & 0xFFu, (word >> 16) & 0xFFu,
                   (word >> 8) & 0xFFu, word & 0xFFu);
}
