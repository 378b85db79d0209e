// SPDX-License-Identifier: Apache-2.0
// Boot-services builders, held to the ROM chain format by the readers of testkit_readers.h: image
// signatures, PCI data structures, lengths and last-image flags, each image's byte sum and the
// whole file's, the application images after the chain, regions with images left out or an
// alternate x86 image, and the version rules of x86, EFI and FCode images.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "testkit.h"
#include "testkit_readers.h"

namespace {

using namespace tkread;
using testkit::Bytes;

using tkread::operator<<;  // cases print as their name in failure messages

TEST(TkDefaultBootRegion, HoldsX86EfiFCodeAndTheirApplicationImages) {
  Bytes region = testkit::DefaultBootRegion(0x0087);
  EXPECT_GT(region.size(), 240u * 1024);
  EXPECT_LT(region.size(), 272u * 1024);

  size_t chainEnd = 0;
  auto roms = RomChain(region, &chainEnd);
  ASSERT_EQ(roms.size(), 3u);
  const uint8_t kinds[] = {0x00, 0x03, 0x01};
  for (size_t i = 0; i < roms.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roms[i].codeType, kinds[i]);
    EXPECT_EQ(U32(region, roms[i].pcir), 0x52494350u);
    EXPECT_EQ(roms[i].deviceId, 0x0087u);
    EXPECT_EQ(ByteSum(region, roms[i].offset, roms[i].length), 0u);
    EXPECT_EQ(roms[i].indicator, i + 1 == roms.size() ? 0x80u : 0u);
  }
  EXPECT_EQ(RomVersion(region, roms[0]), testkit::MakeVersion(7, 21, 0, 0));
  EXPECT_EQ(RomVersion(region, roms[1]), testkit::MakeVersion(7, 1, 4, 5));
  EXPECT_EQ(RomVersion(region, roms[2]), testkit::MakeVersion(1, 0, 56, 0));

  // Application images in the region's order; the EFI group differs from the x86 group.
  const uint32_t order[][2] = {{0x10, 0x0102}, {0x10, 0x0110}, {0x10, 0x0112}, {0x10, 0x0113},
                               {0x30, 0x0102}, {0x30, 0x0112}, {0x30, 0x0110}, {0x30, 0x0113}};
  auto apps = Apps(region);
  ASSERT_EQ(apps.size(), 8u);
  EXPECT_EQ(apps[0].offset, chainEnd);
  for (size_t i = 0; i < apps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((apps[i].fileCode >> 24) & 0xF0, order[i][0]);
    EXPECT_EQ(apps[i].fileCode & 0xFFFF, order[i][1]);
  }
  EXPECT_EQ(apps.back().offset + apps.back().imageSize, region.size());
}

// Version data of each code kind, read back with the extraction rules.
struct VersionCase {
  const char* name;
  testkit::RomImageOptions rom;
  uint32_t version;
};

testkit::RomImageOptions WithFCodeText(std::string text) {
  testkit::RomImageOptions r = testkit::FCodeRom();
  r.whatString = std::move(text);
  return r;
}

const VersionCase kVersionCases[] = {
    {"X86Pcir3", testkit::X86Rom(testkit::MakeVersion(7, 21, 3, 4), 0x0072, 3),
     testkit::MakeVersion(7, 21, 3, 4)},
    {"X86Pcir2", testkit::X86Rom(testkit::MakeVersion(7, 21, 3, 4), 0x0072, 2),
     testkit::MakeVersion(7, 21, 3, 4)},
    {"X86Pcir0", testkit::X86Rom(testkit::MakeVersion(1, 2, 0, 9), 0x0072, 0),
     testkit::MakeVersion(1, 2, 0, 9)},
    {"Efi", testkit::EfiRom(testkit::MakeVersion(1, 1, 4, 5)), testkit::MakeVersion(1, 1, 4, 5)},
    {"EfiTop", testkit::EfiRom(testkit::MakeVersion(7, 31, 15, 15)),
     testkit::MakeVersion(7, 31, 15, 15)},
    {"FCode", testkit::FCodeRom(testkit::MakeVersion(1, 0, 56, 0)),
     testkit::MakeVersion(1, 0, 56, 0)},
    {"FCodeDev", testkit::FCodeRom(testkit::MakeVersion(2, 11, 3, 7)),
     testkit::MakeVersion(2, 11, 3, 7)},
    {"FCodeOwnText", WithFCodeText("SAS2 FCode Version 3.04.05 (2025.12.01)"),
     testkit::MakeVersion(3, 4, 5, 0)},
};

class TkRomVersionData : public ::testing::TestWithParam<VersionCase> {};

TEST_P(TkRomVersionData, ReadsBackByTheExtractionRule) {
  const VersionCase& c = GetParam();
  Bytes img = testkit::BuildRomImage(c.rom, true);
  auto roms = RomChain(img);
  ASSERT_EQ(roms.size(), 1u);
  EXPECT_EQ(roms[0].pcirRevision, c.rom.pcirRevision);
  EXPECT_EQ(U16(img, roms[0].pcir + 10), c.rom.pcirRevision <= 2 ? 24u : 28u) << "structure Length";
  EXPECT_EQ(RomVersion(img, roms[0]), c.version);
  EXPECT_EQ(ByteSum(img, 0, img.size()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TkRomVersionData, ::testing::ValuesIn(kVersionCases),
                         CaseName<VersionCase>);

TEST(TkRomVersionPacking, EfiCodeRevisionPacking) {
  EXPECT_EQ(testkit::EfiCodeRevision(testkit::MakeVersion(1, 1, 4, 5)), 0x2145u);
  EXPECT_EQ(testkit::EfiRom(testkit::MakeVersion(1, 1, 4, 5)).codeRevision, 0x2145u);
  // The x86 version bytes sit right after the structure: offset 24 up to revision 2, 28 from 3.
  Bytes r2 = testkit::BuildRomImage(testkit::X86Rom(0x01020304, 0x0072, 2), true);
  Bytes r3 = testkit::BuildRomImage(testkit::X86Rom(0x01020304, 0x0072, 3), true);
  EXPECT_EQ(U16(r2, 0x1C + 24), 0x0403u);
  EXPECT_EQ(U16(r3, 0x1C + 28), 0x0403u);
}

// Deliberate faults: each override shows in the bytes and nowhere else it should not.
TEST(TkRomImageOverrides, SumIndicatorLengthAndSignatures) {
  testkit::RomImageOptions o = testkit::X86Rom();
  o.size = 0x1000;
  o.checksumResult = 0x5A;
  Bytes off = testkit::BuildRomImage(o, false);
  EXPECT_EQ(ByteSum(off, 0, off.size()), 0x5Au);
  EXPECT_EQ(U8(off, 0x1C + 21), 0u) << "not last";

  o.checksumResult = 0;
  o.indicator = 0x01;  // any non-zero bit, not only bit 7
  o.imageLength = 4;   // claims 2 KiB of a 4 KiB image
  o.signature = 0x55AA;
  o.pcirSignature = 0x50434952;
  Bytes odd = testkit::BuildRomImage(o, true);
  EXPECT_EQ(odd.size(), 0x1000u);
  EXPECT_EQ(U16(odd, 0), 0x55AAu);
  EXPECT_EQ(U32(odd, 0x1C), 0x50434952u);
  EXPECT_EQ(U8(odd, 0x1C + 21), 0x01u);
  EXPECT_EQ(U16(odd, 0x1C + 16), 4u);
  EXPECT_EQ(ByteSum(odd, 0, 4 * 512), 0u) << "balanced over the length the structure claims";

  // Without balancing only the balancing byte changes: the rest is laid out alike.
  o.signature = 0xAA55;
  Bytes balanced = testkit::BuildRomImage(o, true);
  o.balance = false;
  Bytes raw = testkit::BuildRomImage(o, true);
  ASSERT_EQ(raw.size(), balanced.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (i != 4 * 512 - 1) {
      ASSERT_EQ(raw[i], balanced[i]) << "byte " << i;
    }
  }
  EXPECT_NE(ByteSum(raw, 0, 4 * 512), 0u);
}

TEST(TkRomImageOverrides, SizeIsRoundedUpTo512) {
  testkit::RomImageOptions o = testkit::EfiRom();
  o.size = 1000;
  Bytes img = testkit::BuildRomImage(o, true);
  EXPECT_EQ(img.size(), 1024u);
  EXPECT_EQ(U16(img, 0x1C + 16), 2u);
}

TEST(TkApplicationImage, HeaderFieldsAndOverrides) {
  testkit::AppImageOptions a =
      testkit::AppImage(testkit::kAppCodeEfi, testkit::kAppCuOptions, 0x800);
  a.imageSize = 0x400;
  Bytes img = testkit::BuildAppImage(a);
  EXPECT_EQ(img.size(), 0x800u);
  EXPECT_EQ(U16(img, 0), 0xAA55u);
  EXPECT_EQ(U32(img, 56), testkit::MakeFileCode(0x30, 0x41, 0x0113));
  EXPECT_EQ(U32(img, 96), 0x400u);
  EXPECT_EQ(U32(img, 116), 0x29232840u);
  EXPECT_EQ(U32(img, 28), 0x52494350u) << "PCI structure of the application header";
}

// Boot-services files: one kind each, its ROM image first.
struct FileCase {
  const char* name;
  uint8_t codeType;
  size_t apps;
  uint32_t appClass;
};

class TkBootFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(TkBootFile, FirstImageIsItsKindAndFlaggedLast) {
  const FileCase& c = GetParam();
  Bytes file = testkit::BuildBootRegion(testkit::DefaultBootFileOptions(c.codeType, 0x0072));
  auto roms = RomChain(file);
  ASSERT_EQ(roms.size(), 1u);
  EXPECT_EQ(roms[0].codeType, c.codeType);
  EXPECT_EQ(roms[0].indicator, 0x80u);
  EXPECT_EQ(ByteSum(file, 0, roms[0].length), 0u);
  EXPECT_EQ(ByteSum(file, 0, file.size()), 0u) << "the whole file, application images included";
  auto apps = Apps(file);
  EXPECT_EQ(apps.size(), c.apps);
  for (const AppImage& a : apps) EXPECT_EQ((a.fileCode >> 24) & 0xF0, c.appClass);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TkBootFile,
                         ::testing::Values(FileCase{"X86", 0x00, 4, 0x10},
                                           FileCase{"Efi", 0x03, 4, 0x30},
                                           FileCase{"FCode", 0x01, 0, 0}),
                         CaseName<FileCase>);

TEST(TkBootRegion, PaddingAndLastFlagFollowTheChain) {
  testkit::BootRegionOptions o;
  o.roms = {testkit::X86Rom(), testkit::X86Rom(testkit::MakeVersion(7, 20, 0, 0), 0x0071)};
  o.roms[0].size = o.roms[1].size = 0x800;
  o.padTo = 0x2000;
  Bytes region = testkit::BuildBootRegion(o);
  ASSERT_EQ(region.size(), 0x2000u);
  auto roms = RomChain(region);
  ASSERT_EQ(roms.size(), 2u);
  EXPECT_EQ(roms[0].indicator, 0u);
  EXPECT_EQ(roms[1].indicator, 0x80u);
  EXPECT_EQ(roms[1].deviceId, 0x0071u);
  EXPECT_TRUE(Apps(region).empty());
  EXPECT_EQ(region[0x1000], 0xFFu);
  EXPECT_EQ(region.back(), 0xFFu);
}

// The whole-output sum: which byte gives way for it, and that ROM images keep their own sums.
struct FileSumCase {
  const char* name;
  testkit::BootRegionOptions options;  // with fileSum set
  uint8_t fileSum;                     // byte sum of the whole output
  uint8_t lastRomSum;                  // byte sum of the last ROM image on its own
  std::optional<size_t> changedAt;     // the one byte that differs from the build without fileSum
};

testkit::BootRegionOptions File(uint8_t codeType, uint8_t sum, uint32_t padTo = 0) {
  testkit::BootRegionOptions o = testkit::DefaultBootFileOptions(codeType, 0x0072);
  o.fileSum = sum;
  o.padTo = padTo;
  return o;
}

testkit::BootRegionOptions BalancedRegion() {
  testkit::BootRegionOptions o = testkit::DefaultBootRegionOptions(0x0072);
  o.fileSum = 0;
  return o;
}

// Sizes of the default files: x86 0x10000 + 0x8800 of applications, EFI 0x14000 + 0x6800,
// FCode 0xC000; the region 0x30000 + 0xF000. Padding of 0x80 bytes of 0xFF adds 0x80 to the sum
// (a multiple of 256 such bytes would add nothing).
const FileSumCase kFileSumCases[] = {
    {"X86", File(0x00, 0), 0, 0, 0x187FF},
    {"Efi", File(0x03, 0), 0, 0, 0x1A7FF},
    {"FCodeAlreadyBalanced", File(0x01, 0), 0, 0, std::nullopt},
    {"X86OffOnPurpose", File(0x00, 0x37), 0x37, 0, 0x187FF},
    {"X86PaddedKeepsTheFill", File(0x00, 0, 0x18880), 0, 0, 0x187FF},
    {"FCodePaddedUsesTheFill", File(0x01, 0, 0xC080), 0, 0, 0xC07F},
    {"FCodeOffMovesItsRomSum", File(0x01, 1), 1, 1, 0xBFFF},
    {"Region", BalancedRegion(), 0, 0, 0x3EFFF},
};

class TkBootFileSum : public ::testing::TestWithParam<FileSumCase> {};

TEST_P(TkBootFileSum, OneByteOutsideTheRomsReachesTheTarget) {
  const FileSumCase& c = GetParam();
  Bytes file = testkit::BuildBootRegion(c.options);
  testkit::BootRegionOptions asBuilt = c.options;
  asBuilt.fileSum.reset();
  Bytes plain = testkit::BuildBootRegion(asBuilt);
  ASSERT_EQ(file.size(), plain.size());
  EXPECT_EQ(ByteSum(file, 0, file.size()), c.fileSum);

  auto roms = RomChain(file);
  ASSERT_EQ(roms.size(), c.options.roms.size());
  for (size_t i = 0; i < roms.size(); ++i)
    EXPECT_EQ(ByteSum(file, roms[i].offset, roms[i].length),
              i + 1 == roms.size() ? c.lastRomSum : 0u)
        << "ROM " << i;

  std::vector<size_t> changed;
  for (size_t i = 0; i < file.size(); ++i)
    if (file[i] != plain[i]) changed.push_back(i);
  if (c.changedAt) {
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], *c.changedAt);
  } else {
    EXPECT_TRUE(changed.empty());
  }
  if (c.options.padTo != 0 && !c.options.apps.empty()) {
    EXPECT_EQ(file.back(), 0xFFu) << "padding left erased";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, TkBootFileSum, ::testing::ValuesIn(kFileSumCases),
                         CaseName<FileSumCase>);

TEST(TkBootFileSumLimits, DefaultRegionLeftAloneAndEmptyOutputRefused) {
  EXPECT_FALSE(testkit::DefaultBootRegionOptions(0x0072).fileSum.has_value());
  testkit::BootRegionOptions none;
  none.fileSum = 0;
  EXPECT_TRUE(testkit::BuildBootRegion(none).empty());
  none.fileSum = 1;
  EXPECT_THROW(testkit::BuildBootRegion(none), std::invalid_argument);
}

// Regions with images left out or an alternate x86 image: the chain keeps the region order, the
// last present image is flagged last, and only the application images of the kinds present follow.
struct ContentsCase {
  const char* name;
  testkit::BootRegionContents contents;
  std::vector<std::pair<uint8_t, uint16_t>> roms;  // code type and device ID, in chain order
  std::vector<uint32_t> appClasses;                // top nibble of each application's code type
};

testkit::BootRegionContents Contents(bool x86, std::optional<uint16_t> alt, bool efi, bool fcode) {
  testkit::BootRegionContents c;
  c.x86 = x86;
  c.altX86Device = alt;
  c.efi = efi;
  c.fcode = fcode;
  return c;
}

const std::vector<uint32_t> kX86Apps = {0x10, 0x10, 0x10, 0x10},
                            kEfiApps = {0x30, 0x30, 0x30, 0x30},
                            kBothApps = {0x10, 0x10, 0x10, 0x10, 0x30, 0x30, 0x30, 0x30};

const ContentsCase kContentsCases[] = {
    {"AltX86",
     Contents(true, 0x0073, true, true),
     {{0x00, 0x0087}, {0x00, 0x0073}, {0x03, 0x0087}, {0x01, 0x0087}},
     kBothApps},
    {"NoX86",
     Contents(false, std::nullopt, true, true),
     {{0x03, 0x0087}, {0x01, 0x0087}},
     kEfiApps},
    {"NoEfi",
     Contents(true, std::nullopt, false, true),
     {{0x00, 0x0087}, {0x01, 0x0087}},
     kX86Apps},
    {"NoFCode",
     Contents(true, std::nullopt, true, false),
     {{0x00, 0x0087}, {0x03, 0x0087}},
     kBothApps},
    {"AltX86Alone", Contents(false, 0x0086, false, false), {{0x00, 0x0086}}, {}},
    {"FCodeAlone", Contents(false, std::nullopt, false, true), {{0x01, 0x0087}}, {}},
    {"Nothing", Contents(false, std::nullopt, false, false), {}, {}},
};

class TkBootRegionContents : public ::testing::TestWithParam<ContentsCase> {};

TEST_P(TkBootRegionContents, ChainAndApplicationsOfTheKindsPresent) {
  const ContentsCase& c = GetParam();
  Bytes region = testkit::BuildBootRegion(testkit::DefaultBootRegionOptions(0x0087, c.contents));
  size_t chainEnd = 0;
  auto roms = RomChain(region, &chainEnd);
  ASSERT_EQ(roms.size(), c.roms.size());
  for (size_t i = 0; i < roms.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roms[i].codeType, c.roms[i].first);
    EXPECT_EQ(roms[i].deviceId, c.roms[i].second);
    EXPECT_EQ(roms[i].indicator, i + 1 == roms.size() ? 0x80u : 0u);
    EXPECT_EQ(ByteSum(region, roms[i].offset, roms[i].length), 0u);
  }
  for (const RomImage& r : roms) {
    if (r.codeType == 0x00) {
      EXPECT_EQ(RomVersion(region, r), testkit::MakeVersion(7, 21, 0, 0))
          << "x86 images share the version";
    }
  }
  auto apps = Apps(region);
  ASSERT_EQ(apps.size(), c.appClasses.size());
  for (size_t i = 0; i < apps.size(); ++i)
    EXPECT_EQ((apps[i].fileCode >> 24) & 0xF0, c.appClasses[i]) << "app " << i;
  size_t end = apps.empty() ? chainEnd : apps.back().offset + apps.back().imageSize;
  EXPECT_EQ(end, region.size()) << "nothing after the last image";
}

INSTANTIATE_TEST_SUITE_P(Cases, TkBootRegionContents, ::testing::ValuesIn(kContentsCases),
                         CaseName<ContentsCase>);

TEST(TkBootRegionDefaultContents, GiveTheDefaultRegion) {
  EXPECT_EQ(testkit::BuildBootRegion(
                testkit::DefaultBootRegionOptions(0x0087, testkit::BootRegionContents{})),
            testkit::DefaultBootRegion(0x0087));
}

// Signature faults in a file: the fields read back, and both the ROM image and the file stay
// balanced.
TEST(TkBootFileSignatures, FaultsKeepTheRomAndTheFileBalanced) {
  testkit::BootRegionOptions o = testkit::DefaultBootFileOptions(testkit::kCodeX86, 0x0072);
  o.roms[0].signature = 0x55AA;
  o.roms[0].pcirSignature = 0x51494351;
  Bytes file = testkit::BuildBootRegion(o);
  EXPECT_EQ(U16(file, 0), 0x55AAu);
  EXPECT_EQ(U32(file, 0x1C), 0x51494351u);
  EXPECT_EQ(ByteSum(file, 0, U16(file, 0x1C + 16) * 512u), 0u);
  EXPECT_EQ(ByteSum(file, 0, file.size()), 0u);
}

}  // namespace
