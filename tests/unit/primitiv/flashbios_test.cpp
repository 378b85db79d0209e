// SPDX-License-Identifier: Apache-2.0
// The boot-services flash: validation of a file against the selected adapter (ROM signature,
// whole-file checksum, PCI data structure signature, the device IDs a file may be for, the rewrite
// of the first image's DeviceId to the adapter's), then, on an in-process simulated host, the one
// download of the new region and its verification, and the flash-all skip that downloads nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "adapter.h"
#include "KivLib2Int.h"
#include "ferroxmain.h"
#include "flashbios.h"
#include "kivsim_testing.h"
#include "linuxpal.h"
#include "manager.h"
#include "manager_fixture.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "testkit.h"

namespace {

using testkit::BootRegionOptions;
using testkit::Bytes;

// Boot-services files from the testkit sum to 0 as a whole, as the check wants (it sums the file,
// application images included); options that change bytes keep that sum.
BootRegionOptions X86File(uint16_t device) {
  return testkit::DefaultBootFileOptions(testkit::kCodeX86, device);
}

class ValidateBiosTest : public testing::Test {
 protected:
  void SelectAdapter(uint16_t deviceId) {
    ResetAdapterRegistry();
    ASSERT_TRUE(CreateAdapter(0x01000001, 0, 0x1000, deviceId, 0x1000, 0x3020, 3, 0, 0, 2, 0));
    adapterSelected = adapterList;
  }
  void TearDown() override { ResetAdapterRegistry(); }

  BOOLEAN Validate(Bytes& file, std::string* shown) {
    U16 status = 0;
    U32 logInfo = 0;
    testing::internal::CaptureStdout();
    const BOOLEAN ok = ValidateBios(file.data(), static_cast<U32>(file.size()), 0x01000001, &status,
                                    &logInfo, FALSE);
    *shown = testing::internal::GetCapturedStdout();
    return ok;
  }
};

uint16_t DeviceIdAt(const Bytes& file) {
  const size_t pcir = file[24] | (file[25] << 8);
  return static_cast<uint16_t>(file[pcir + 6] | (file[pcir + 7] << 8));
}

TEST_F(ValidateBiosTest, FileForSiblingDeviceIsRewrittenToTheAdapters) {
  SelectAdapter(0x0070);
  Bytes file = testkit::BuildBootRegion(X86File(0x0072));
  std::string shown;
  EXPECT_TRUE(Validate(file, &shown));
  EXPECT_EQ(shown,
            "\t\tValidating BIOS Image...\n\n"
            "\t\tBIOS Header Signature is Valid\n\n"
            "\t\tBIOS Image has a Valid Checksum. \n\n"
            "\t\tBIOS PCI Structure Signature Valid.\n\n"
            "\t\tBIOS Image Compatible with the SAS Controller.\n\n");
  EXPECT_EQ(DeviceIdAt(file), 0x0070);
}

struct FailureCase {
  const char* name;
  Bytes (*file)();
  const char* lastLine;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

Bytes SmallFileWithFarPciStruct() {
  // A ROM signature, a PciStructOffset of 0x1000 in a 32-byte file, and a zero byte sum.
  Bytes b(32, 0);
  b[0] = 0x55;
  b[1] = 0xAA;
  b[25] = 0x10;
  b[31] = static_cast<U8>(0x100 - ((0x55 + 0xAA + 0x10) & 0xFF));
  return b;
}

const std::vector<FailureCase> kFailures = {
    {"RomSignature",
     [] {
       BootRegionOptions o = X86File(0x72);
       o.roms[0].signature = 0xAA56;
       return testkit::BuildBootRegion(o);
     },
     "\t\tBIOS Header Signature is Invalid\n\n"},
    {"Checksum",
     [] {
       Bytes b = testkit::BuildBootRegion(X86File(0x72));
       b[0x400] ^= 0x01;
       return b;
     },
     "\t\tERROR: BIOS Image Checksum Failed: 000000"},
    {"PcirSignature",
     [] {
       BootRegionOptions o = X86File(0x72);
       o.roms[0].pcirSignature = 0x51494351;
       return testkit::BuildBootRegion(o);
     },
     "\t\tBIOS PCI Structure Signature Invalid!\n\n"},
    {"PciStructOutsideFile", SmallFileWithFarPciStruct,
     "\t\tBIOS PCI Structure Signature Invalid!\n\n"},
    {"Device0073", [] { return testkit::BuildBootRegion(X86File(0x0073)); },
     "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n"},
    {"Device0088", [] { return testkit::BuildBootRegion(X86File(0x0088)); },
     "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n"},
    {"EmptyFile", [] { return Bytes{}; }, "\t\tBIOS Header Signature is Invalid\n\n"},
};

class ValidateBiosFailure : public ValidateBiosTest,
                            public testing::WithParamInterface<FailureCase> {};

TEST_P(ValidateBiosFailure, StopsAtTheFirstFailedCheck) {
  SelectAdapter(0x0072);
  Bytes file = GetParam().file();
  const Bytes before = file;
  std::string shown;
  EXPECT_FALSE(Validate(file, &shown));
  const size_t last = shown.rfind("\t\t");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(shown.substr(last, std::string(GetParam().lastLine).size()), GetParam().lastLine)
      << shown;
  EXPECT_EQ(file, before) << "a refused file is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateBiosFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(ValidateBiosTest, EveryListedDeviceIdIsAccepted) {
  const uint16_t accepted[] = {0x0064, 0x0065, 0x006E, 0x0070, 0x0072, 0x0074, 0x0076, 0x0077,
                               0x0080, 0x0081, 0x0082, 0x0083, 0x0084, 0x0085, 0x0086, 0x0087};
  const uint16_t refused[] = {0x0000, 0x0063, 0x0066, 0x006F, 0x0071,
                              0x0073, 0x0075, 0x0078, 0x007F, 0x0088};
  SelectAdapter(0x0086);
  std::string shown;
  for (uint16_t id : accepted) {
    Bytes file = testkit::BuildBootRegion(X86File(id));
    EXPECT_TRUE(Validate(file, &shown)) << std::hex << id;
    EXPECT_EQ(DeviceIdAt(file), 0x0086);
  }
  for (uint16_t id : refused) {
    Bytes file = testkit::BuildBootRegion(X86File(id));
    EXPECT_FALSE(Validate(file, &shown)) << std::hex << id;
  }
}

// ---- Whole regions ----

Bytes Region(uint16_t device, const testkit::BootRegionContents& contents = {}) {
  return testkit::BuildBootRegion(testkit::DefaultBootRegionOptions(device, contents));
}

struct ChainCase {
  const char* name;
  uint16_t adapter;
  Bytes (*file)();
  bool ok;
  const char* lines;  // what follows "BIOS Header Signature is Valid"
};
void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.name;
}

#define NOT_COMPATIBLE "\t\tERROR: BIOS Image not compatible with the SAS Controller.\n\n"
#define VALID_REGION(roms) \
  "\t\tBoot Services Region Valid: " roms " ROM Images, 8 Application Images.\n\n"
#define COMPATIBLE "\t\tBIOS Image Compatible with the SAS Controller.\n\n"

const std::vector<ChainCase> kChains = {
    {"SameDevice", 0x72, [] { return Region(0x72); }, true, VALID_REGION("3") COMPATIBLE},
    {"AlternateOfAnyDevice", 0x72,
     [] {
       return Region(0x72, {true, 0x0073, true, true});
     },
     true, VALID_REGION("4") COMPATIBLE},
    {"FirstX86OneBelowWithTheAdaptersAlternate", 0x65,
     [] {
       return Region(0x64, {true, 0x0065, true, true});
     },
     true, VALID_REGION("4") COMPATIBLE},
    {"FirstX86OneBelowWithoutAlternate", 0x65, [] { return Region(0x64); }, false,
     VALID_REGION("3") "\t\tERROR: Boot Services Image 1 (x86) at Offset 0x00000000 is for Device "
                       "ID 0x0064.\n\n" NOT_COMPATIBLE},
    {"OtherListedDevice", 0x72, [] { return Region(0x87); }, false,
     VALID_REGION("3") "\t\tERROR: Boot Services Image 1 (x86) at Offset 0x00000000 is for Device "
                       "ID 0x0087.\n\n" NOT_COMPATIBLE},
    {"WithoutX86ForOtherDevice", 0x72,
     [] {
       return Region(0x87, {false, {}, true, true});
     },
     false,
     "\t\tBoot Services Region Valid: 2 ROM Images, 4 Application Images.\n\n"
     "\t\tERROR: Boot Services Image 1 (EFI) at Offset 0x00000000 is for Device ID "
     "0x0087.\n\n" NOT_COMPATIBLE},
    {"FirstImageForNoListedDevice", 0x72,
     [] {
       return Region(0x88, {false, {}, true, true});
     },
     false,
     "\t\tBoot Services Region Valid: 2 ROM Images, 4 Application Images.\n\n"
     "\t\tERROR: Boot Services Image 1 (EFI) at Offset 0x00000000 is for Device ID "
     "0x0088.\n\n" NOT_COMPATIBLE},
    {"EfiChecksum", 0x72,
     [] {
       Bytes b = Region(0x72);
       b[0x10200] ^= 0x01;
       return b;
     },
     false, "\t\tERROR: Boot Services Image 2 (EFI) at Offset 0x00010000: Checksum Failed.\n\n"},
    {"FCodeNotFlaggedLast", 0x72,
     [] {
       BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72);
       o.roms[2].indicator = 0;
       return testkit::BuildBootRegion(o);
     },
     false,
     "\t\tERROR: Boot Services Image 3 (FCode) at Offset 0x00024000: Last Image is not Flagged "
     "as Last.\n\n"},
    {"TailNotErased", 0x72,
     [] {
       Bytes b = Region(0x72);
       b.resize(0x40000, 0xFF);
       b[0x3F800] = 0x12;
       return b;
     },
     false,
     "\t\tERROR: Boot Services Region: Byte at Offset 0x0003F800 after the Last Image is not "
     "Erased.\n\n"},
};

class ValidateBiosChain : public ValidateBiosTest, public testing::WithParamInterface<ChainCase> {};

// A region goes back as it is: it is never rewritten, and it must already be this adapter's.
TEST_P(ValidateBiosChain, ChecksImageByImageAgainstTheAdapter) {
  const ChainCase& c = GetParam();
  SelectAdapter(c.adapter);
  Bytes file = c.file();
  const Bytes before = file;
  std::string shown;
  EXPECT_EQ(Validate(file, &shown) != 0, c.ok);
  EXPECT_EQ(shown, std::string("\t\tValidating BIOS Image...\n\n"
                               "\t\tBIOS Header Signature is Valid\n\n") +
                       c.lines);
  EXPECT_EQ(file, before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateBiosChain, testing::ValuesIn(kChains),
                         [](const testing::TestParamInfo<ChainCase>& i) {
                           return std::string(i.param.name);
                         });

// ---- The flash on a simulated host ----

class FlashBiosOnHost : public ManagerOnHost {
 protected:
  explicit FlashBiosOnHost(const char* preset = "single") : ManagerOnHost(preset) {}
  void SetUp() override {
    ManagerOnHost::SetUp();
    if (HasFatalFailure()) return;
    adapterSelected = adapterList;
  }

  // Queues "-b FILE" (or "-biosall FILE") with the bytes as its file and makes it current.
  void QueueFile(U32 opcode, const Bytes& bytes) {
    const std::string path = host_ + "/bios-file.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    CreateCommand(opcode);
    ASSERT_TRUE(SetFileOne(path.c_str(), "rb"));
  }

  // Controller commands of the trace with this function code: their data-out lengths, in order,
  // and the image type (first message byte) of each.
  struct Request {
    unsigned imageType;
    unsigned long dataOut;
  };
  static std::vector<Request> Requests(const char* function) {
    static const std::regex message("\"message\":\"([0-9a-fA-F]{2})");
    static const std::regex dataOut("\"data_out_length\":([0-9]+)");
    std::vector<Request> found;
    for (const std::string& line : kivsim::testing::Trace()) {
      if (line.find(std::string("\"function\":\"") + function + "\"") == std::string::npos)
        continue;
      std::smatch m, d;
      if (!std::regex_search(line, m, message) || !std::regex_search(line, d, dataOut)) continue;
      found.push_back({static_cast<unsigned>(std::stoul(m[1], nullptr, 16)), std::stoul(d[1])});
    }
    return found;
  }

  // Index of the first trace line of a controller command, -1 when there is none.
  static long FirstIndexOf(const char* function, unsigned imageType, bool afterDownload) {
    const std::vector<std::string> trace = kivsim::testing::Trace();
    bool downloaded = false;
    char wanted[64];
    std::snprintf(wanted, sizeof(wanted), "\"function\":\"%s\",\"message\":\"%02x", function,
                  imageType);
    for (size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].find("\"function\":\"0x09\"") != std::string::npos) downloaded = true;
      if ((!afterDownload || downloaded) && trace[i].find(wanted) != std::string::npos)
        return static_cast<long>(i);
    }
    return -1;
  }
};

TEST_F(FlashBiosOnHost, OneDownloadOfTheWholeRegionThenItsVerification) {
  QueueFile(OP_CODE_BIOS_FLASH, testkit::BuildBootRegion(X86File(0x0072)));
  kivsim::testing::ClearTrace();
  U16 status = 0xFFFF;
  U32 logInfo = 0;
  ASSERT_TRUE(FlashNormalBios(adapterSelected->adapterHandle, &status, &logInfo)) << Output();
  EXPECT_EQ(status, 0);

  const std::vector<Request> downloads = Requests("0x09");
  ASSERT_EQ(downloads.size(), 1u) << "the region goes down in one request";
  EXPECT_EQ(downloads[0].imageType, 0x02u) << "boot-services image type";
  // x86 file image 64 KiB + EFI 80 KiB + FCode 48 KiB + x86 applications 34 KiB + EFI 26 KiB.
  EXPECT_EQ(downloads[0].dataOut, 0x10000ul + 0x14000 + 0xC000 + 0x8800 + 0x6800);
  EXPECT_GE(FirstIndexOf("0x12", 0x02, true), 0) << "the region is read back after the download";
}

// A region replaces the whole region as it is, so the one in flash is not read before the download
// (a damaged one can be restored); the verification reads it back after.
TEST_F(FlashBiosOnHost, RegionGoesDownWholeWithoutReadingTheOneInFlash) {
  BootRegionOptions o = testkit::DefaultBootRegionOptions(0x72, {true, {}, true, false});
  o.roms[0] = testkit::X86Rom(testkit::MakeVersion(7, 30, 1, 2), 0x72);
  Bytes region = testkit::BuildBootRegion(o);
  region.resize(region.size() + 0x1000, 0xFF);
  QueueFile(OP_CODE_BIOS_FLASH, region);
  kivsim::testing::ClearTrace();
  U16 status = 0xFFFF;
  U32 logInfo = 0;
  ASSERT_TRUE(FlashNormalBios(adapterSelected->adapterHandle, &status, &logInfo)) << Output();

  const std::vector<Request> downloads = Requests("0x09");
  ASSERT_EQ(downloads.size(), 1u);
  EXPECT_EQ(downloads[0].imageType, 0x02u);
  EXPECT_EQ(downloads[0].dataOut, region.size());
  const long firstUpload = FirstIndexOf("0x12", 0x02, false);
  EXPECT_GE(firstUpload, 0);
  EXPECT_EQ(firstUpload, FirstIndexOf("0x12", 0x02, true)) << "no upload before the download";

  const std::string saved = host_ + "/saved-boot.bin";
  ASSERT_EQ(kivsim::testing::Kivsim({"region", host_, "0", "boot", "--save", saved}), 0);
  FILE* f = std::fopen(saved.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  Bytes back(region.size() + 1);
  back.resize(std::fread(back.data(), 1, back.size(), f));
  std::fclose(f);
  EXPECT_EQ(back, region);
}

// A single x86 image and a whole region whose first image is x86, both at the flash's 7.21.0.0.
TEST_F(FlashBiosOnHost, FlashAllSkipOfAFileNotNewerDownloadsNothing) {
  CreateCommand(OP_CODE_BIOS_FLASH_ALL);  // turns flash-all mode on
  ASSERT_TRUE(IsFlashAllMode());
  for (const Bytes& file : {testkit::BuildBootRegion(X86File(0x0072)), Region(0x0072)}) {
    QueueFile(OP_CODE_BIOS_FLASH_ALL, file);
    kivsim::testing::ClearTrace();
    const size_t before = Output().size();
    U16 status = 0;
    U32 logInfo = 0;
    EXPECT_FALSE(FlashBios(adapterSelected->adapterHandle, &status, &logInfo, FALSE));
    EXPECT_TRUE(Requests("0x09").empty());
    const std::string shown = Output();
    EXPECT_NE(shown.find("\t\tBIOS Version in flash\t : 07.21.00.00\n"
                         "\t\tBIOS Version from File  : 07.21.00.00\n"
                         "\t\tSkipping flash since file version is not greater than existing.\n\n"
                         "\t\tFlash BIOS Image Failed!\n\n",
                         before),
              std::string::npos)
        << shown;
  }
}

// ---- Every adapter ("-biosall") ----

struct BiosAllCase {
  const char* name;
  uint16_t x86MajorMinor;  // the file's x86 version, Major.Minor (the flash has 7.21)
  U32 secondState;         // IOC state of the second adapter
  BOOLEAN result;
};
void PrintTo(const BiosAllCase& c, std::ostream* os) {
  *os << c.name;
}

class BiosAllOnHost : public FlashBiosOnHost, public testing::WithParamInterface<BiosAllCase> {
 protected:
  BiosAllOnHost() : FlashBiosOnHost("default") {}
  static void SetIocState(U32 handle, U32 state) {
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == handle) slot.iocState = state;
    }
  }
};

// An adapter left alone because the file is not newer has nothing left to do, so the run still
// succeeds; one skipped because it runs no firmware was not flashed, so the run fails.
TEST_P(BiosAllOnHost, RunFailsForAnAdapterNotFlashedButNotForOneNotOlder) {
  const BiosAllCase& c = GetParam();
  SetIocState(adapterList->next->adapterHandle, c.secondState);
  SetInput("quit\n");  // the answer to the firmware prompt for a faulted adapter
  BootRegionOptions file = X86File(0x0072);
  file.roms[0].codeRevision = c.x86MajorMinor;
  QueueFile(OP_CODE_BIOS_FLASH_ALL, testkit::BuildBootRegion(file));
  EXPECT_EQ(ExecuteCommand(), c.result);
  const std::string shown = Output();
  const std::string closing =
      c.result ? "\tFinished Processing Commands Successfully.\n\tExiting Ferrox.\n"
               : "\tUnable to Process Commands.\n\tExiting Ferrox.\n";
  ASSERT_GE(shown.size(), closing.size());
  EXPECT_EQ(shown.substr(shown.size() - closing.size()), closing) << shown;
}

const BiosAllCase kBiosAllCases[] = {
    {"BothAlreadyAtTheFilesVersion", 0x0715, 0x20000000, TRUE},
    {"NewerFileSecondAdapterFaulted", 0x0717, 0x40000000, FALSE},
};
INSTANTIATE_TEST_SUITE_P(Loop, BiosAllOnHost, testing::ValuesIn(kBiosAllCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

}  // namespace
