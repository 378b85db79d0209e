// SPDX-License-Identifier: Apache-2.0
// Version words of boot-services images: x86 from CodeRevision and the two bytes after the PCI data
// structure (placed by its revision), EFI packed in CodeRevision, FCode from the what-string, and
// the FIRST_BIOS_IMAGE rule. Images come from the testkit builders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "biosimage.h"
#include "testkit.h"

namespace {

using testkit::BootRegionOptions;
using testkit::MakeVersion;
using testkit::RomImageOptions;

RomImageOptions WithWhat(const std::string& what) {
  RomImageOptions r = testkit::FCodeRom();
  r.whatString = what;
  return r;
}

RomImageOptions EfiWithCodeRevision(uint16_t codeRevision) {
  RomImageOptions r = testkit::EfiRom();
  r.codeRevision = codeRevision;
  return r;
}

RomImageOptions WithIndicator(RomImageOptions r, uint8_t indicator) {
  r.indicator = indicator;
  return r;
}

RomImageOptions WithImageLength(RomImageOptions r, uint16_t imageLength) {
  r.imageLength = imageLength;
  return r;
}

struct VersionCase {
  const char* name;
  std::vector<RomImageOptions> roms;
  uint8_t findCodeType;
  uint32_t expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
  *os << c.name;
}

const uint32_t kNone = 0xFFFFFFFF;

// x86 images with Unit and Dev not 0, so that reading the bytes from the wrong place shows.
const std::vector<VersionCase> kCases = {
    {"X86StructRevision3ReadsAt28",
     {testkit::X86Rom(MakeVersion(7, 21, 3, 4), 0x72, 3)},
     0x00,
     MakeVersion(7, 21, 3, 4)},
    {"X86StructRevision0ReadsAt24",
     {testkit::X86Rom(MakeVersion(7, 21, 3, 4), 0x72, 0)},
     0x00,
     MakeVersion(7, 21, 3, 4)},
    {"X86StructRevision2ReadsAt24",
     {testkit::X86Rom(MakeVersion(2, 5, 9, 1), 0x72, 2)},
     0x00,
     MakeVersion(2, 5, 9, 1)},
    {"EfiCodeRevision2145", {EfiWithCodeRevision(0x2145)}, 0x03, MakeVersion(1, 1, 4, 5)},
    {"EfiTopFieldsFull", {EfiWithCodeRevision(0xFFFF)}, 0x03, MakeVersion(7, 31, 15, 15)},
    {"FCodeVersionWithDate",
     {WithWhat("Vantix SAS2 FCode Version 1.00.56 (2026.01.12)")},
     0x01,
     MakeVersion(1, 0, 56, 0)},
    {"FCodeVersionWithDev",
     {WithWhat("Vantix FCode Version 2.03.41.17 (2026.01.12)")},
     0x01,
     MakeVersion(2, 3, 41, 17)},
    {"FCodeHexDigitMajor",
     {WithWhat("FCode Version A.10.20 (x)")},
     0x01,
     MakeVersion(10, 10, 20, 0)},
    {"FCodeWithoutMarker", {WithWhat("")}, 0x01, kNone},
    {"FCodeLaterImageReplaces",
     {testkit::FCodeRom(MakeVersion(1, 0, 56, 0)), testkit::FCodeRom(MakeVersion(3, 2, 1, 0))},
     0x01,
     MakeVersion(3, 2, 1, 0)},
    {"FCodeWithoutMarkerKeepsEarlierVersion",
     {testkit::FCodeRom(MakeVersion(1, 0, 56, 0)), WithWhat("")},
     0x01,
     MakeVersion(1, 0, 56, 0)},
    {"FirstBiosImageX86OverridesEarlierFCode",
     {testkit::FCodeRom(MakeVersion(1, 0, 56, 0)), testkit::X86Rom(MakeVersion(7, 21, 0, 0))},
     0xFF,
     MakeVersion(7, 21, 0, 0)},
    {"FirstBiosImageEfiBeforeX86",
     {testkit::EfiRom(MakeVersion(7, 1, 4, 5)), testkit::X86Rom(MakeVersion(7, 21, 0, 0))},
     0xFF,
     MakeVersion(7, 1, 4, 5)},
    {"FirstBiosImageOnlyFCodeLastStands",
     {testkit::FCodeRom(MakeVersion(1, 0, 56, 0)), testkit::FCodeRom(MakeVersion(1, 2, 3, 0))},
     0xFF,
     MakeVersion(1, 2, 3, 0)},
    {"FirstBiosImageX86DecidesBeforeLaterFCode",
     {testkit::X86Rom(MakeVersion(7, 21, 0, 0)), testkit::FCodeRom(MakeVersion(1, 2, 3, 0))},
     0xFF,
     MakeVersion(7, 21, 0, 0)},
    {"X86SearchSkipsOtherKinds",
     {testkit::EfiRom(), testkit::FCodeRom(), testkit::X86Rom(MakeVersion(6, 1, 2, 3))},
     0x00,
     MakeVersion(6, 1, 2, 3)},
    {"NoImageOfThatKind", {testkit::EfiRom(), testkit::FCodeRom()}, 0x00, kNone},
    {"WalkEndsAtLastImageFlag",
     {WithIndicator(testkit::X86Rom(), 0x80), testkit::EfiRom()},
     0x03,
     kNone},
    {"OtherIndicatorBitsDoNotEndTheWalk",
     {WithIndicator(testkit::X86Rom(), 0x01), testkit::EfiRom(MakeVersion(7, 1, 4, 5))},
     0x03,
     MakeVersion(7, 1, 4, 5)},
    {"ZeroLengthImageEndsTheWalk",
     {WithImageLength(testkit::FCodeRom(), 0), testkit::X86Rom()},
     0x00,
     kNone},
    {"ImageLongerThanBufferEndsTheWalk", {WithImageLength(testkit::X86Rom(), 0x200)}, 0x00, kNone},
};

class BiosVersion : public testing::TestWithParam<VersionCase> {};

TEST_P(BiosVersion, FromChain) {
  const VersionCase& c = GetParam();
  BootRegionOptions o;
  o.roms = c.roms;
  const testkit::Bytes image = testkit::BuildBootRegion(o);
  EXPECT_EQ(GetBiosVersion(image.data(), static_cast<U32>(image.size()), c.findCodeType),
            c.expected)
      << std::hex << "got 0x"
      << GetBiosVersion(image.data(), static_cast<U32>(image.size()), c.findCodeType);
}

INSTANTIATE_TEST_SUITE_P(Cases, BiosVersion, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VersionCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(BiosVersionBounds, BufferWithoutRomSignature) {
  testkit::Bytes image = testkit::BuildRomImage(testkit::X86Rom(), true);
  image[0] = 0x00;
  EXPECT_EQ(GetBiosVersion(image.data(), static_cast<U32>(image.size()), 0x00), kNone);
  const U8 one = 0x55;
  EXPECT_EQ(GetBiosVersion(&one, 1, 0x00), kNone);
  EXPECT_EQ(GetBiosVersion(nullptr, 0, 0xFF), kNone);
}

TEST(BiosVersionBounds, WhatStringCutByTheImageEndReadsNoDigits) {
  // The marker sits in the last four bytes of the image: the text starts at the image's end, so
  // every digit reads as not a digit (0xFF) and Dev, whose place holds no '(', follows suit.
  RomImageOptions r = testkit::FCodeRom();
  r.whatString = "";
  r.size = 512;
  r.balance = false;
  testkit::Bytes image = testkit::BuildRomImage(r, true);
  for (size_t i = 64; i < image.size(); ++i) image[i] = 0x11;
  const uint8_t marker[4] = {0x40, 0x28, 0x23, 0x29};
  std::copy(marker, marker + 4, image.end() - 4);
  const U8 ff = 0xFF;
  const U8 twoDigits = static_cast<U8>(10 * ff + ff);
  EXPECT_EQ(GetBiosVersion(image.data(), static_cast<U32>(image.size()), 0x01),
            MakeVersion(ff, twoDigits, twoDigits, twoDigits));
}

// Uploaded copies of a boot region: which end inside their first image (so that the images in
// flash are not all in the copy) and so cannot be read; one without the ROM signature, of any
// length, holds no image and can.
TEST(BiosCopy, ReadableUnlessCutShort) {
  const testkit::Bytes region = testkit::DefaultBootRegion();  // x86 image of 64 KiB first
  const testkit::Bytes blank(4096, 0xFF);                      // erased flash bytes, no image
  const struct {
    const char* name;
    const testkit::Bytes* bytes;
    size_t length;
    bool cut;
    bool readable;
  } cases[] = {
      {"erased region", &region, 0, false, true},
      {"half a signature", &region, 1, false, true},
      {"signature only", &region, 2, true, false},
      {"inside the ROM header", &region, 20, true, false},
      {"ROM header without its PCI structure", &region, 0x1C, true, false},
      {"inside the first image", &region, 4096, true, false},
      {"the first image exactly", &region, 0x10000, false, true},
      {"the whole region", &region, region.size(), false, true},
      {"no image, shorter than a ROM header", &blank, 20, false, true},
      {"no image", &blank, blank.size(), false, true},
  };
  for (const auto& c : cases) {
    const U32 length = static_cast<U32>(c.length);
    EXPECT_EQ(BiosCopyCutShort(c.bytes->data(), length), c.cut) << c.name;
    EXPECT_EQ(BiosCopyReadable(c.bytes->data(), length), c.readable) << c.name;
  }
}

}  // namespace
