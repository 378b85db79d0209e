// SPDX-License-Identifier: Apache-2.0
// Whole boot-services regions given to "-b": which files count as a chain, the image-by-image
// walk of a chain (each check on the image where it fails, the erased bytes after the last image)
// and the plan of a chain (the file whole, compared with the flash only in flash-all mode).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "biosimage.h"
#include "testkit.h"

namespace {

using testkit::BootRegionContents;
using testkit::BootRegionOptions;
using testkit::Bytes;
using testkit::MakeVersion;

// The default region: x86 at 0 (64 KiB), EFI at 0x10000 (80 KiB), FCode at 0x24000 (48 KiB), then
// the x86 application images at 0x30000, 0x31000, 0x37000, 0x38000 and the EFI ones at 0x38800,
// 0x39800, 0x3A800, 0x3E800; it ends at 0x3F000.
const U32 kEfiAt = 0x10000, kFCodeAt = 0x24000, kX86CuOptionsAt = 0x38000, kLastAppAt = 0x3E800,
          kRegionEnd = 0x3F000;

// The braces given by the callers mean, in order: x86 present, device of the second x86 image if
// there is one, EFI present, FCode present.
Bytes Region(const BootRegionContents& contents = {}) {
  return testkit::BuildBootRegion(testkit::DefaultBootRegionOptions(0x72, contents));
}
// Changes the options before the region is built, which suits faults in header fields. Cases that
// need a wrong byte or a cut file edit the built bytes instead.
Bytes RegionWith(void (*change)(BootRegionOptions&)) {
  BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
  change(o);
  return testkit::BuildBootRegion(o);
}
// Leaves EFI as the last ROM image, ending exactly at the end of the file. The change runs last,
// so it sees the options with the applications already removed.
Bytes X86AndEfiWithoutApps(void (*change)(BootRegionOptions&)) {
  BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72, {true, {}, true, false});
  o.apps.clear();
  change(o);
  return testkit::BuildBootRegion(o);
}

// The result is passed in without initial values, so the tests depend on CheckBiosChain setting
// each field they read, after a failure as well as after success.
BIOS_CHAIN_RESULT Check(const Bytes& b, BOOLEAN* ok) {
  BIOS_CHAIN_RESULT r;
  *ok = CheckBiosChain(b.data(), static_cast<U32>(b.size()), &r);
  return r;
}

// ---- Valid chains ----

struct ValidCase {
  const char* name;
  // A function and not the bytes themselves, so each region is built when its test runs and not
  // while the table is initialised.
  Bytes (*file)();
  // The end of the last image, not of the file: an erased tail does not move it.
  U32 romImages, appImages, imagesEnd;
};
void PrintTo(const ValidCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<ValidCase> kValid = {
    {"EveryDefaultImage", [] { return Region(); }, 3, 8, kRegionEnd},
    {"X86AndEfiOnly",
     [] {
       // Without the 48 KiB FCode image everything behind it moves down by 0xC000, so the images
       // end at 0x3F000 - 0xC000 = 0x33000.
       return Region({true, {}, true, false});
     },
     2, 8, kRegionEnd - 0xC000},
    {"WithAlternateX86",
     [] {
       // The second x86 image adds 64 KiB, which moves the end from 0x3F000 to 0x4F000.
       return Region({true, 0x73, true, true});
     },
     4, 8, kRegionEnd + 0x10000},
    {"ErasedTail",
     [] {
       Bytes b = Region();
       // Adds 0x31000 erased bytes from 0x3F000 on, and the images must still be reported as
       // ending at 0x3F000.
       b.resize(0x70000, 0xFF);
       return b;
     },
     3, 8, kRegionEnd},
    {"ZeroAndErasedTail",
     [] {
       Bytes b = Region();
       // The tail is 0x00 from 0x3F000 to 0x40000 and 0xFF from there to 0x41000. Both values
       // count as erased, even mixed in one tail.
       b.resize(0x40000, 0x00);
       b.resize(0x41000, 0xFF);
       return b;
     },
     3, 8, kRegionEnd},
    {"RomImagesOnly", [] { return X86AndEfiWithoutApps([](BootRegionOptions&) {}); }, 2, 0,
     0x24000},
};

class BiosChainValid : public testing::TestWithParam<ValidCase> {};

TEST_P(BiosChainValid, CountsEveryImageAndWhereTheyEnd) {
  const ValidCase& c = GetParam();
  const Bytes file = c.file();
  BOOLEAN ok = FALSE;
  const BIOS_CHAIN_RESULT r = Check(file, &ok);
  // On failure the message names the check and image that stopped the walk, which the boolean
  // alone would not tell.
  EXPECT_TRUE(ok) << "check " << r.check << " on image " << r.image;
  EXPECT_EQ(r.check, BIOS_CHAIN_VALID);
  EXPECT_EQ(r.romImages, c.romImages);
  EXPECT_EQ(r.appImages, c.appImages);
  EXPECT_EQ(r.imagesEnd, c.imagesEnd);
  // The quick chain test must agree with the full walk on each valid file, or a good region would
  // be handled as a single image.
  EXPECT_TRUE(IsBiosChain(file.data(), static_cast<U32>(file.size())));
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosChainValid, testing::ValuesIn(kValid),
                         [](const auto& i) { return std::string(i.param.name); });

// Image numbers count from 1 while the x86 array is indexed from 0, so x86[1] holds image 2. Its
// offset is 0x10000 because the first image takes 64 KiB.
TEST(BiosChainValid, NotesTheFirstImageAndBothX86Images) {
  BOOLEAN ok = FALSE;
  const BIOS_CHAIN_RESULT r = Check(Region({true, 0x73, true, true}), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.firstCodeType, 0x00);
  EXPECT_EQ(r.firstDeviceId, 0x72);
  EXPECT_TRUE(r.x86[0].present);
  EXPECT_EQ(r.x86[0].image, 1u);
  EXPECT_EQ(r.x86[0].deviceId, 0x72);
  EXPECT_TRUE(r.x86[1].present);
  EXPECT_EQ(r.x86[1].image, 2u);
  EXPECT_EQ(r.x86[1].offset, 0x10000u);
  EXPECT_EQ(r.x86[1].deviceId, 0x73);

  // With no x86 image in the region, EFI comes first and the x86 entry must be marked absent.
  const BIOS_CHAIN_RESULT noX86 = Check(Region({false, {}, true, true}), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(noX86.firstCodeType, 0x03);
  EXPECT_FALSE(noX86.x86[0].present);
}

// ---- The first failed check, on the image where it fails ----

struct FaultCase {
  const char* name;
  Bytes (*file)();
  BIOS_CHAIN_CHECK check;
  // Counted from 1 through the ROM images and on through the applications; 0 means the fault lies
  // in the tail and belongs to no image.
  U32 image;
  U32 offset;
  // Application images report 0xFF. BIOS_CHAIN_NO_CODE_TYPE is expected where the walk fails
  // before it can read a code type, and for the tail.
  U16 codeType;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

// Two 512-byte x86 images: the first not flagged last, the second's PCI structure 4 KiB away.
Bytes SecondPciStructPastTheFile() {
  testkit::RomImageOptions x86 = testkit::X86Rom();
  x86.size = 0x200;
  // Must not be flagged last, otherwise the walk would not go on to the second ROM image.
  Bytes b = testkit::BuildRomImage(x86, false);
  Bytes second = testkit::BuildRomImage(x86, true);
  // Sets the little-endian pointer to 0x1000, which puts the structure at 0x200 + 0x1000 = 0x1200
  // in a file of only 0x400 bytes.
  second[24] = 0x00;
  second[25] = 0x10;
  b.insert(b.end(), second.begin(), second.end());
  return b;
}

// With three ROM images, apps[3] is image 3 + 4 = 7 and apps[7] is image 11. The expected offsets
// are those of the unchanged layout, as each fault leaves the images before it intact.
const std::vector<FaultCase> kFaults = {
    {"EfiChecksum",
     [] {
       Bytes b = Region();
       // Flipping one bit in the body changes the byte sum by one and touches no header field, so
       // only the checksum can fail.
       b[kEfiAt + 0x200] ^= 0x01;
       return b;
     },
     BIOS_CHAIN_CHECKSUM, 2, kEfiAt, 0x03},
    {"EfiRomSignature",
     [] { return RegionWith([](BootRegionOptions& o) { o.roms[1].signature = 0xAA56; }); },
     BIOS_CHAIN_ROM_SIGNATURE, 2, kEfiAt, BIOS_CHAIN_NO_CODE_TYPE},
    {"FCodePciSignature",
     [] { return RegionWith([](BootRegionOptions& o) { o.roms[2].pcirSignature = 0x51494350; }); },
     BIOS_CHAIN_PCI_SIGNATURE, 3, kFCodeAt, 0x01},
    {"SecondPciStructPastTheFile", SecondPciStructPastTheFile, BIOS_CHAIN_PCI_OUTSIDE, 2, 0x200,
     BIOS_CHAIN_NO_CODE_TYPE},
    {"EfiLengthZero",
     [] { return RegionWith([](BootRegionOptions& o) { o.roms[1].imageLength = 0; }); },
     BIOS_CHAIN_LENGTH_ZERO, 2, kEfiAt, 0x03},
    {"FCodePastTheEnd",
     [] { return RegionWith([](BootRegionOptions& o) { o.roms[2].imageLength = 0x100; }); },
     BIOS_CHAIN_PAST_END, 3, kFCodeAt, 0x01},
    {"FCodeNotFlaggedBeforeTheApplications",
     [] { return RegionWith([](BootRegionOptions& o) { o.roms[2].indicator = 0; }); },
     BIOS_CHAIN_NOT_LAST, 3, kFCodeAt, 0x01},
    {"EfiNotFlaggedAtTheEndOfTheFile",
     [] { return X86AndEfiWithoutApps([](BootRegionOptions& o) { o.roms[1].indicator = 0; }); },
     BIOS_CHAIN_NOT_LAST, 2, kEfiAt, 0x03},
    {"ApplicationSizeBelowItsHeader",
     [] { return RegionWith([](BootRegionOptions& o) { o.apps[3].imageSize = 100; }); },
     BIOS_CHAIN_APP_SIZE, 7, kX86CuOptionsAt, 0xFF},
    {"ApplicationPastTheEnd",
     [] { return RegionWith([](BootRegionOptions& o) { o.apps[7].imageSize = 0x10000; }); },
     BIOS_CHAIN_APP_SIZE, 11, kLastAppAt, 0xFF},
    {"ApplicationHeaderCut",
     [] {
       Bytes b = Region();
       // Leaves 100 bytes of the last application, too few for its header, so the walk must stop
       // before reading a size from it.
       b.resize(kLastAppAt + 100);
       return b;
     },
     BIOS_CHAIN_APP_HEADER, 11, kLastAppAt, 0xFF},
    {"TailNotErased",
     [] {
       Bytes b = Region();
       b.resize(0x40000, 0xFF);
       // One byte that is not erased in the middle of an erased tail. The reported offset is that
       // of the byte itself, not the start of the tail at 0x3F000.
       b[0x3F800] = 0x12;
       return b;
     },
     BIOS_CHAIN_NOT_ERASED, 0, 0x3F800, BIOS_CHAIN_NO_CODE_TYPE},
};

class BiosChainFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BiosChainFault, NamesTheImageItsOffsetAndTheCheck) {
  const FaultCase& c = GetParam();
  // Starts as TRUE so that a check that forgets to set the verdict fails the test; the tests of
  // valid chains start from FALSE for the same reason.
  BOOLEAN ok = TRUE;
  const BIOS_CHAIN_RESULT r = Check(c.file(), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(r.check, c.check);
  EXPECT_EQ(r.image, c.image);
  EXPECT_EQ(r.offset, c.offset);
  EXPECT_EQ(r.codeType, c.codeType);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosChainFault, testing::ValuesIn(kFaults),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Chain or single image ----

TEST(BiosChainOrSingle, DecidedByTheFirstImagesLastImageFlag) {
  // A region with a single ROM image is not a chain even though applications follow, because its
  // first image is already flagged last. Input too short or broken to reach that flag also counts
  // as no chain.
  const struct {
    const char* name;
    Bytes file;
    bool chain;
  } cases[] = {
      {"x86 file", testkit::BuildBootRegion(testkit::DefaultBootFileOptions()), false},
      {"FCode file", testkit::BuildBootRegion(testkit::DefaultBootFileOptions(testkit::kCodeFCode)),
       false},
      {"region", Region(), true},
      {"region of one ROM image", Region({true, {}, false, false}), false},
      {"region, first PCI structure signature broken",
       RegionWith([](BootRegionOptions& o) { o.roms[0].pcirSignature = 0; }), false},
      {"ROM signature alone", Bytes{0x55, 0xAA}, false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) {
    // The comparison with 0 turns the BOOLEAN into a bool, so any nonzero value counts as true.
    EXPECT_EQ(IsBiosChain(c.file.data(), static_cast<U32>(c.file.size())) != 0, c.chain) << c.name;
  }
}

// ---- The plan of a chain ----

struct ChainPlanCase {
  const char* name;
  // Held by value, since the plan's single piece points into these bytes for as long as the test
  // runs.
  Bytes file;
  bool flashAll;
  bool compared;
  U8 compareType;
  bool skipped;
};
void PrintTo(const ChainPlanCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes RegionX86(uint32_t version) {
  BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
  o.roms[0] = testkit::X86Rom(version, 0x72);
  return testkit::BuildBootRegion(o);
}

// The first image alone decides what is compared: x86 or FCode in front is compared by its own
// type, while EFI in front means no comparison, even with an FCode image behind it.
std::vector<ChainPlanCase> ChainPlanCases() {
  return {
      {"NewerX86Flashed", RegionX86(MakeVersion(7, 22, 0, 0)), true, true, 0x00, false},
      {"SameX86Skipped", RegionX86(MakeVersion(7, 21, 0, 0)), true, true, 0x00, true},
      {"OlderX86WithoutFlashAllFlashed", RegionX86(MakeVersion(7, 1, 0, 0)), false, false, 0x00,
       false},
      {"FCodeFirstSameSkipped", testkit::BuildBootRegion([] {
         BootRegionOptions o;
         o.roms = {testkit::FCodeRom(), testkit::EfiRom()};
         return o;
       }()),
       true, true, 0x01, true},
      {"EfiFirstNeverCompared", Region({false, {}, true, true}), true, false, 0x00, false},
  };
}

class BiosChainPlan : public testing::TestWithParam<ChainPlanCase> {};

TEST_P(BiosChainPlan, WholeFileOnePieceComparedOnlyInFlashAllMode) {
  const ChainPlanCase& c = GetParam();
  const Bytes flash = Region();  // x86 7.21.0.0, FCode 1.0.56.0
  // Has no initial values, so the planner itself must set the count and both verdicts, also when
  // it compares nothing.
  BIOS_REGION_PLAN plan;
  ASSERT_TRUE(PlanBiosChain(c.file.data(), static_cast<U32>(c.file.size()), flash.data(),
                            static_cast<U32>(flash.size()), c.flashAll ? TRUE : FALSE, &plan));
  // Checked for skipped rows as well: a plan marked as skipped still carries the whole file as its
  // piece.
  ASSERT_EQ(plan.count, 1u);
  EXPECT_EQ(plan.piece[0].data, c.file.data());
  EXPECT_EQ(plan.piece[0].size, c.file.size());
  EXPECT_FALSE(plan.piece[0].rom) << "a chain is copied as it is: no flag, no balancing byte";
  EXPECT_EQ(plan.totalSize, c.file.size());
  EXPECT_EQ(plan.compared != 0, c.compared);
  EXPECT_EQ(plan.skipped != 0, c.skipped);
  if (c.compared) {
    EXPECT_EQ(plan.compareType, c.compareType);
  }

  // Assembling must give back the file byte for byte, which would fail if a flag or balancing byte
  // were written into a chain.
  Bytes assembled(plan.totalSize);
  AssembleBiosRegion(&plan, assembled.data());
  EXPECT_EQ(assembled, c.file);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosChainPlan, testing::ValuesIn(ChainPlanCases()),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
