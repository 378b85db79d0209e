// SPDX-License-Identifier: Apache-2.0
// The complete-flash download ("-dflash") on a simulated controller. It always host-boots first,
// which this platform does not offer, so every step after the host boot is reached here with the
// host-boot answer set by the test: the page 2 rewrite with its second host boot, the download of
// the image as it is, the reset rules; and the refusals before anything reaches the controller.
#include <functional>
#include <string>

#include "pal_testing.h"
#include "operation_host.h"
#include "primitiv.h"

namespace {

// The firmware checks of a host boot: no flash copy, no NVDATA compatibility, no product match.
const std::string kValidatedForHostBoot =
    "\t\tFirmware Image has a Valid Checksum. \n\t\tFirmware Version 11.00.00.00\n"
    "\t\tFirmware Image compatible with Controller. \n\n"
    "\t\tValid NVDATA Image found. \n\t\tNVDATA Version 0b.00.02.00 \n"
    "\t\tValid Initialization Image verified.\n\t\tValid BootLoader Image verified.\n\n";
const std::string kBooted = "\t\tAttempting Host Boot...\n\t\tFirmware Host Boot Successful !\n";
const std::string kRewritten =
    "\t\tMfg Page 2 Mismatch Detected.\n\t\tWriting Current Mfg Page 2 Settings to "
    "NVRAM.\n\t\tUpdated MfgPage2 !\n"
    "\t\tResetting Adapter...\n\t\tAdapter Reset Completed.\n\t\tPerforming Host Boot...\n";
const std::string kDownloaded =
    "\t\tBeginning Flash Download...\n\t\tFlash Download Successful.\n\n";
const std::string kReset = "\t\tResetting Adapter...\n\t\tAdapter Successfully Reset.\n\n";

class CompleteFlashOnHost : public OperationOnHost {
 public:
  // What the setup of a case changes.
  using OperationOnHost::handle_;
  using OperationOnHost::host_;
  using OperationOnHost::Kivsim;
  // The NVRAM copy of manufacturing page 2 made to differ from the current one.
  void MakePage2Differ() {
    testkit::ManPage2Options page;
    page.hwSettings[0] = 0x00000100;
    Kivsim({"page", host_, "0", "man2", "--copy", "nvram", "--load",
            WriteFile("man2.bin", testkit::BuildManPage2(page))});
  }
};

struct CompleteCase {
  const char* name;
  std::function<void(CompleteFlashOnHost&)> setup;  // host, host-boot answer, counts, flags
  BOOLEAN result;
  std::string output;  // after the firmware checks
  std::vector<std::string> requests;
  int countAfter;
  bool restored;  // the firmware region erased before is back from the complete image
};

TEST_F(CompleteFlashOnHost, HostBootsThenDownloadsTheImageAsItIs) {
  using H = CompleteFlashOnHost;
  const auto boots = [](H&) { PalSetHostBootAnswer(TRUE, 0); };
  const std::string noReset =
      std::string("\t") + ADAPTER_NO_RESET_MESSAGE + ADAPTER_NO_RESET_WARNING;
  const CompleteCase cases[] = {
      {"this platform: no host boot",
       [](H&) {},
       FALSE,
       "\t\tAttempting Host Boot...\n\t\tFirmware Host Boot is not Supported on this platform.\n\n",
       {},
       1,
       false},
      {"host boot count 2 from earlier in the run",
       [](H& t) {
         HostBootLimitInc(t.handle_);
         HostBootLimitInc(t.handle_);
       },
       FALSE,
       "\t\tHost Boot limit reached, exiting !\n\n\t\tERROR: Firmware Host Boot Failed !\n",
       {},
       2,
       false},
      {"host boot fails",
       [](H&) { PalSetHostBootAnswer(FALSE, 0); },
       FALSE,
       "\t\tAttempting Host Boot...\n\t\tERROR: Firmware Host Boot Failed !\n",
       {},
       1,
       false},
      {"page 2 equal",
       boots,
       TRUE,
       kBooted + kDownloaded + kReset,
       {"page", "download:0a", "reset"},
       1,
       true},
      {"page 2 rewritten, booted again",
       [](H& t) {
         PalSetHostBootAnswer(TRUE, 0);
         t.MakePage2Differ();
       },
       TRUE,
       kBooted + kRewritten + "\t\tFirmware Host Boot Successful !\n\n" + kDownloaded + kReset,
       {"page", "reset", "download:0a", "reset"},
       2,
       true},
      {"second host boot fails",
       [](H& t) {
         PalSetHostBootAnswer(FALSE, 0);
         PalSetNextHostBootAnswer(TRUE, 0);
         t.MakePage2Differ();
       },
       FALSE,
       kBooted + kRewritten + "\t\tERROR: Firmware Host Boot Failed !\n\n",
       {"page", "reset"},
       2,
       false},
      {"second host boot not supported",
       [](H& t) {
         PalSetNextHostBootAnswer(TRUE, 0);
         t.MakePage2Differ();
       },
       FALSE,
       kBooted + kRewritten + "\t\tFirmware Host Boot is not Supported on this platform.\n\n",
       {"page", "reset"},
       2,
       false},
      {"page 2 unreadable",
       [](H& t) {
         PalSetHostBootAnswer(TRUE, 0);
         t.Kivsim({"fault", t.host_, "0", "status=0x04/0x00:0x0022"});
       },
       FALSE,
       kBooted + "\t\tFailed to Read Mfg Page2 Header!\n\t\tFailed to validate MfgPage2 !\n",
       {"page"},
       1,
       false},
      {"download refused",
       [](H& t) {
         PalSetHostBootAnswer(TRUE, 0);
         t.Kivsim({"fault", t.host_, "0", "status=0x09/0x0A:0x0007"});
       },
       FALSE,
       kBooted + "\t\tBeginning Flash Download...\n\t\tFlash Download Failed!\n\n",
       {"page", "download:0a"},
       1,
       false},
      {"-noreset",
       [](H&) {
         PalSetHostBootAnswer(TRUE, 0);
         gNoResetMode = TRUE;
       },
       TRUE,
       kBooted + kDownloaded + noReset,
       {"page", "download:0a"},
       1,
       true},
      {"reset refused",
       [](H& t) {
         PalSetHostBootAnswer(TRUE, 0);
         t.Kivsim({"fault", t.host_, "0", "reset-fail"});
       },
       FALSE,
       kBooted + kDownloaded + "\t\tResetting Adapter...\n\t\tAdapter Reset Failed!\n\n",
       {"page", "download:0a", "reset"},
       1,
       true},
  };
  for (const CompleteCase& c : cases) {
    Restart();
    // The complete image of this host, then its firmware region erased: a download that lands
    // brings it back.
    const testkit::Bytes firmware = Region("firmware");
    testkit::Bytes complete = Region("complete");
    ASSERT_EQ(complete.size(), 0x400000u);
    Kivsim({"region", host_, "0", "firmware", "--erase"});
    testkit::Bytes fw = testkit::DefaultFirmware();
    c.setup(*this);
    NewOutput();
    kivsim::testing::ClearTrace();

    EXPECT_EQ(DownloadCompleteFlash(handle_, complete.data(), static_cast<U32>(complete.size()),
                                    fw.data(), static_cast<U32>(fw.size()), &status_, &logInfo_),
              c.result)
        << c.name;
    EXPECT_EQ(NewOutput(), kValidatedForHostBoot + c.output) << c.name;
    EXPECT_EQ(Requests(), c.requests) << c.name;
    EXPECT_EQ(HostBootLimitGet(handle_), c.countAfter) << c.name;
    EXPECT_EQ(Region("firmware") == firmware, c.restored) << c.name;
  }
}

TEST_F(CompleteFlashOnHost, InvalidFirmwareIsNeitherHostBootedNorFollowedByTheDownload) {
  PalSetHostBootAnswer(TRUE, 0);
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions();
  o.checksumResult = 1;
  testkit::Bytes fw = testkit::BuildFirmware(o);
  testkit::Bytes complete = Region("complete");
  kivsim::testing::ClearTrace();
  EXPECT_FALSE(DownloadCompleteFlash(handle_, complete.data(), static_cast<U32>(complete.size()),
                                     fw.data(), static_cast<U32>(fw.size()), &status_, &logInfo_));
  EXPECT_EQ(NewOutput(),
            "\t\tERROR: Firmware Image Checksum Failed: 00000001\n\n\t\tFirmware Image Validation "
            "Failed! \n\n");
  EXPECT_EQ(Requests(), Reqs{});
  EXPECT_EQ(HostBootLimitGet(handle_), 0);
}

}  // namespace
