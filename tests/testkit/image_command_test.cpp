// SPDX-License-Identifier: Apache-2.0
// `kivsim image` entry point: options reach the builders, the file holds the image they build
// (boot-services files balanced as a whole), and usage or I/O errors give their exit codes without
// writing a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "testkit.h"
#include "testkit_readers.h"

namespace {

using namespace tkread;
using testkit::Bytes;

using tkread::operator<<;  // cases print as their name in failure messages

// Gives each test a scratch directory of its own, runs the command in this process and reads back
// what it wrote. Several runs in one test share the same output path, so Read returns what the
// latest successful run left there and has to be called before the next one.
class TkImageCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // A parameterized test's name holds a slash, as in "RefusedWithoutWritingTheFile/NoKind". Left
    // in, it would make a nested directory, and TearDown would remove only the inner one.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name)
      if (c == '/') c = '_';
    // The process ID keeps test processes that run at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() /
           ("tk-image-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir_);
    // Only the path is set here. The file must not exist yet, because the error cases check that
    // it is still absent after the run.
    out_ = (dir_ / "out.bin").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The first argument is the image kind, not a program name, and an empty list gives argc 0. The
  // array has no terminating null pointer, so argc alone bounds it. Taking args by value gives the
  // command writable strings that live until it returns.
  int Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return testkit::ImageCommand(static_cast<int>(argv.size()), argv.data());
  }
  // A file that is missing or cannot be opened gives empty Bytes rather than an error, so callers
  // assert the exit code of Run first.
  Bytes Read() {
    std::ifstream f(out_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
  }

  std::filesystem::path dir_;
  std::string out_;
};

// Comparing whole files pins the default of every option at once: a command default that drifts
// from the builder's shows up here.
TEST_F(TkImageCommand, FirmwareDefaultsEqualTheBuilder) {
  ASSERT_EQ(Run({"firmware", "-o", out_}), 0);
  EXPECT_EQ(Read(), testkit::DefaultFirmware());
}

TEST_F(TkImageCommand, FirmwareOptionsReachTheirFields) {
  ASSERT_EQ(Run({"firmware", "-o", out_, "--device", "0x0087", "--revision", "5", "--subsystem",
                 "0x1590:0x3229", "--fw-version", "12.0.1.3", "--nvdata-version", "0b.01.00.00",
                 "--ir", "--vendor-id", "4096"}),
            0);
  Bytes fw = Read();
  EXPECT_EQ(FirmwareSum(fw), 0u);
  EXPECT_EQ(U32(fw, 20), testkit::MakeVersion(12, 0, 1, 3));
  EXPECT_EQ(U32(fw, 24), 0x0B010000u);
  EXPECT_EQ(U16(fw, 32), 0x1000u);
  // --ir changes only the personality digit of the product ID, the bits under 0x0F00: the default
  // 0x2213 becomes 0x2713.
  EXPECT_EQ(U16(fw, 34), 0x2713u);
  auto nv = OfType(fw, 0x03);
  ASSERT_EQ(nv.size(), 1u);
  // The directory starts after the 64-byte extended header. Its field at 28 counts 32-bit words,
  // so a value of 20 would put the product block 80 bytes into the directory.
  size_t dir = nv[0].offset + 64, prod = dir + 4 * U16(fw, dir + 28);
  // The NVDATA version is stored twice, in the main header at 24 and in the directory at 8, and
  // one option has to set both.
  EXPECT_EQ(U32(fw, dir + 8), 0x0B010000u);
  EXPECT_EQ(U16(fw, prod + 42), 0x0087u);
  EXPECT_EQ(U8(fw, prod + 48), 5u);
  EXPECT_EQ(U16(fw, prod + 44), 0x1590u);
  EXPECT_EQ(U16(fw, prod + 46), 0x3229u);
}

TEST_F(TkImageCommand, FirmwareFaultOptions) {
  ASSERT_EQ(
      Run({"firmware", "-o", out_, "--bad-checksum", "--no-bootloader", "--supported", "0x72:0-2",
           "--supported", "0x72:4-5", "--nvdata-revision", "1-3", "--signature", "0xEA000001"}),
      0);
  Bytes fw = Read();
  // --bad-checksum still balances the image, but to 1 instead of 0, so the result is predictable
  // and off by exactly one.
  EXPECT_EQ(FirmwareSum(fw), 1u);
  EXPECT_EQ(U32(fw, 0), 0xEA000001u);
  EXPECT_TRUE(OfType(fw, 0x04).empty());
  auto sd = OfType(fw, 0x07);
  ASSERT_EQ(sd.size(), 1u);
  // Device table: the entry count is at 2 and 16-byte entries start at 8, with the lowest and
  // highest revision at 8 and 9 of each. The second entry therefore starts at 24. A count of
  // exactly 2 shows that the --supported options replace the default list instead of adding to it.
  size_t t = sd[0].offset + 64;
  ASSERT_EQ(U8(fw, t + 2), 2u);
  EXPECT_EQ(U8(fw, t + 8 + 8), 0u);
  EXPECT_EQ(U8(fw, t + 8 + 9), 2u);
  EXPECT_EQ(U8(fw, t + 24 + 8), 4u);
  EXPECT_EQ(U8(fw, t + 24 + 9), 5u);
  // A range such as "1-3" fills both revision bytes of the product block, the lower at 48 and the
  // upper at 50.
  size_t dir = OfType(fw, 0x03).at(0).offset + 64, prod = dir + 4 * U16(fw, dir + 28);
  EXPECT_EQ(U8(fw, prod + 48), 1u);
  EXPECT_EQ(U8(fw, prod + 50), 3u);
}

TEST_F(TkImageCommand, ExtraNvdataImagesFollowInTheChain) {
  // An extra image is given as device:revision or device:low-high, optionally followed by both
  // subsystem IDs.
  ASSERT_EQ(Run({"firmware", "-o", out_, "--nvdata-vendor", "0xFFFF", "--extra-nvdata",
                 "0x0087:2-6", "--extra-nvdata", "0x0072:3:0x1590:0x3229"}),
            0);
  Bytes fw = Read();
  EXPECT_EQ(FirmwareSum(fw), 0u);
  auto nv = OfType(fw, 0x03);
  ASSERT_EQ(nv.size(), 3u);
  EXPECT_EQ(Chain(fw).back().offset, nv[2].offset) << "appended at the end of the chain";
  struct Want {
    uint32_t vendor, device, lo, hi, ssvid, ssid;
  };
  // --nvdata-vendor reaches only the first image; the extra ones keep 0x1000. Without subsystem
  // IDs an extra image gets 0x1000:0x3020, and a single revision leaves the upper revision byte at
  // 0.
  const Want want[] = {{0xFFFF, 0x0072, 3, 0, 0x1000, 0x3020},
                       {0x1000, 0x0087, 2, 6, 0x1000, 0x3020},
                       {0x1000, 0x0072, 3, 0, 0x1590, 0x3229}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    size_t dir = nv[i].offset + 64, prod = dir + 4 * U16(fw, dir + 28);
    // Each directory, extra images included, must carry the NVDATA version of the main header.
    EXPECT_EQ(U32(fw, dir + 8), U32(fw, 24));
    EXPECT_EQ(U16(fw, prod + 40), want[i].vendor);
    EXPECT_EQ(U16(fw, prod + 42), want[i].device);
    EXPECT_EQ(U8(fw, prod + 48), want[i].lo);
    EXPECT_EQ(U8(fw, prod + 50), want[i].hi);
    EXPECT_EQ(U16(fw, prod + 44), want[i].ssvid);
    EXPECT_EQ(U16(fw, prod + 46), want[i].ssid);
  }
}

TEST_F(TkImageCommand, BootKindsAndVersions) {
  // Without --kind: the single x86 image an operator flashes; the region only when asked for.
  ASSERT_EQ(Run({"boot", "-o", out_}), 0);
  EXPECT_EQ(Read(), testkit::BuildBootRegion(testkit::DefaultBootFileOptions(testkit::kCodeX86)));
  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "region"}), 0);
  EXPECT_EQ(Read(), testkit::DefaultBootRegion());
  EXPECT_EQ(Run({"boot", "-o", out_, "--no-efi"}), 2) << "a region-only option needs --kind region";

  // Revision 2 shortens the PCI structure from 28 to 24 bytes, which moves the x86 version bytes
  // that follow it. Reading the version back shows that they moved along.
  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "x86", "--device", "0x0070", "--x86-version",
                 "7.22.1.2", "--pcir-revision", "2"}),
            0);
  Bytes x86 = Read();
  auto roms = RomChain(x86);
  ASSERT_EQ(roms.size(), 1u);
  EXPECT_EQ(roms[0].deviceId, 0x0070u);
  EXPECT_EQ(roms[0].pcirRevision, 2u);
  EXPECT_EQ(RomVersion(x86, roms[0]), testkit::MakeVersion(7, 22, 1, 2));

  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "efi", "--efi-version", "1.1.4.5"}), 0);
  Bytes efi = Read();
  ASSERT_EQ(RomChain(efi).size(), 1u);
  EXPECT_EQ(RomChain(efi)[0].codeRevision, 0x2145u);

  // --pad gives the final size of the file, not an amount to add. The FCode image is third in the
  // chain, after x86 and EFI.
  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "region", "--fcode-version", "2.03.04.00", "--pad",
                 "0x80000"}),
            0);
  Bytes region = Read();
  EXPECT_EQ(region.size(), 0x80000u);
  EXPECT_EQ(RomVersion(region, RomChain(region).at(2)), testkit::MakeVersion(2, 3, 4, 0));
}

TEST_F(TkImageCommand, BootFilesSumToZeroUnlessAskedOtherwise) {
  for (const char* kind : {"x86", "efi", "fcode"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Run({"boot", "-o", out_, "--kind", kind}), 0);
    Bytes file = Read();
    EXPECT_EQ(ByteSum(file, 0, file.size()), 0u);
    auto roms = RomChain(file);
    ASSERT_EQ(roms.size(), 1u);
    EXPECT_EQ(ByteSum(file, 0, roms[0].length), 0u);
  }
  // The byte adjusted for the file sum lies in the application images behind the ROM image, so the
  // two sums can be set apart.
  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "efi", "--file-sum", "0x42"}), 0);
  Bytes off = Read();
  EXPECT_EQ(ByteSum(off, 0, off.size()), 0x42u);
  EXPECT_EQ(ByteSum(off, 0, RomChain(off).at(0).length), 0u) << "the ROM image keeps its own sum";

  // A region is not balanced as a whole by default, so the sum has to be asked for. The default
  // region is 0x3F000 bytes, and the 0x41000 bytes of 0xFF fill add nothing to the sum because
  // their number is a multiple of 256.
  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "region", "--file-sum", "0", "--pad", "0x80000"}),
            0);
  Bytes region = Read();
  EXPECT_EQ(region.size(), 0x80000u);
  EXPECT_EQ(ByteSum(region, 0, region.size()), 0u);
}

// Region contents options: the chain (code type and device of each ROM image) and the number of
// application images that follow.
struct ContentsCase {
  const char* name;
  // Appended to the common region arguments of the test.
  std::vector<std::string> args;
  // Code type and device ID, in chain order. Must not be empty, since the test looks at the last
  // image.
  std::vector<std::pair<uint32_t, uint32_t>> roms;
  size_t apps;
};

// TkImageCommand is a plain fixture, so the parameter comes in through WithParamInterface;
// deriving from TestWithParam as well would bring in a second Test base.
class TkImageCommandContents : public TkImageCommand,
                               public ::testing::WithParamInterface<ContentsCase> {};

TEST_P(TkImageCommandContents, RegionHoldsWhatWasAskedFor) {
  // The main device 0x0070 differs from every alternate used in the cases, so the alternate x86
  // image can be told from the main one by its device ID.
  std::vector<std::string> args = {"boot", "-o", out_, "--kind", "region", "--device", "0x0070"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ASSERT_EQ(Run(args), 0);
  Bytes region = Read();
  auto roms = RomChain(region);
  ASSERT_EQ(roms.size(), GetParam().roms.size());
  for (size_t i = 0; i < roms.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(roms[i].codeType, GetParam().roms[i].first);
    EXPECT_EQ(roms[i].deviceId, GetParam().roms[i].second);
  }
  EXPECT_EQ(roms.back().indicator, 0x80u);
  EXPECT_EQ(Apps(region).size(), GetParam().apps);
}

// Application images come in groups of four, one group for x86 and one for EFI. An alternate x86
// image adds none and neither does FCode, so AltX86 has 4 + 4 = 8 and NoX86 has 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, TkImageCommandContents,
    ::testing::Values(ContentsCase{"AltX86",
                                   {"--alt-x86", "0x71"},
                                   {{0x00, 0x70}, {0x00, 0x71}, {0x03, 0x70}, {0x01, 0x70}},
                                   8},
                      ContentsCase{"NoX86", {"--no-x86"}, {{0x03, 0x70}, {0x01, 0x70}}, 4},
                      ContentsCase{"NoEfiNoFCode", {"--no-efi", "--no-fcode"}, {{0x00, 0x70}}, 4},
                      ContentsCase{"AltX86WithoutFCode",
                                   {"--no-fcode", "--alt-x86", "0x72"},
                                   {{0x00, 0x70}, {0x00, 0x72}, {0x03, 0x70}},
                                   8}),
    CaseName<ContentsCase>);

TEST_F(TkImageCommand, VersionOptionsChangeTheFirstX86Image) {
  ASSERT_EQ(Run({"boot", "-o", out_, "--kind", "region", "--alt-x86", "0x71", "--x86-version",
                 "7.30.1.2"}),
            0);
  Bytes region = Read();
  auto roms = RomChain(region);
  ASSERT_GE(roms.size(), 2u);
  EXPECT_EQ(RomVersion(region, roms[0]), testkit::MakeVersion(7, 30, 1, 2));
  // The alternate image, second in the chain, keeps the default version 7.21.0.0.
  EXPECT_EQ(RomVersion(region, roms[1]), testkit::MakeVersion(7, 21, 0, 0));
}

// Signature faults on the first ROM image of any kind; the file stays balanced as a whole.
struct SignatureCase {
  const char* name;
  std::vector<std::string> args;
  uint32_t romSignature, pcirSignature;
};

class TkImageCommandSignatures : public TkImageCommand,
                                 public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(TkImageCommandSignatures, FirstImageCarriesThemAndTheFileStaysBalanced) {
  std::vector<std::string> args = {"boot", "-o", out_};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  ASSERT_EQ(Run(args), 0);
  Bytes file = Read();
  // Fields are read at their offsets instead of through RomChain, so the check does not depend on
  // the signatures being valid. The word at 24 locates the PCI structure, whose field at 16 gives
  // the image length in 512-byte units: 0x80 stands for 0x10000 bytes.
  EXPECT_EQ(U16(file, 0), GetParam().romSignature);
  size_t pcir = U16(file, 24);
  EXPECT_EQ(U32(file, pcir), GetParam().pcirSignature);
  EXPECT_EQ(ByteSum(file, 0, U16(file, pcir + 16) * 512u), 0u) << "first ROM image";
  EXPECT_EQ(ByteSum(file, 0, file.size()), 0u) << "whole file";
}

// A signature of 0 must be written as given and not taken as "option absent". In the region
// without x86 the first image is the EFI one, and --file-sum 0 is needed there because only
// single-kind files are balanced by default.
INSTANTIATE_TEST_SUITE_P(
    Cases, TkImageCommandSignatures,
    ::testing::Values(
        SignatureCase{"X86Rom", {"--kind", "x86", "--rom-signature", "0x55AA"}, 0x55AA, 0x52494350},
        SignatureCase{
            "EfiPcir", {"--kind", "efi", "--pcir-signature", "0x51494351"}, 0xAA55, 0x51494351},
        SignatureCase{"FCodeBoth",
                      {"--kind", "fcode", "--rom-signature", "0xAA56", "--pcir-signature", "0"},
                      0xAA56,
                      0},
        SignatureCase{
            "RegionWithoutX86",
            {"--kind", "region", "--no-x86", "--file-sum", "0", "--pcir-signature", "0x50434952"},
            0xAA55,
            0x50434952}),
    CaseName<SignatureCase>);

struct BadCase {
  const char* name;
  std::vector<std::string> args;  // "OUT" stands for the output file
  // 2 for a usage error, 1 when the file cannot be written.
  int code;
};

class TkImageCommandErrors : public TkImageCommand,
                             public ::testing::WithParamInterface<BadCase> {};

TEST_P(TkImageCommandErrors, RefusedWithoutWritingTheFile) {
  std::vector<std::string> args = GetParam().args;
  // The cases are built before any fixture exists, so the path made in SetUp can only be filled in
  // here.
  for (std::string& a : args)
    if (a == "OUT") a = out_;
  EXPECT_EQ(Run(args), GetParam().code);
  EXPECT_FALSE(std::filesystem::exists(out_));
}

// The numeric cases sit one past the limit: 0x10000 for 16-bit fields and 256 for the byte sum.
// Others use valid options that have nothing to act on, such as an x86 version without an x86
// image; these must be refused, not silently ignored. --extra-nvdata takes two or four parts, so
// one and three are both errors.
INSTANTIATE_TEST_SUITE_P(
    Cases, TkImageCommandErrors,
    ::testing::Values(
        BadCase{"NoKind", {}, 2}, BadCase{"UnknownKind", {"rom", "-o", "OUT"}, 2},
        BadCase{"NoOutput", {"firmware"}, 2},
        BadCase{"UnknownOption", {"firmware", "-o", "OUT", "--x"}, 2},
        BadCase{"MissingValue", {"firmware", "-o", "OUT", "--device"}, 2},
        BadCase{"BadNumber", {"firmware", "-o", "OUT", "--device", "0x10000"}, 2},
        BadCase{"BadVersion", {"firmware", "-o", "OUT", "--fw-version", "1.2.3"}, 2},
        BadCase{"NoNvdataToChange",
                {"firmware", "-o", "OUT", "--no-nvdata", "--nvdata-device", "0x70"},
                2},
        BadCase{"EfiOptionOnX86File",
                {"boot", "-o", "OUT", "--kind", "x86", "--efi-version", "1.0.0.0"},
                2},
        BadCase{"ExtraNvdataShort", {"firmware", "-o", "OUT", "--extra-nvdata", "0x72"}, 2},
        BadCase{"ExtraNvdataThreeParts",
                {"firmware", "-o", "OUT", "--extra-nvdata", "0x72:1:0x1000"},
                2},
        BadCase{"BadBootKind", {"boot", "-o", "OUT", "--kind", "pa-risc"}, 2},
        BadCase{"AltX86OnX86File", {"boot", "-o", "OUT", "--kind", "x86", "--alt-x86", "0x71"}, 2},
        BadCase{"NoEfiOnFCodeFile", {"boot", "-o", "OUT", "--kind", "fcode", "--no-efi"}, 2},
        BadCase{"X86VersionWithoutX86",
                {"boot", "-o", "OUT", "--kind", "region", "--no-x86", "--x86-version", "7.1.0.0"},
                2},
        BadCase{"SignatureOfNoImage",
                {"boot", "-o", "OUT", "--kind", "region", "--no-x86", "--no-efi", "--no-fcode",
                 "--rom-signature", "0x55AA"},
                2},
        BadCase{"RomSignatureTooWide", {"boot", "-o", "OUT", "--rom-signature", "0x10000"}, 2},
        BadCase{"FileSumTooWide", {"boot", "-o", "OUT", "--kind", "x86", "--file-sum", "256"}, 2},
        BadCase{"AltX86Missing", {"boot", "-o", "OUT", "--alt-x86"}, 2},
        BadCase{"UnwritablePath", {"boot", "-o", "/nonexistent-dir/x.bin"}, 1}),
    CaseName<BadCase>);

}  // namespace
