// Validation of a boot-services file against the selected adapter: ROM signature, whole-file
// checksum, PCI data structure signature, the device IDs a file may be for, and the rewrite of the
// first image's DeviceId to the adapter's. Files come from the testkit builders.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "adapter.h"
#include "flashbios.h"
#include "manager.h"
#include "testkit.h"

namespace {

using testkit::BootRegionOptions;
using testkit::Bytes;

// A file whose bytes sum to 0 as a whole (the check sums the file, application images included).
Bytes BalancedFile(BootRegionOptions o) {
  // The first build serves to measure the sum. The second uses the same options except for one
  // checksum byte, so lowering that byte by the sum, modulo 256, brings the total to zero: a sum
  // ending in 0x34 lowers it by 0x34.
  const Bytes first = testkit::BuildBootRegion(o);
  unsigned sum = 0;
  for (U8 b : first) sum += b;
  o.roms[0].checksumResult = static_cast<uint8_t>(o.roms[0].checksumResult - sum);
  return testkit::BuildBootRegion(o);
}

BootRegionOptions X86File(uint16_t device) { return testkit::DefaultBootFileOptions(testkit::kCodeX86, device); }

// Runs ValidateBios against one registered adapter. SelectAdapter must come before Validate, and
// the registry is reset on both sides of a test because adapterList and adapterSelected are
// globals.
class ValidateBiosTest : public testing::Test {
 protected:
  void SelectAdapter(uint16_t deviceId) {
    ResetAdapterRegistry();
    // A failed assertion returns from this helper alone, not from the calling test.
    ASSERT_TRUE(CreateAdapter(0x01000001, 0, 0x1000, deviceId, 0x1000, 0x3020, 3, 0, 0, 2, 0));
    adapterSelected = adapterList;
  }
  void TearDown() override { ResetAdapterRegistry(); }

  // Takes the file by non-const reference because a successful validation rewrites its DeviceId in
  // place. The printed text goes to shown, since the messages reveal which check ended the run.
  BOOLEAN Validate(Bytes& file, std::string* shown) {
    U16 status = 0;
    U32 logInfo = 0;
    testing::internal::CaptureStdout();
    const BOOLEAN ok = ValidateBios(file.data(), static_cast<U32>(file.size()), 0x01000001, &status, &logInfo, FALSE);
    *shown = testing::internal::GetCapturedStdout();
    return ok;
  }
};

uint16_t DeviceIdAt(const Bytes& file) {
  // The word at 24 is the offset of the PCI structure from the start of the image, and DeviceId
  // lies 6 bytes into that structure, low byte first.
  const size_t pcir = file[24] | (file[25] << 8);
  return static_cast<uint16_t>(file[pcir + 6] | (file[pcir + 7] << 8));
}

TEST_F(ValidateBiosTest, FileForSiblingDeviceIsRewrittenToTheAdapters) {
  SelectAdapter(0x0070);
  Bytes file = BalancedFile(X86File(0x0072));
  std::string shown;
  EXPECT_TRUE(Validate(file, &shown));
  // The whole output is compared, which also fixes the order of the checks: signature, checksum,
  // PCI structure, then device.
  EXPECT_EQ(shown,
            "\t\tValidating BIOS Image...\n\n"
            "\t\tBIOS Header Signature is Valid\n\n"
            "\t\tBIOS Image has a Valid Checksum. \n\n"
            "\t\tBIOS PCI Structure Signature Valid.\n\n"
            "\t\tBIOS Image Compatible with the SAS Controller.\n\n");
  EXPECT_EQ(DeviceIdAt(file), 0x0070);
}

// The file is a plain function pointer, so each case builds its bytes when its test runs; the
// lambdas in the table convert to it because they capture nothing.
struct FailureCase {
  const char* name;
  Bytes (*file)();
  const char* lastLine;
};

// Makes the test framework print the case name in place of the raw bytes of the struct.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

Bytes SmallFileWithFarPciStruct() {
  // A ROM signature, a PciStructOffset of 0x1000 in a 32-byte file, and a zero byte sum.
  Bytes b(32, 0);
  b[0] = 0x55;
  b[1] = 0xAA;
  b[25] = 0x10;
  // The other bytes sum to 0x10F, so this one is 0x100 - 0x0F = 0xF1 and the total is 0x200. The
  // checksum step passes and the far offset is what gets tested.
  b[31] = static_cast<U8>(0x100 - ((0x55 + 0xAA + 0x10) & 0xFF));
  return b;
}

// Apart from Checksum and EmptyFile, the files sum to zero, so a refusal comes from the field
// under test.
const std::vector<FailureCase> kFailures = {
    {"RomSignature",
     [] {
       BootRegionOptions o = X86File(0x72);
       o.roms[0].signature = 0xAA56;
       return BalancedFile(o);
     },
     "\t\tBIOS Header Signature is Invalid\n\n"},
    {"Checksum",
     [] {
       Bytes b = BalancedFile(X86File(0x72));
       // Flipping the lowest bit after balancing moves the sum by one, which is enough to fail the
       // checksum.
       b[0x400] ^= 0x01;
       return b;
     },
     "\t\tERROR: BIOS Image Checksum Failed: 000000"},
    {"PcirSignature",
     [] {
       BootRegionOptions o = X86File(0x72);
       o.roms[0].pcirSignature = 0x51494351;
       return BalancedFile(o);
     },
     "\t\tBIOS PCI Structure Signature Invalid!\n\n"},
    {"PciStructOutsideFile", SmallFileWithFarPciStruct, "\t\tBIOS PCI Structure Signature Invalid!\n\n"},
    {"Device0073", [] { return BalancedFile(X86File(0x0073)); },
     "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n"},
    {"Device0088", [] { return BalancedFile(X86File(0x0088)); },
     "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n"},
    {"EmptyFile", [] { return Bytes{}; }, "\t\tBIOS Header Signature is Invalid\n\n"},
};

class ValidateBiosFailure : public ValidateBiosTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(ValidateBiosFailure, StopsAtTheFirstFailedCheck) {
  SelectAdapter(0x0072);
  Bytes file = GetParam().file();
  const Bytes before = file;
  std::string shown;
  EXPECT_FALSE(Validate(file, &shown));
  // Each message starts with two tabs, so the last such pair marks the message of the check that
  // stopped the run.
  const size_t last = shown.rfind("\t\t");
  ASSERT_NE(last, std::string::npos);
  // Compares just the length of the expected text, because the checksum message goes on with
  // digits that the table does not list.
  EXPECT_EQ(shown.substr(last, std::string(GetParam().lastLine).size()), GetParam().lastLine) << shown;
  // The DeviceId rewrite must wait until all checks have passed.
  EXPECT_EQ(file, before) << "a refused file is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateBiosFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

TEST_F(ValidateBiosTest, EveryListedDeviceIdIsAccepted) {
  const uint16_t accepted[] = {0x0064, 0x0065, 0x006E, 0x0070, 0x0072, 0x0074, 0x0076, 0x0077,
                               0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087};
  // Includes the values just outside the accepted range, 0x0063 and 0x0088, and gaps inside it
  // such as 0x0073, so a plain range test would not pass.
  const uint16_t refused[] = {0x0000, 0x0063, 0x0066, 0x006F, 0x0071, 0x0073, 0x0075, 0x0078, 0x007F, 0x0088};
  SelectAdapter(0x0086);
  std::string shown;
  for (uint16_t id : accepted) {
    Bytes file = BalancedFile(X86File(id));
    EXPECT_TRUE(Validate(file, &shown)) << std::hex << id;
    // Whatever accepted ID the file came with, it ends up with the adapter's 0x0086.
    EXPECT_EQ(DeviceIdAt(file), 0x0086);
  }
  for (uint16_t id : refused) {
    Bytes file = BalancedFile(X86File(id));
    EXPECT_FALSE(Validate(file, &shown)) << std::hex << id;
  }
}

}  // namespace
