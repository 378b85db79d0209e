// SPDX-License-Identifier: Apache-2.0
// The cursor over outside bytes (its sticky error) and the region reader under it: which pieces it
// fetches, that none is fetched twice, reads across pieces, and a refused piece.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "bytecursor.h"
#include "piecereader.h"

namespace {

// A region of size bytes (byte i holds i & 0xFF) served one fetch at a time, with the fetches
// recorded; the piece at refusedOffset is refused.
struct FakeRegion {
  std::vector<U8> bytes;
  std::vector<std::pair<U32, U32>> fetches;
  U32 refusedOffset = ~0u;

  explicit FakeRegion(U32 size) : bytes(size) {
    for (U32 i = 0; i < size; ++i) bytes[i] = static_cast<U8>(i);
  }
  static BOOLEAN Fetch(VOID* context, U32 offset, U32 length, U8* out) {
    auto* self = static_cast<FakeRegion*>(context);
    self->fetches.emplace_back(offset, length);
    if (offset == self->refusedOffset) return FALSE;
    std::copy(self->bytes.begin() + offset, self->bytes.begin() + offset + length, out);
    return TRUE;
  }
};

TEST(ByteCursor, ReadsLittleEndianFieldsInOrderAndKeepsItsErrorOnceSet) {
  const U8 bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAA};
  MEMORY_BYTES source(bytes, sizeof(bytes));
  BYTE_CURSOR c(source, 0);
  EXPECT_EQ(c.Read8(), 0x01);
  EXPECT_EQ(c.Read16(), 0x1234);
  EXPECT_EQ(c.Read32(), 0x12345678u);
  EXPECT_TRUE(c.Ok());
  EXPECT_EQ(c.Offset(), 7u);
  // One byte is left: a 16-bit field does not fit, reads 0 and sets the error, and a field that
  // would fit afterwards still reads 0 and moves nowhere.
  EXPECT_EQ(c.Read16(), 0);
  EXPECT_FALSE(c.Ok());
  EXPECT_EQ(c.Read8(), 0);
  EXPECT_EQ(c.Offset(), 7u);
  c.Seek(0);
  EXPECT_EQ(c.Read8(), 0) << "seeking does not clear the error";
  EXPECT_FALSE(c.Ok());
}

TEST(ByteCursor, RecordsAndSkipsStopAtTheEndWithoutWrapping) {
  struct Pair {
    U32 a;
    U32 b;
  };
  const U8 bytes[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  MEMORY_BYTES source(bytes, sizeof(bytes));
  Pair p{};
  EXPECT_TRUE(ReadRecordAt(source, 4, &p));
  EXPECT_EQ(p.a, 2u);
  EXPECT_EQ(p.b, 3u);
  EXPECT_FALSE(ReadRecordAt(source, 5, &p)) << "one byte short";
  EXPECT_EQ(p.a, 0u) << "a record not wholly there reads as zeros";
  EXPECT_FALSE(ReadRecordAt(source, 0xFFFFFFFCu, &p)) << "an offset near 4 GiB does not wrap";
  BYTE_CURSOR c(source, 8);
  c.Skip(0xFFFFFFFFu);
  EXPECT_FALSE(c.Ok());
  MEMORY_BYTES none(nullptr, 100);
  EXPECT_EQ(none.Size(), 0u) << "no buffer holds no bytes";
}

TEST(PieceReader, FetchesOnlyTheAlignedPiecesAReadTouchesEachOnce) {
  FakeRegion region(10000);
  PIECE_READER reader(10000, FakeRegion::Fetch, &region);
  EXPECT_TRUE(region.fetches.empty()) << "opening the reader fetches nothing";
  // A 32-bit field across the boundary of the first two pieces, then reads inside them again.
  BYTE_CURSOR c(reader, PIECE_READER::kPieceSize - 2);
  EXPECT_EQ(c.Read32(), 0x0100FFFEu);
  EXPECT_TRUE(c.Ok());
  U8 b = 0;
  EXPECT_TRUE(reader.Copy(10, 1, &b));
  EXPECT_EQ(b, 10);
  EXPECT_TRUE(reader.Copy(PIECE_READER::kPieceSize + 100, 1, &b));
  // The last piece is cut at the region's end.
  EXPECT_TRUE(reader.Copy(9999, 1, &b));
  EXPECT_EQ(b, static_cast<U8>(9999));
  const std::vector<std::pair<U32, U32>> expected = {{0, 4096}, {4096, 4096}, {8192, 10000 - 8192}};
  EXPECT_EQ(region.fetches, expected);
  EXPECT_EQ(reader.PiecesFetched(), 3u);
  // Past the end nothing is fetched.
  EXPECT_FALSE(reader.Copy(9999, 2, &b));
  EXPECT_FALSE(reader.Copy(10000, 1, &b));
  EXPECT_EQ(region.fetches.size(), 3u);
  EXPECT_FALSE(reader.FetchFailed());
}

TEST(PieceReader, ARefusedPieceFailsEveryReadOfItIsNotAskedForAgainAndMarksTheRegion) {
  FakeRegion region(3 * PIECE_READER::kPieceSize);
  region.refusedOffset = PIECE_READER::kPieceSize;
  PIECE_READER reader(static_cast<U32>(region.bytes.size()), FakeRegion::Fetch, &region);
  U8 b[8] = {};
  EXPECT_TRUE(reader.Copy(0, 4, b));
  EXPECT_FALSE(reader.FetchFailed());
  EXPECT_FALSE(reader.Copy(PIECE_READER::kPieceSize - 4, 8, b)) << "a read into the refused piece";
  EXPECT_FALSE(reader.Copy(PIECE_READER::kPieceSize + 8, 1, b));
  EXPECT_TRUE(reader.FetchFailed());
  EXPECT_TRUE(reader.Copy(2 * PIECE_READER::kPieceSize, 1, b)) << "other pieces still read";
  std::map<U32, int> asked;
  for (const auto& f : region.fetches) ++asked[f.first];
  EXPECT_EQ(asked[PIECE_READER::kPieceSize], 1) << "the refused piece is asked for once";
}

TEST(PieceReader, AnEmptyRegionFetchesNothing) {
  FakeRegion region(0);
  PIECE_READER reader(0, FakeRegion::Fetch, &region);
  U8 b = 0;
  EXPECT_FALSE(reader.Copy(0, 1, &b));
  EXPECT_TRUE(reader.Copy(0, 0, &b));
  EXPECT_TRUE(region.fetches.empty());
}

}  // namespace
