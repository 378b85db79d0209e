// SPDX-License-Identifier: Apache-2.0
// The image walkers over a flash region read in pieces: for whole, short, erased, cut and looping
// copies they give exactly the answers of the copy uploaded whole, and a listing's reads of a
// real part fetch only a few pieces of its regions.
#include <gtest/gtest.h>

#include <vector>

#include "biosimage.h"
#include "firmware_fixture.h"
#include "piecereader.h"
#include "testkit.h"

namespace {

// A copy of length bytes of bytes (a short size query), served in pieces of pieceSize.
class PiecedCopy {
 public:
  PiecedCopy(const testkit::Bytes& bytes, size_t length, U32 pieceSize)
      : bytes_(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)),
        reader_(static_cast<U32>(length), Fetch, this, pieceSize) {}
  PIECE_READER& Bytes() { return reader_; }
  MEMORY_BYTES Whole() const {
    return MEMORY_BYTES(bytes_.empty() ? nullptr : bytes_.data(), static_cast<U32>(bytes_.size()));
  }
  U32 FetchedBytes() const { return fetched_; }

 private:
  static BOOLEAN Fetch(VOID* context, U32 offset, U32 length, U8* out) {
    auto* self = static_cast<PiecedCopy*>(context);
    std::copy(self->bytes_.begin() + offset, self->bytes_.begin() + offset + length, out);
    self->fetched_ += length;
    return TRUE;
  }
  std::vector<U8> bytes_;
  U32 fetched_ = 0;
  PIECE_READER reader_;
};

// Everything a listing, a version test or the validation reads from a firmware copy.
struct FirmwareAnswers {
  BOOLEAN holds;
  U32 version;
  U16 product;
  BOOLEAN nvdata;
  U32 nvdataAt;
  U32 nvdataSize;
  BOOLEAN valid;
  U32 validAt;
  BOOLEAN absent;  // a type the chain does not hold: the walk goes to its end (or its loop)
  bool operator==(const FirmwareAnswers&) const = default;
};

FirmwareAnswers AskFirmware(BYTE_SOURCE& copy) {
  FirmwareAnswers a{};
  a.holds = HoldsFirmwareHeader(copy);
  a.version = GetFWVersion(copy);
  a.product = GetProdId(copy);
  a.nvdata = GetFirmwareExtendedImage(copy, &a.nvdataAt, &a.nvdataSize, testkit::kExtNvdata);
  a.valid = GetValidFirmwareExtendedImage(copy, &a.validAt, testkit::kExtNvdata);
  U32 at = 0;
  a.absent = GetFirmwareExtendedImage(copy, &at, nullptr, 0x55);
  return a;
}

struct BiosAnswers {
  BOOLEAN cut;
  BOOLEAN holds;
  U32 x86, efi, fcode, first;
  bool operator==(const BiosAnswers&) const = default;
};

BiosAnswers AskBios(BYTE_SOURCE& copy) {
  return {BiosCopyCutShort(copy),     BiosCopyReadable(copy),
          GetBiosVersion(copy, 0x00), GetBiosVersion(copy, 0x03),
          GetBiosVersion(copy, 0x01), GetBiosVersion(copy, FIRST_BIOS_IMAGE)};
}

// A copy of the first length bytes of a region.
struct CopyCase {
  const char* name;
  const testkit::Bytes* bytes;
  size_t length;
};

// Each copy, read in pieces of 64 bytes, 1000 bytes (records across pieces at odd places) and
// 4 KiB, gives ask's answers of the whole copy.
template <typename ASK>
void ExpectWholeCopysAnswers(const std::vector<CopyCase>& cases, ASK ask) {
  const U32 pieceSizes[] = {64, 1000, PIECE_READER::kPieceSize};
  for (const CopyCase& c : cases) {
    for (U32 pieceSize : pieceSizes) {
      PiecedCopy copy(*c.bytes, c.length, pieceSize);
      MEMORY_BYTES whole = copy.Whole();
      EXPECT_EQ(ask(copy.Bytes()), ask(whole)) << c.name << ", " << pieceSize;
      EXPECT_FALSE(copy.Bytes().FetchFailed());
    }
  }
}

class RegionReads : public FirmwareTest {
 protected:
  void SetUp() override {
    FirmwareTest::SetUp();
    SetAdapter(0x0072, 3);
  }
};

TEST_F(RegionReads, FirmwareCopiesGiveTheWholeCopysAnswers) {
  const testkit::Bytes image = testkit::DefaultFirmware();
  // The last header leads back to the first one.
  U32 first = 0;
  MEMORY_BYTES imageBytes(image.data(), static_cast<U32>(image.size()));
  ASSERT_TRUE(
      ReadRecordAt(imageBytes, offsetof(ZPI2_FW_IMAGE_HEADER, NextImageHeaderOffset), &first));
  testkit::FirmwareOptions looping = testkit::DefaultFirmwareOptions();
  looping.chain.back().nextOffset = first;
  const testkit::Bytes loop = testkit::BuildFirmware(looping);
  ASSERT_EQ(loop.size(), image.size());
  ExpectWholeCopysAnswers(
      {
          {"erased region", &image, 0},
          {"inside the main header", &image, 255},
          {"the main header only", &image, 256},
          {"cut inside the chain", &image, 0xC0000 + 40},
          {"the whole image", &image, image.size()},
          {"a chain that loops", &loop, loop.size()},
      },
      AskFirmware);
}

TEST_F(RegionReads, BootCopiesGiveTheWholeCopysAnswers) {
  const testkit::Bytes region = testkit::DefaultBootRegion();
  const testkit::Bytes blank(4096, 0xFF);
  ExpectWholeCopysAnswers(
      {
          {"erased region", &region, 0},
          {"inside the ROM header", &region, 20},
          {"inside the first image", &region, 4096},
          {"the first image exactly", &region, 0x10000},
          {"the whole region", &region, region.size()},
          {"no image", &blank, blank.size()},
      },
      AskBios);
}

// The reason for the reader: a real part's 1 MiB firmware and 256 KiB boot-services region give a
// listing's answers from a few 4 KiB pieces.
TEST_F(RegionReads, AListingReadsAFewPiecesOfARealPart) {
  const testkit::Bytes image = testkit::DefaultFirmware();
  PiecedCopy fw(image, image.size(), PIECE_READER::kPieceSize);
  const FirmwareAnswers answers = AskFirmware(fw.Bytes());
  EXPECT_TRUE(answers.valid);
  EXPECT_LE(fw.FetchedBytes(), 8u * PIECE_READER::kPieceSize);

  const testkit::Bytes region = testkit::DefaultBootRegion();
  PiecedCopy bios(region, region.size(), PIECE_READER::kPieceSize);
  EXPECT_TRUE(BiosCopyReadable(bios.Bytes()));
  EXPECT_NE(GetBiosVersion(bios.Bytes(), 0x00), BIOS_VERSION_NOT_FOUND);
  EXPECT_EQ(bios.FetchedBytes(), PIECE_READER::kPieceSize) << "x86 first: its header piece only";
}

}  // namespace
