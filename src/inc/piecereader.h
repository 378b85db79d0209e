// SPDX-License-Identifier: Apache-2.0
// A flash region read only where it is looked at: its size comes from one size query, its bytes
// in aligned pieces fetched when a read first touches them and kept for the rest of the command,
// so no piece crosses the message interface twice. The fetch is the caller's (the tool's upload
// wrapper, the library's own upload, or a test's buffer), which keeps this free of any transport.
#pragma once

#include <cstring>
#include <utility>
#include <vector>

#include "bytecursor.h"
#include "types.h"

// Fetches length bytes of the region at offset into out; FALSE when the controller or the
// transport refused them.
typedef BOOLEAN (*PIECE_FETCH)(VOID* context, U32 offset, U32 length, U8* out);

class PIECE_READER final : public BYTE_SOURCE {
 public:
  // 4 KiB: every header a listing reads lies inside one or two pieces.
  static constexpr U32 kPieceSize = 0x1000;

  // pieceSize other than kPieceSize is for tests and fuzz targets, to put records across pieces.
  PIECE_READER(U32 size, PIECE_FETCH fetch, VOID* context, U32 pieceSize = kPieceSize)
      : size_(size),
        pieceSize_(pieceSize != 0 ? pieceSize : kPieceSize),
        fetch_(fetch),
        context_(context) {}

  U32 Size() const override { return size_; }

  BOOLEAN Copy(U32 offset, U32 width, U8* out) override {
    if (!LeInside(size_, offset, width)) return FALSE;
    for (U32 done = 0; done < width;) {
      const U32 at = offset + done;
      const PIECE* piece = Piece(at / pieceSize_);
      if (piece == nullptr) return FALSE;
      const U32 within = at % pieceSize_;
      const U32 room = piece->length - within;
      const U32 n = width - done < room ? width - done : room;
      std::memcpy(out + done, piece->bytes.data() + within, n);
      done += n;
    }
    return TRUE;
  }

  // TRUE once a fetch was refused: the bytes of that piece are not known, so no answer drawn from
  // this region may be trusted (a copy uploaded whole would have failed as a whole).
  BOOLEAN FetchFailed() const { return fetchFailed_; }
  U32 PiecesFetched() const { return static_cast<U32>(pieces_.size()); }

 private:
  struct PIECE {
    U32 index;
    U32 length;
    BOOLEAN ok;
    std::vector<U8> bytes;
  };

  // The piece of that index, fetched on first use; null when its fetch was refused (now or before:
  // a refused piece is not asked for again).
  const PIECE* Piece(U32 index) {
    for (const PIECE& p : pieces_) {
      if (p.index == index) return p.ok ? &p : nullptr;
    }
    const U32 start = index * pieceSize_;  // a piece a read touched: inside the region
    const U32 length = size_ - start < pieceSize_ ? size_ - start : pieceSize_;
    PIECE p{index, length, FALSE, std::vector<U8>(length)};
    p.ok = fetch_ != nullptr && fetch_(context_, start, length, p.bytes.data()) ? TRUE : FALSE;
    if (!p.ok) fetchFailed_ = TRUE;
    pieces_.push_back(std::move(p));
    return pieces_.back().ok ? &pieces_.back() : nullptr;
  }

  U32 size_;
  U32 pieceSize_;
  PIECE_FETCH fetch_;
  VOID* context_;
  BOOLEAN fetchFailed_ = FALSE;
  std::vector<PIECE> pieces_;
};
