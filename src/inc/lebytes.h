// SPDX-License-Identifier: Apache-2.0
// Little-endian fields of byte buffers at explicit offsets, bounded by the buffer: the one way the
// tool reads and writes controller messages, driver records, pages and image files. Each answers
// FALSE (and leaves the value or the buffer alone) when the field does not lie wholly inside.
#pragma once

#include <cstring>

#include "types.h"

// TRUE when width bytes at offset lie inside a buffer of length bytes (no overflow for any input).
static inline BOOLEAN LeInside(U32 length, U32 offset, U32 width) {
  return offset <= length && width <= length - offset;
}
static inline BOOLEAN LeRead8(const U8* buf, U32 length, U32 offset, U8* value) {
  if (buf == nullptr || !LeInside(length, offset, 1)) return FALSE;
  *value = buf[offset];
  return TRUE;
}
static inline BOOLEAN LeRead16(const U8* buf, U32 length, U32 offset, U16* value) {
  if (buf == nullptr || !LeInside(length, offset, 2)) return FALSE;
  *value = static_cast<U16>(buf[offset] | (buf[offset + 1] << 8));
  return TRUE;
}
static inline BOOLEAN LeRead32(const U8* buf, U32 length, U32 offset, U32* value) {
  if (buf == nullptr || !LeInside(length, offset, 4)) return FALSE;
  *value = static_cast<U32>(buf[offset]) | (static_cast<U32>(buf[offset + 1]) << 8) |
           (static_cast<U32>(buf[offset + 2]) << 16) | (static_cast<U32>(buf[offset + 3]) << 24);
  return TRUE;
}
static inline BOOLEAN LeWrite16(U8* buf, U32 length, U32 offset, U16 value) {
  if (buf == nullptr || !LeInside(length, offset, 2)) return FALSE;
  buf[offset] = static_cast<U8>(value);
  buf[offset + 1] = static_cast<U8>(value >> 8);
  return TRUE;
}
static inline BOOLEAN LeWrite32(U8* buf, U32 length, U32 offset, U32 value) {
  if (buf == nullptr || !LeInside(length, offset, 4)) return FALSE;
  for (U32 i = 0; i < 4; i++) buf[offset + i] = static_cast<U8>(value >> (8 * i));
  return TRUE;
}
static inline BOOLEAN LeWrite64(U8* buf, U32 length, U32 offset, unsigned long long value) {
  if (buf == nullptr || !LeInside(length, offset, 8)) return FALSE;
  for (U32 i = 0; i < 8; i++) buf[offset + i] = static_cast<U8>(value >> (8 * i));
  return TRUE;
}

// Copies the record at offset of a buffer of size bytes into *out (a struct whose layout is
// checked by static_assert); FALSE, and nothing copied, when the record does not lie wholly
// inside the buffer.
template <typename T>
static inline BOOLEAN LeCopyRecord(const U8* buf, U32 size, U32 offset, T* out) {
  if (buf == nullptr || !LeInside(size, offset, static_cast<U32>(sizeof(T)))) return FALSE;
  std::memcpy(out, buf + offset, sizeof(T));
  return TRUE;
}
