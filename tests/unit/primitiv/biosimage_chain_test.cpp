// SPDX-License-Identifier: Apache-2.0
// ROM chain and application image searches over boot-services regions built by the testkit, their
// bounds (zero lengths, images past the buffer), and the two checksums.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "biosimage.h"
#include "flashbios.h"
#include "pal_testing.h"
#include "palprint.h"
#include "testkit.h"

namespace {

using testkit::BootRegionOptions;
using testkit::Bytes;
using testkit::MakeVersion;

// Offsets of every image of a region as the builder lays them out: ROM images rounded up to 512
// bytes, then the application images back to back.
std::vector<uint32_t> Offsets(const BootRegionOptions& o) {
  std::vector<uint32_t> at;
  uint32_t pos = 0;
  for (const testkit::RomImageOptions& r : o.roms) {
    at.push_back(pos);
    pos += (std::max<uint32_t>(r.size, 1) + 511) / 512 * 512;
  }
  for (const testkit::AppImageOptions& a : o.apps) {
    at.push_back(pos);
    pos += std::max<uint32_t>(a.size, 192);
  }
  return at;
}

// x86 (0x72), EFI, second x86 (0x73), FCode, then the x86 and EFI application images.
BootRegionOptions FourRomRegion() {
  BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
  o.roms.insert(o.roms.begin() + 2, testkit::X86Rom(MakeVersion(7, 21, 0, 0), 0x73));
  return o;
}

struct CoreCase {
  const char* name;
  uint8_t coreType;
  int index;  // index of the expected ROM image, -1: not found
};

void PrintTo(const CoreCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<CoreCase> kCoreCases = {
    {"FirstX86", 0x00, 0}, {"SecondX86", X86_CODE_TYPE_ALT, 2}, {"Efi", 0x03, 1},
    {"FCode", 0x01, 3},    {"PaRiscAbsent", 0x02, -1},
};

class BiosCoreImage : public testing::TestWithParam<CoreCase> {};

TEST_P(BiosCoreImage, FoundWhereBuilt) {
  const BootRegionOptions o = FourRomRegion();
  const Bytes region = testkit::BuildBootRegion(o);
  const std::vector<uint32_t> at = Offsets(o);
  U32 offset = 0xDEAD, size = 0xBEEF;
  const BOOLEAN found = GetCoreImage(region.data(), static_cast<U32>(region.size()), &offset, &size,
                                     GetParam().coreType);
  if (GetParam().index < 0) {
    EXPECT_FALSE(found);
    return;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(offset, at[GetParam().index]);
  EXPECT_EQ(size, o.roms[GetParam().index].size);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosCoreImage, testing::ValuesIn(kCoreCases),
                         [](const testing::TestParamInfo<CoreCase>& i) {
                           return std::string(i.param.name);
                         });

// A chain that cannot be walked to the wanted image gives "not found", never a read past the end.
struct BrokenChainCase {
  const char* name;
  void (*spoil)(BootRegionOptions&);
  uint8_t coreType;
};

void PrintTo(const BrokenChainCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<BrokenChainCase> kBrokenChains = {
    {"AnyIndicatorBitEndsSearch", [](BootRegionOptions& o) { o.roms[0].indicator = 0x01; }, 0x03},
    {"ZeroImageLength", [](BootRegionOptions& o) { o.roms[0].imageLength = 0; }, 0x03},
    {"ImageLengthPastBuffer", [](BootRegionOptions& o) { o.roms[2].imageLength = 0xFFFF; }, 0x01},
    {"NoSecondX86", [](BootRegionOptions& o) { o.roms.erase(o.roms.begin() + 2); },
     X86_CODE_TYPE_ALT},
};

class BiosBrokenChain : public testing::TestWithParam<BrokenChainCase> {};

TEST_P(BiosBrokenChain, NotFound) {
  BootRegionOptions o = FourRomRegion();
  o.apps.clear();
  GetParam().spoil(o);
  const Bytes region = testkit::BuildBootRegion(o);
  U32 offset = 0, size = 0;
  EXPECT_FALSE(GetCoreImage(region.data(), static_cast<U32>(region.size()), &offset, &size,
                            GetParam().coreType));
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosBrokenChain, testing::ValuesIn(kBrokenChains),
                         [](const testing::TestParamInfo<BrokenChainCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(BiosCoreImageBounds, RegionCutShortInsideTheWantedImage) {
  const BootRegionOptions o = FourRomRegion();
  const Bytes region = testkit::BuildBootRegion(o);
  const std::vector<uint32_t> at = Offsets(o);
  U32 offset = 0, size = 0;
  // The buffer ends one byte before the end of the FCode image.
  EXPECT_FALSE(GetCoreImage(region.data(), at[3] + o.roms[3].size - 1, &offset, &size, 0x01));
  EXPECT_TRUE(GetCoreImage(region.data(), at[3] + o.roms[3].size, &offset, &size, 0x01));
  // The buffer ends inside the first image's PCI data structure.
  EXPECT_FALSE(GetCoreImage(region.data(), 40, &offset, &size, 0x00));
  EXPECT_FALSE(GetCoreImage(region.data(), 1, &offset, &size, 0x00));
}

struct AppCase {
  const char* name;
  uint8_t extClass;
  uint16_t extType;
  int app;  // index among the application images, -1: not found
};

void PrintTo(const AppCase& c, std::ostream* os) {
  *os << c.name;
}

// Region order: x86 strings, CU, CU strings, CU options; EFI strings, CU strings, CU, CU options.
const std::vector<AppCase> kAppCases = {
    {"X86Strings", X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS, 0},
    {"X86Cu", X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU, 1},
    {"X86CuStrings", X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU_STRINGS, 2},
    {"X86CuOptions", X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU_OPTIONS, 3},
    {"EfiStrings", EFI_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS, 4},
    {"EfiCuStrings", EFI_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU_STRINGS, 5},
    {"EfiCu", EFI_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU, 6},
    {"EfiCuOptions", EFI_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU_OPTIONS, 7},
    {"FCodeClassAbsent", FCODE_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS, -1},
    {"BiosDataAbsent", X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_BIOS_DATA, -1},
};

class BiosExtendedImage : public testing::TestWithParam<AppCase> {};

TEST_P(BiosExtendedImage, FoundWhereBuilt) {
  const BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
  const Bytes region = testkit::BuildBootRegion(o);
  const std::vector<uint32_t> at = Offsets(o);
  U32 offset = 0, size = 0;
  const BOOLEAN found = GetExtendedImage(region.data(), static_cast<U32>(region.size()), &offset,
                                         &size, GetParam().extClass, GetParam().extType);
  if (GetParam().app < 0) {
    EXPECT_FALSE(found);
    return;
  }
  ASSERT_TRUE(found);
  EXPECT_EQ(offset, at[o.roms.size() + GetParam().app]);
  EXPECT_EQ(size, o.apps[GetParam().app].size);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosExtendedImage, testing::ValuesIn(kAppCases),
                         [](const testing::TestParamInfo<AppCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(BiosExtendedImageBounds, ZeroImageSizeAndOversizeEndTheSearch) {
  BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
  o.apps[0].imageSize = 0;  // x86 strings claims no size: nothing after it can be reached
  Bytes region = testkit::BuildBootRegion(o);
  U32 offset = 0, size = 0;
  EXPECT_FALSE(GetExtendedImage(region.data(), static_cast<U32>(region.size()), &offset, &size,
                                X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU));
  o.apps[0].imageSize = 0x7FFFFFFF;  // claims more than the buffer holds
  region = testkit::BuildBootRegion(o);
  EXPECT_FALSE(GetExtendedImage(region.data(), static_cast<U32>(region.size()), &offset, &size,
                                X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_BIOS_STRINGS));
}

TEST(BiosExtendedImageBounds, SearchStopsAtImageSizeMax) {
  const BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
  const Bytes region = testkit::BuildBootRegion(o);
  const std::vector<uint32_t> at = Offsets(o);
  U32 offset = 0, size = 0;
  const uint32_t cuOptions = at[o.roms.size() + 3];
  EXPECT_FALSE(GetExtendedImage(region.data(), cuOptions, &offset, &size, X86_IMAGE_CLASS,
                                ZPI2_APP_FC_APP_TYPE_CU_OPTIONS));
  EXPECT_TRUE(GetExtendedImage(region.data(), cuOptions + o.apps[3].size, &offset, &size,
                               X86_IMAGE_CLASS, ZPI2_APP_FC_APP_TYPE_CU_OPTIONS));
}

TEST(BiosChecksums, BalancingByteMakesTheImageSumToZero) {
  struct Case {
    std::vector<U8> bytes;
    U8 expected;
  };
  const std::vector<Case> cases = {
      {{0x01, 0x02, 0x03, 0xFF}, 0xFA},  // the old last byte does not count
      {{0x80, 0x80, 0x00}, 0x00},
      {{0x00}, 0x00},
      {{0xFF, 0x00, 0x42}, 0x01},
  };
  for (const Case& c : cases) {
    std::vector<U8> b = c.bytes;
    const U8 fix = CalcBootServiceChecksum(b.data(), static_cast<U32>(b.size()));
    EXPECT_EQ(fix, c.expected);
    EXPECT_EQ(b.back(), 0) << "the last byte is cleared";
    b.back() = fix;
    EXPECT_EQ(std::accumulate(b.begin(), b.end(), 0u) % 256, 0u);
  }
}

TEST(BiosChecksums, FileSumAndItsVerdict) {
  std::vector<U8> b = {0x10, 0x20, 0xD0};
  EXPECT_EQ(BIOSChecksum(b.data(), static_cast<U32>(b.size())), 0);
  EXPECT_STREQ(PalPrintBufferText(), "\t\tBIOS Image has a Valid Checksum. \n\n");
  b.push_back(0x9C);
  EXPECT_EQ(BIOSChecksum(b.data(), static_cast<U32>(b.size())), 0x9C);
  EXPECT_STREQ(PalPrintBufferText(), "\t\tERROR: BIOS Image Checksum Failed: 0000009C\n\n");
}

}  // namespace
