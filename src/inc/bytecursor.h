// SPDX-License-Identifier: Apache-2.0
// Bounded reads of bytes that come from outside the tool (flash regions, image files): a source
// that copies out byte ranges it holds, and a cursor over it whose error is sticky, so that a
// parser reads every field of a record and then asks once whether the record was wholly there.
#pragma once

#include <cstring>

#include "lebytes.h"
#include "types.h"

// Bytes at offsets 0 .. Size() - 1. Copy answers FALSE, and leaves out alone, when the range does
// not lie wholly inside or its bytes cannot be had.
class BYTE_SOURCE {
 public:
  virtual ~BYTE_SOURCE() = default;
  virtual U32 Size() const = 0;
  virtual BOOLEAN Copy(U32 offset, U32 width, U8* out) = 0;
};

// A buffer already in memory (an image file read whole, a region uploaded whole, a page as read
// into its record).
class MEMORY_BYTES final : public BYTE_SOURCE {
 public:
  MEMORY_BYTES(const VOID* bytes, U32 size)
      : bytes_(static_cast<const U8*>(bytes)), size_(bytes != nullptr ? size : 0) {}
  U32 Size() const override { return size_; }
  BOOLEAN Copy(U32 offset, U32 width, U8* out) override {
    if (!LeInside(size_, offset, width)) return FALSE;
    if (width != 0) std::memcpy(out, bytes_ + offset, width);
    return TRUE;
  }

 private:
  const U8* bytes_;
  U32 size_;
};

// Reads little-endian fields one after another from an offset. The first field that does not lie
// inside the source sets the error; from then on every read gives 0 (a record, zero bytes) and
// moves nowhere, so a parser checks Ok() once per record instead of once per field.
class BYTE_CURSOR {
 public:
  BYTE_CURSOR(BYTE_SOURCE& source, U32 offset) : source_(source), offset_(offset) {}

  U8 Read8() {
    U8 b[1] = {0};
    U8 v = 0;
    return Take(b, sizeof(b)) && LeRead8(b, sizeof(b), 0, &v) ? v : 0;
  }
  U16 Read16() {
    U8 b[2] = {0, 0};
    U16 v = 0;
    return Take(b, sizeof(b)) && LeRead16(b, sizeof(b), 0, &v) ? v : 0;
  }
  U32 Read32() {
    U8 b[4] = {0, 0, 0, 0};
    U32 v = 0;
    return Take(b, sizeof(b)) && LeRead32(b, sizeof(b), 0, &v) ? v : 0;
  }
  // A fixed-layout record (its layout checked by static_assert where it is declared).
  template <typename T>
  T Record() {
    T record;
    std::memset(&record, 0, sizeof(record));
    U8 b[sizeof(T)];
    if (Take(b, sizeof(b))) std::memcpy(&record, b, sizeof(record));
    return record;
  }
  // Moves to an absolute offset; the error, once set, stays.
  VOID Seek(U32 offset) { offset_ = offset; }
  VOID Skip(U32 count) {
    if (!LeInside(source_.Size(), offset_, count)) failed_ = TRUE;
    if (!failed_) offset_ += count;
  }
  U32 Offset() const { return offset_; }
  BOOLEAN Ok() const { return failed_ ? FALSE : TRUE; }

 private:
  BOOLEAN Take(U8* out, U32 width) {
    if (failed_ || !source_.Copy(offset_, width, out)) {
      failed_ = TRUE;
      return FALSE;
    }
    offset_ += width;  // cannot wrap: the range lay inside a source of at most 4 GiB - 1
    return TRUE;
  }

  BYTE_SOURCE& source_;
  U32 offset_;
  BOOLEAN failed_ = FALSE;
};

// The record of type T at offset of a source; FALSE, and *out zeroed, when it is not wholly there.
template <typename T>
static inline BOOLEAN ReadRecordAt(BYTE_SOURCE& source, U32 offset, T* out) {
  BYTE_CURSOR cursor(source, offset);
  *out = cursor.Record<T>();
  return cursor.Ok();
}
