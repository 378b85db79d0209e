// SPDX-License-Identifier: Apache-2.0
// A flash region for the fuzz targets whose pieces are served from the fuzz input, in pieces of a
// size the input chooses, with one piece that the "controller" may refuse. Each fetch is checked
// to be one the reader may ask for: inside the region, on a piece boundary, asked at most once.
#pragma once

#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "piecereader.h"

class FUZZ_REGION {
 public:
  // refused: index of the piece whose fetch fails (none when it lies past the region).
  FUZZ_REGION(const std::vector<U8>& bytes, U32 pieceSize, U32 refused)
      : bytes_(bytes),
        pieceSize_(pieceSize),
        refused_(refused),
        reader_(static_cast<U32>(bytes.size()), Fetch, this, pieceSize) {}
  FUZZ_REGION(const FUZZ_REGION&) = delete;
  FUZZ_REGION& operator=(const FUZZ_REGION&) = delete;
  PIECE_READER& Bytes() { return reader_; }
  size_t Fetches() const { return asked_.size(); }

 private:
  static BOOLEAN Fetch(VOID* context, U32 offset, U32 length, U8* out) {
    auto* self = static_cast<FUZZ_REGION*>(context);
    if (offset % self->pieceSize_ != 0 || offset > self->bytes_.size() ||
        length > self->bytes_.size() - offset || length == 0 || !self->asked_.insert(offset).second)
      std::abort();
    if (offset / self->pieceSize_ == self->refused_) return FALSE;
    std::memcpy(out, self->bytes_.data() + offset, length);
    return TRUE;
  }

  const std::vector<U8>& bytes_;
  U32 pieceSize_;
  U32 refused_;
  std::set<U32> asked_;
  PIECE_READER reader_;
};
