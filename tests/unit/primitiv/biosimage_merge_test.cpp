// SPDX-License-Identifier: Apache-2.0
// The merge of a boot-services file with the region in flash: which image of the new region comes
// from where (every row of the x86 table, EFI and FCode files), the flash-all version comparison,
// and the assembled bytes (last-image flag on the last ROM image only, every ROM image balanced).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "biosimage.h"
#include "testkit.h"

namespace {

using testkit::BootRegionOptions;
using testkit::Bytes;
using testkit::MakeVersion;

// WholeFile stands for the entire file, ROM image and applications together, taken as one piece.
// The tests then use the file's start and full length and ignore the image index.
enum class Src { File, Flash, WholeFile };

// With the three ROM images of FullFlash, {Flash, 7} means application 7 - 3 = 4 counted from
// zero, which is the first EFI application.
struct Piece {
  Src src;
  int image;  // index into the source's ROM images followed by its application images
};

// A built image with the offsets and sizes of its images, as the builder lays them out.
struct Built {
  // The plan's pieces point into these bytes, so they must neither change nor be freed while a
  // plan made from them is in use.
  Bytes bytes;
  // Parallel arrays with one entry per image, ROM images first, so a Piece's index works for both.
  std::vector<uint32_t> at, size;
};

// Works out the layout from the options instead of parsing the built bytes, so the expected
// offsets do not depend on the code under test.
Built Build(const BootRegionOptions& o) {
  Built b{testkit::BuildBootRegion(o), {}, {}};
  uint32_t pos = 0;
  for (const testkit::RomImageOptions& r : o.roms) {
    // Rounds up to whole 512-byte blocks: 513 gives (513 + 511) / 512 * 512 = 1024, while 0x10000
    // stays as it is. Raising 0 to 1 first gives an empty image one block.
    const uint32_t s = (std::max<uint32_t>(r.size, 1) + 511) / 512 * 512;
    b.at.push_back(pos);
    b.size.push_back(s);
    pos += s;
  }
  for (const testkit::AppImageOptions& a : o.apps) {
    // Application images are not rounded, only raised to a minimum of 192 bytes, so a size of 100
    // occupies 192.
    const uint32_t s = std::max<uint32_t>(a.size, 192);
    b.at.push_back(pos);
    b.size.push_back(s);
    pos += s;
  }
  return b;
}

// The x86 applications go in before the EFI ones, and the indices in the merge table count on that
// order. With four ROM images and both sets, the x86 applications are 4-7 and the EFI ones 8-11.
BootRegionOptions Region(std::vector<testkit::RomImageOptions> roms, bool x86Apps, bool efiApps) {
  BootRegionOptions o;
  o.roms = std::move(roms);
  if (x86Apps) o.apps = testkit::X86Apps();
  if (efiApps) {
    for (const testkit::AppImageOptions& a : testkit::EfiApps()) o.apps.push_back(a);
  }
  return o;
}

// Replaces the ROM image of the default x86 file so that the version can be chosen as well as the
// device. The version matters only to the flash-all cases, because the merge cases plan without a
// comparison.
BootRegionOptions X86File(uint16_t device = 0x72, uint32_t version = MakeVersion(7, 21, 0, 0)) {
  BootRegionOptions o = testkit::DefaultBootFileOptions(testkit::kCodeX86, device);
  o.roms[0] = testkit::X86Rom(version, device);
  return o;
}

BootRegionOptions FullFlash(uint16_t device = 0x72) {
  return testkit::DefaultBootRegionOptions(device);
}

// The expected pieces are listed in the order they take in the new region, and the tests compare
// them with the plan index by index.
struct MergeCase {
  const char* name;
  BootRegionOptions file;
  BootRegionOptions flash;
  std::vector<Piece> expected;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages.
// Without it the parameter would be shown as a dump of its raw bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

// Flash images of FullFlash: 0 x86, 1 EFI, 2 FCode, 3-6 x86 applications, 7-10 EFI applications.
// File images of X86File: 0 x86, 1-4 x86 applications.
const std::vector<MergeCase>& MergeCases() {
  using enum Src;
  // The device IDs decide the x86 rows. For file 0x72, flash 0x71 stays first and the whole file
  // follows it as one piece, giving 11 + 1 = 12 pieces. Flash 0x73 or 0x80 moves behind the file's
  // image, and the file's applications replace flash images 3-6. When the flash already holds 0x72
  // and a second x86 image, only the first x86 image is replaced and the flash applications stay.
  static const std::vector<MergeCase> cases = {
      {"X86FileOverX86EfiFCode",
       X86File(),
       FullFlash(),
       {{File, 0},
        {Flash, 1},
        {Flash, 2},
        {File, 1},
        {File, 2},
        {File, 3},
        {File, 4},
        {Flash, 7},
        {Flash, 8},
        {Flash, 9},
        {Flash, 10}}},
      {"EfiFileKeepsFlashX86",
       testkit::DefaultBootFileOptions(testkit::kCodeEfi),
       FullFlash(),
       {{Flash, 0},
        {File, 0},
        {Flash, 2},
        {Flash, 3},
        {Flash, 4},
        {Flash, 5},
        {Flash, 6},
        {File, 1},
        {File, 2},
        {File, 3},
        {File, 4}}},
      {"FCodeFileKeepsTheRest",
       testkit::DefaultBootFileOptions(testkit::kCodeFCode),
       FullFlash(),
       {{Flash, 0},
        {Flash, 1},
        {File, 0},
        {Flash, 3},
        {Flash, 4},
        {Flash, 5},
        {Flash, 6},
        {Flash, 7},
        {Flash, 8},
        {Flash, 9},
        {Flash, 10}}},
      {"X86FileOverFlashWithoutX86",
       X86File(),
       Region({testkit::EfiRom(), testkit::FCodeRom()}, false, true),
       {{File, 0},
        {Flash, 0},
        {Flash, 1},
        {File, 1},
        {File, 2},
        {File, 3},
        {File, 4},
        {Flash, 2},
        {Flash, 3},
        {Flash, 4},
        {Flash, 5}}},
      {"SameDeviceKeepsFlashAlternate",
       X86File(0x72),
       Region(
           {testkit::X86Rom(MakeVersion(7, 1, 0, 0), 0x72),
            testkit::X86Rom(MakeVersion(7, 2, 0, 0), 0x73), testkit::EfiRom(), testkit::FCodeRom()},
           true, true),
       {{File, 0},
        {Flash, 1},
        {Flash, 2},
        {Flash, 3},
        {Flash, 4},
        {Flash, 5},
        {Flash, 6},
        {Flash, 7},
        {Flash, 8},
        {Flash, 9},
        {Flash, 10},
        {Flash, 11}}},
      {"SameDeviceWithoutAlternateTakesFileApps",
       X86File(0x72),
       Region({testkit::X86Rom()}, true, false),
       {{File, 0}, {File, 1}, {File, 2}, {File, 3}, {File, 4}}},
      {"FlashOneBelowStaysFirstFileBecomesAlternate",
       X86File(0x72),
       FullFlash(0x71),
       {{Flash, 0},
        {WholeFile, 0},
        {Flash, 1},
        {Flash, 2},
        {Flash, 3},
        {Flash, 4},
        {Flash, 5},
        {Flash, 6},
        {Flash, 7},
        {Flash, 8},
        {Flash, 9},
        {Flash, 10}}},
      {"FlashOneAboveIsAnOtherDevice",
       X86File(0x72),
       FullFlash(0x73),
       {{File, 0},
        {Flash, 0},
        {Flash, 1},
        {Flash, 2},
        {File, 1},
        {File, 2},
        {File, 3},
        {File, 4},
        {Flash, 7},
        {Flash, 8},
        {Flash, 9},
        {Flash, 10}}},
      {"OtherDeviceFlashBecomesAlternate",
       X86File(0x72),
       FullFlash(0x80),
       {{File, 0},
        {Flash, 0},
        {Flash, 1},
        {Flash, 2},
        {File, 1},
        {File, 2},
        {File, 3},
        {File, 4},
        {Flash, 7},
        {Flash, 8},
        {Flash, 9},
        {Flash, 10}}},
      {"SecondX86InFlashDroppedForEfiFile",
       testkit::DefaultBootFileOptions(testkit::kCodeEfi),
       Region({testkit::X86Rom(MakeVersion(7, 1, 0, 0), 0x72),
               testkit::X86Rom(MakeVersion(7, 2, 0, 0), 0x73)},
              false, false),
       {{Flash, 0}, {File, 0}, {File, 1}, {File, 2}, {File, 3}, {File, 4}}},
      {"ErasedFlash",
       X86File(),
       BootRegionOptions{},
       {{File, 0}, {File, 1}, {File, 2}, {File, 3}, {File, 4}}},
  };
  return cases;
}

// Each case's file and flash regions built and their merge planned before the test looks at it.
class BiosMerge : public testing::TestWithParam<MergeCase> {
 protected:
  // Both regions must be built before planning because the plan keeps pointers into them. A failed
  // assertion here makes GoogleTest skip the test body, so neither test reads a plan that was
  // refused.
  void SetUp() override {
    file = Build(GetParam().file);
    flash = Build(GetParam().flash);
    ASSERT_TRUE(PlanBiosRegion(file.bytes.data(), static_cast<U32>(file.bytes.size()),
                               flash.bytes.data(), static_cast<U32>(flash.bytes.size()), FALSE,
                               &plan));
  }

  Built file, flash;
  BIOS_REGION_PLAN plan = {};
};

// Compares addresses and not contents, so a piece taken from the wrong source is caught even where
// file and flash hold identical bytes.
TEST_P(BiosMerge, PiecesComeFromTheirSources) {
  const MergeCase& c = GetParam();
  // Must be fatal, since the loop below indexes the plan's pieces by the length of the expected
  // list.
  ASSERT_EQ(plan.count, c.expected.size());
  uint32_t total = 0;
  for (size_t i = 0; i < c.expected.size(); ++i) {
    const Piece& e = c.expected[i];
    const Built& src = e.src == Src::Flash ? flash : file;
    const U8* data =
        e.src == Src::WholeFile ? file.bytes.data() : src.bytes.data() + src.at[e.image];
    const uint32_t size =
        e.src == Src::WholeFile ? static_cast<uint32_t>(file.bytes.size()) : src.size[e.image];
    EXPECT_EQ(plan.piece[i].data, data) << "piece " << i;
    EXPECT_EQ(plan.piece[i].size, size) << "piece " << i;
    // An index below the source's ROM count is a ROM image: in FullFlash {Flash, 2} is one and
    // {Flash, 3} is an application. A whole file counts as ROM although it carries applications
    // too.
    const bool rom =
        e.src == Src::WholeFile ||
        static_cast<size_t>(e.image) < (e.src == Src::Flash ? c.flash : c.file).roms.size();
    EXPECT_EQ(plan.piece[i].rom != 0, rom) << "piece " << i;
    total += size;
  }
  EXPECT_EQ(plan.totalSize, total);
  // The fixture plans with flash-all off, so no version may be compared and nothing may be
  // skipped, whatever versions the case holds.
  EXPECT_FALSE(plan.compared);
  EXPECT_FALSE(plan.skipped);
}

// The assembled region: pieces back to back, each ROM image flagged last only when no ROM image
// follows, each balanced; all other bytes as in their source.
TEST_P(BiosMerge, AssembledRegionIsFlaggedAndBalanced) {
  // The filler is neither 0x00 nor 0x80, so an indicator byte that was not written cannot pass for
  // a correct one.
  Bytes region(plan.totalSize, 0xEE);
  AssembleBiosRegion(&plan, region.data());
  // Needs its own pass, because whether a ROM piece is the last one is known only after looking at
  // those behind it. In the case with flash device 0x71 this ends at 3, the FCode image.
  size_t lastRom = 0;
  for (U32 i = 0; i < plan.count; ++i) {
    if (plan.piece[i].rom) lastRom = i;
  }
  size_t pos = 0;
  for (U32 i = 0; i < plan.count; ++i) {
    const BIOS_REGION_PIECE& p = plan.piece[i];
    const U8* out = region.data() + pos;
    if (p.rom) {
      // Bytes 24 and 25 hold the little-endian offset of the PCI data structure, and the indicator
      // lies 21 bytes into it. A pointer of 0x1C would put it at 28 + 21 = 49.
      const size_t indicator = (out[24] | (out[25] << 8)) + 21u;
      EXPECT_EQ(out[indicator], i == lastRom ? 0x80 : 0x00) << "piece " << i;
      // The sum runs over the whole piece, so for a whole file it includes the applications behind
      // the ROM image.
      unsigned sum = 0;
      for (U32 k = 0; k < p.size; ++k) sum += out[k];
      EXPECT_EQ(sum % 256, 0u) << "piece " << i;
      // Leaves out the last byte, which holds the balancing value, and the indicator, which may
      // have been rewritten. Writing k + 1 < size avoids the unsigned wrap that size - 1 would
      // have at zero.
      for (U32 k = 0; k + 1 < p.size; ++k) {
        if (k != indicator) {
          ASSERT_EQ(out[k], p.data[k]) << "piece " << i << " byte " << k;
        }
      }
    } else {
      // Application pieces get neither a flag nor a balancing byte, so they must match their
      // source to the last byte.
      EXPECT_TRUE(std::equal(p.data, p.data + p.size, out)) << "piece " << i;
    }
    pos += p.size;
  }
  // The pieces together must fill exactly the size the plan announced, with no gap or remainder.
  EXPECT_EQ(pos, region.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosMerge, testing::ValuesIn(MergeCases()),
                         [](const testing::TestParamInfo<MergeCase>& i) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and use only letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// The compare type and flash version are checked only in rows where a comparison is expected; in
// the others their values are placeholders.
struct FlashAllCase {
  const char* name;
  BootRegionOptions file;
  BootRegionOptions flash;
  bool flashAll;
  bool compared;
  uint8_t compareType;
  uint32_t flashVersion;
  bool skipped;
};

void PrintTo(const FlashAllCase& c, std::ostream* os) {
  *os << c.name;
}

BootRegionOptions FCodeFile(uint32_t version) {
  BootRegionOptions o = testkit::DefaultBootFileOptions(testkit::kCodeFCode);
  o.roms[0] = testkit::FCodeRom(version);
  return o;
}

// Index 2 is the FCode image, because the default region holds x86, EFI and FCode in that order.
BootRegionOptions FlashWithFCode(uint32_t version) {
  BootRegionOptions o = FullFlash();
  o.roms[2] = testkit::FCodeRom(version);
  return o;
}

const std::vector<FlashAllCase>& FlashAllCases() {
  static const std::vector<FlashAllCase> cases = {
      {"X86SameVersionSkipped", X86File(0x72, MakeVersion(7, 21, 0, 0)), FullFlash(), true, true,
       0x00, MakeVersion(7, 21, 0, 0), true},
      {"X86OlderSkipped", X86File(0x72, MakeVersion(7, 20, 9, 9)), FullFlash(), true, true, 0x00,
       MakeVersion(7, 21, 0, 0), true},
      {"X86NewerDevByteFlashed", X86File(0x72, MakeVersion(7, 21, 0, 1)), FullFlash(), true, true,
       0x00, MakeVersion(7, 21, 0, 0), false},
      {"FlashWithoutX86CountsAsZero", X86File(0x72, MakeVersion(0, 0, 0, 1)),
       Region({testkit::EfiRom()}, false, false), true, true, 0x00, 0, false},
      {"SameVersionWithoutFlashAllFlashed", X86File(0x72, MakeVersion(7, 21, 0, 0)), FullFlash(),
       false, false, 0x00, 0, false},
      {"FCodeSameVersionSkipped", FCodeFile(MakeVersion(1, 0, 56, 0)),
       FlashWithFCode(MakeVersion(1, 0, 56, 0)), true, true, 0x01, MakeVersion(1, 0, 56, 0), true},
      {"FCodeNewerFlashed", FCodeFile(MakeVersion(1, 0, 57, 0)),
       FlashWithFCode(MakeVersion(1, 0, 56, 0)), true, true, 0x01, MakeVersion(1, 0, 56, 0), false},
      {"EfiIsNeverCompared", testkit::DefaultBootFileOptions(testkit::kCodeEfi), FullFlash(), true,
       false, 0x00, 0, false},
  };
  return cases;
}

class BiosFlashAllCompare : public testing::TestWithParam<FlashAllCase> {};

TEST_P(BiosFlashAllCompare, SkipsWhenFileIsNotNewer) {
  const FlashAllCase& c = GetParam();
  const Bytes file = testkit::BuildBootRegion(c.file);
  const Bytes flash = testkit::BuildBootRegion(c.flash);
  BIOS_REGION_PLAN plan = {};
  ASSERT_TRUE(PlanBiosRegion(file.data(), static_cast<U32>(file.size()), flash.data(),
                             static_cast<U32>(flash.size()), c.flashAll ? TRUE : FALSE, &plan));
  EXPECT_EQ(plan.compared != 0, c.compared);
  EXPECT_EQ(plan.skipped != 0, c.skipped);
  if (c.compared) {
    EXPECT_EQ(plan.compareType, c.compareType);
    EXPECT_EQ(plan.flashVersion, c.flashVersion);
    // The expected file version is read back from the file with the same code type, so the table
    // does not have to repeat it.
    EXPECT_EQ(plan.fileVersion,
              GetBiosVersion(file.data(), static_cast<U32>(file.size()), c.compareType));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosFlashAllCompare, testing::ValuesIn(FlashAllCases()),
                         [](const testing::TestParamInfo<FlashAllCase>& i) {
                           return std::string(i.param.name);
                         });

// A file that brings no whole image of its own kind is refused: flashing it would rewrite the
// region with nothing of the file in it and still report success.
TEST(BiosMergeRefused, FileWithoutUsableImageOfItsKind) {
  const Bytes flash = testkit::DefaultBootRegion();
  std::vector<Bytes> files;
  // A PA-RISC image is a kind the merge has no place for, even when the image itself is well
  // formed.
  files.push_back(testkit::BuildBootRegion(testkit::DefaultBootFileOptions(testkit::kCodePaRisc)));
  BootRegionOptions cut = X86File();
  cut.roms[0].imageLength = 0x100;  // claims 128 KiB; the file holds 64 KiB and the applications
  cut.apps.clear();
  files.push_back(testkit::BuildBootRegion(cut));
  // Begins with the ROM signature but ends after three bytes, long before the pointer at byte 24.
  files.push_back(Bytes{0x55, 0xAA, 0x00});
  files.push_back(Bytes{});
  for (const Bytes& f : files) {
    // Left without values on purpose of the test's scope: only the return value counts, and
    // nothing reads the plan after a refusal.
    BIOS_REGION_PLAN plan;
    // For the empty file data() may be a null pointer, so the planner has to refuse on the size of
    // zero without reading.
    EXPECT_FALSE(PlanBiosRegion(f.data(), static_cast<U32>(f.size()), flash.data(),
                                static_cast<U32>(flash.size()), FALSE, &plan))
        << "file of " << f.size() << " bytes";
  }
}

}  // namespace
