// SPDX-License-Identifier: Apache-2.0
// The firmware flash against an in-process simulated host, for the branches the driver itself never
// reaches: the IOC state is set by the test (reset, fault, or no state slot at all, which reads as
// fault even after a reset). Covers the host boot with the manufacturing page 2 check and its
// rewrite, the second host boot, the page 2 check on its own, and the command manager's
// operational check after a flash, with the firmware prompt answered (M6).
#include <fstream>
#include <regex>

#include "ferroxmain.h"
#include "firmware_fixture.h"
#include "kivsim_testing.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "pal_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "palprint.h"
#include "palzpi.h"
#include "resint.h"

namespace {

// Shown by the first host boot of a flash. The second one, after a page 2 rewrite, says
// "Performing Host Boot" instead, so its text is spelled out where it is expected.
const std::string kFaultBoot =
    "\t\tChip is in FAULT state. Attempting Host Boot...\n\t\tFirmware Host Boot Successful.\n\n";
const std::string kResetBoot =
    "\t\tChip is in RESET state. Attempting Host Boot...\n\t\tFirmware Host Boot Successful.\n\n";
const std::string kDownload =
    "\t\tBeginning Firmware Download...\n\t\tFirmware Download Successful.\n\n";
// Goes with the "upload:05" request in the trace; the flash of an adapter found in reset shows
// neither.
const std::string kVerified = "\t\tVerifying Download...\n\n\t\tFirmware Flash Successful.\n\n";
// Printed both by the reset after a page 2 rewrite and by the closing reset of a flash, so one
// flash can show it twice.
const std::string kReset = "\t\tResetting Adapter...\n\t\tAdapter Successfully Reset.\n\n";
// The last line comes from the flash, not from CheckMfgPage2, whose own output ends at "Writing
// Current Mfg Page 2 Settings to NVRAM."
const std::string kPageRewritten =
    "\t\tMfg Page 2 Mismatch Detected.\n\t\tWriting Current Mfg Page 2 Settings to NVRAM.\n"
    "\t\tUpdated Mfg Page 2.\n\n";
// Ends without a newline: the answer is not echoed, so whatever is printed next follows on the
// same line.
const std::string kPrompt =
    "\tController is not operational. A firmware download is required.\nEnter firmware file name "
    "or quit to exit: ";

// Runs the flash against a simulated host of its own per test. A test sets the IOC state, page 2
// or fault rules first, then calls Flash() and compares three things: the text from NewOutput(),
// the requests in the trace and the host-boot count.
class FlashOnHost : public FirmwareState {
 protected:
  // Read by SetUp(), which runs after construction, so a derived fixture can choose another host
  // by overriding it.
  virtual const char* Preset() const { return "single"; }

  // The order matters: the host has to exist before PalInit() and GetAdapters() look for adapters,
  // and handle_ is taken from the list they produce. A fatal failure here skips the test body, but
  // TearDown() still runs.
  void SetUp() override {
    FirmwareState::SetUp();
    host_ = kivsim::testing::MakeHost(Preset());
    ASSERT_NE(host_, "");
    ASSERT_TRUE(PalInit());
    PalSetOutput(out_);  // start-up points the console back at standard output
    ASSERT_TRUE(GetAdapters());
    ASSERT_NE(adapterList, nullptr);
    adapterSelected = adapterList;
    handle_ = adapterList->adapterHandle;
    image_ = testkit::DefaultFirmware();
    // This platform has no host boot; these tests play one that has, to reach the steps after it.
    PalSetHostBootAnswer(TRUE, 0);
    // Drops the start-up text, so that the first NewOutput() of a test holds just what the test
    // caused. The trace is cleared for the same reason.
    NewOutput();
    kivsim::testing::ClearTrace();
  }

  void TearDown() override {
    kivsim::testing::RemoveHost(host_);
    kivsim::testing::UseNoDriver();
    FirmwareState::TearDown();
  }

  // Handle 0 stands for the fixture's own adapter. If no slot has the handle, nothing changes and
  // no failure is reported, so calling this after DropIocStateSlot() has no effect for that
  // adapter.
  void SetIocState(U32 state, U32 handle = 0) {
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == (handle != 0 ? handle : handle_)) slot.iocState = state;
    }
  }
  // Without a slot the adapter reads as faulted, and a reset cannot make it ready.
  void DropIocStateSlot() {
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == handle_) slot = {0, 0};
    }
  }

  // Changes the simulated host through its command tool, then reloads so that the simulator in
  // this process sees the change. A failed assertion leaves just this helper; the calling test
  // goes on, marked as failed.
  void Kivsim(const std::vector<std::string>& args) {
    std::string err;
    ASSERT_EQ(kivsim::testing::Kivsim(args, nullptr, &err), 0) << err;
    kivsim::testing::ReloadState();
  }
  std::string WriteFile(const std::string& name, const testkit::Bytes& bytes) {
    const std::string path = host_ + "/" + name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is handed to a reader.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Has the tool save one copy of manufacturing page 2 ("nvram" or "current") to a file and reads
  // that back. Each copy gets its own file name, so two results can be compared in one expression.
  testkit::Bytes SavedPage(const std::string& copy) {
    const std::string path = host_ + "/saved-" + copy + ".bin";
    Kivsim({"page", host_, "0", "man2", "--copy", copy, "--save", path});
    std::ifstream in(path, std::ios::binary);
    return testkit::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The NVRAM copy of manufacturing page 2 made to differ from the current one.
  void MakePage2Differ() {
    testkit::ManPage2Options page;
    page.hwSettings[0] = 0x00000100;
    Kivsim({"page", host_, "0", "man2", "--copy", "nvram", "--load",
            WriteFile("man2.bin", testkit::BuildManPage2(page))});
    // Guards the setup: with equal copies the rewrite would not be reached, and a test would fail
    // far from the cause.
    ASSERT_NE(SavedPage("nvram"), SavedPage("current"));
  }

  // The controller requests since the last ClearTrace, one word each: "page:AA" (configuration
  // request with action AA), "download", "upload:TT" (a size query; its pieces are left out),
  // "clean", "reset".
  static std::vector<std::string> Requests() {
    std::vector<std::string> out;
    const std::regex function("\"function\":\"0x([0-9A-Fa-f]{2})\"");
    // Captures just the first byte of the message, which is the action of a configuration request
    // and the type of an upload.
    const std::regex message("\"message\":\"([0-9a-f]{2})");
    const std::regex dataIn("\"data_in_length\":([0-9]+)");
    for (const std::string& line : kivsim::testing::Trace()) {
      // Resets are recognised by their control code rather than by a message function, so they are
      // handled before the message fields are looked for.
      if (line.find("\"0xC00C4C18\"") != std::string::npos) {
        out.push_back("reset");
        continue;
      }
      std::smatch fn, msg, in;
      // Trace lines without both a function and a message are not controller requests of interest
      // here and add no word.
      if (!std::regex_search(line, fn, function) || !std::regex_search(line, msg, message))
        continue;
      // The captured digits are hexadecimal: "12" becomes 0x12, which matches the upload test
      // below, not decimal 12.
      const int code = std::stoi(fn[1], nullptr, 16);
      if (code == 0x04) out.push_back("page:" + msg[1].str());
      if (code == 0x09) out.push_back("download");
      if (code == 0x17) out.push_back("clean");
      // A size query carries no data, so its length is 0. Counting the pieces as well would make
      // the expected list depend on the image size.
      if (code == 0x12 && std::regex_search(line, in, dataIn) && in[1] == "0")
        out.push_back("upload:" + msg[1].str());
    }
    return out;
  }
  // The requests without the page ones, and whether a page write (action 0x04) was among them.
  static std::vector<std::string> NonPageRequests(bool* pageWritten = nullptr) {
    // Keeps the order of the remaining requests. The flag is only ever raised, so the caller has
    // to start it at false.
    std::vector<std::string> out;
    for (const std::string& r : Requests()) {
      // A search limited to position 0 is a prefix test: "page:04" matches, while "upload:05" does
      // not.
      if (r.rfind("page:", 0) != 0) {
        out.push_back(r);
      } else if (pageWritten != nullptr && r == "page:04") {
        *pageWritten = true;
      }
    }
    return out;
  }

  // FlashFirmware takes a writable buffer, so it gets a copy; image_ stays intact for a second
  // flash in the same test.
  BOOLEAN Flash() {
    testkit::Bytes copy(image_);
    return FlashFirmware(handle_, copy.data(), static_cast<U32>(copy.size()), &status_, &logInfo_);
  }

  std::string host_;
  U32 handle_ = 0;
  testkit::Bytes image_;
  U16 status_ = 0;
  U32 logInfo_ = 0;
};

using Reqs = std::vector<std::string>;

TEST_F(FlashOnHost, FaultedAdapterIsHostBootedThenFlashedVerifiedAndReset) {
  SetIocState(0x40000000);
  EXPECT_TRUE(Flash());
  EXPECT_EQ(NewOutput(), kValidatedNoFlash + kFaultBoot + kDownload + kVerified + kReset);
  // No flash copy in the fault state; page 2 was equal, so nothing was written.
  bool written = false;
  // "upload:05" between download and reset is the verification reading the image back, which
  // belongs to the fault path.
  EXPECT_EQ(NonPageRequests(&written), (Reqs{"download", "upload:05", "reset"}));
  EXPECT_FALSE(written);
  EXPECT_EQ(HostBootLimitGet(handle_), 1);
  // The closing reset took the adapter out of the fault state; bringing it to operational is left
  // to the command manager.
  EXPECT_EQ(GetIOCState(handle_), 0x10000000u);
}

// The host boot is accepted but answers with IOCStatus 1. The flash must treat that as a failure
// although the call itself returned TRUE.
TEST_F(FlashOnHost, HostBootThisPlatformDoesNotOfferEndsTheFlashBeforeAnyDownload) {
  PalSetHostBootAnswer(TRUE, 0x0001);  // this platform's own answer
  SetIocState(0x40000000);
  EXPECT_FALSE(Flash());
  EXPECT_EQ(NewOutput(), kValidatedNoFlash +
                             "\t\tChip is in FAULT state. Attempting Host Boot...\n"
                             "\t\tFirmware Host Boot is not Supported on this platform.\n\n");
  EXPECT_EQ(status_, 0x0001);  // kept for the command manager's exception line
  // Page requests are included in this check: the page 2 comparison comes after a successful host
  // boot, so not even a header is read.
  EXPECT_EQ(Requests(), Reqs{});
  // The attempt counts although nothing was booted.
  EXPECT_EQ(HostBootLimitGet(handle_), 1);
}

// State 0 selects the reset path: the host boot and download are the same as for a fault, but no
// upload follows and no verify text is shown.
TEST_F(FlashOnHost, AdapterInResetIsNotVerifiedAfterItsHostBoot) {
  SetIocState(0x00000000);
  EXPECT_TRUE(Flash());
  EXPECT_EQ(NewOutput(), kValidatedNoFlash + kResetBoot + kDownload + kReset);
  EXPECT_EQ(NonPageRequests(), (Reqs{"download", "reset"}));
  EXPECT_EQ(HostBootLimitGet(handle_), 1);
}

TEST_F(FlashOnHost, RewrittenPage2ResetsTheAdapterBeforeTheDownload) {
  SetIocState(0x40000000);
  MakePage2Differ();
  // Cleared after the setup, so the page write looked for below can only come from the flash.
  kivsim::testing::ClearTrace();
  EXPECT_TRUE(Flash());
  // After the quick reset the adapter reads ready, so there is no second host boot.
  EXPECT_EQ(NewOutput(), kValidatedNoFlash + kFaultBoot + kPageRewritten + kReset + kDownload +
                             kVerified + kReset);
  bool written = false;
  // The first reset belongs to the page 2 rewrite and precedes the download; the second closes the
  // flash.
  EXPECT_EQ(NonPageRequests(&written), (Reqs{"reset", "download", "upload:05", "reset"}));
  EXPECT_TRUE(written);
  EXPECT_EQ(SavedPage("nvram"), SavedPage("current"));
  EXPECT_EQ(HostBootLimitGet(handle_), 1);
}

TEST_F(FlashOnHost, AdapterStillFaultedAfterThePage2ResetIsHostBootedAgain) {
  // With no slot the state reads as fault before and after the reset, which is what leads to the
  // second host boot.
  DropIocStateSlot();
  MakePage2Differ();
  kivsim::testing::ClearTrace();
  EXPECT_TRUE(Flash());
  EXPECT_EQ(NewOutput(), kValidatedNoFlash + kFaultBoot + kPageRewritten + kReset +
                             "\t\tChip is in FAULT state. Performing Host Boot...\n\t\tFirmware "
                             "Host Boot Successful.\n\n" +
                             kDownload + kVerified + kReset);
  EXPECT_EQ(NonPageRequests(), (Reqs{"reset", "download", "upload:05", "reset"}));
  // Both host boots of this one flash are counted, 0 to 1 to 2.
  EXPECT_EQ(HostBootLimitGet(handle_), 2);
  // The count is now at the first host boot's limit: the next flash of this adapter is refused.
  NewOutput();
  kivsim::testing::ClearTrace();
  EXPECT_FALSE(Flash());
  EXPECT_EQ(
      NewOutput(),
      kValidatedNoFlash +
          "\t\tHost Boot limit reached, exiting !\n\n\t\tERROR: Firmware Host Boot Failed!\n\n");
  EXPECT_EQ(NonPageRequests(), Reqs{});
}

TEST_F(FlashOnHost, ForceModeErasesAfterTheHostBoot) {
  SetIocState(0x40000000);
  gForceMode = TRUE;
  EXPECT_TRUE(Flash());
  EXPECT_EQ(NewOutput(), kValidatedNoFlash + kFaultBoot +
                             "\t\tErasing Persistent Configuration Pages Region...\n\t\tErase "
                             "Flash Operation Successful.\n\n" +
                             kDownload + kVerified + kReset);
  // "clean" is the erase request. It must come after the host boot and before the download.
  EXPECT_EQ(NonPageRequests(), (Reqs{"clean", "download", "upload:05", "reset"}));
}

TEST_F(FlashOnHost, FailedPage2CheckEndsTheFlashBeforeTheDownload) {
  SetIocState(0x40000000);
  // The rule answers function 0x04 (configuration) with action 0x00, the header read, with status
  // 0x0022, so the page 2 check fails at its first step.
  Kivsim({"fault", host_, "0", "status=0x04/0x00:0x0022"});
  kivsim::testing::ClearTrace();
  EXPECT_FALSE(Flash());
  EXPECT_EQ(NewOutput(),
            kValidatedNoFlash + kFaultBoot +
                "\t\tFailed to Read Mfg Page2 Header!\n\t\tFailed to Validate Mfg Page 2!\n\n");
  EXPECT_EQ(NonPageRequests(), Reqs{});
}

// ---- the page 2 check on its own -----------------------------------------------------------

struct Page2Case {
  const char* name;
  std::vector<std::string> fault;  // kivsim fault rules
  bool differ;                     // NVRAM copy made to differ first
  // The return value of CheckMfgPage2.
  bool ok;
  // Set once a rewrite is found necessary, even if the write is then refused.
  bool changed;
  // Whether the write request was sent, not whether it succeeded.
  bool written;
  const char* output;
};

TEST_F(FlashOnHost, Page2CheckComparesTheRunningPageWithItsNvramCopy) {
  // An unreadable NVRAM copy is handled like a mismatch: the current page is written over it,
  // without the mismatch line. An unreadable header or current page ends the check with FALSE,
  // since there is nothing to write.
  const Page2Case cases[] = {
      {"equal copies", {}, false, true, false, false, ""},
      {"mismatch",
       {},
       true,
       true,
       true,
       true,
       "\t\tMfg Page 2 Mismatch Detected.\n\t\tWriting Current Mfg Page 2 Settings to NVRAM.\n"},
      {"NVRAM copy unreadable",
       {"status=0x04/0x06:0x0022"},
       false,
       true,
       true,
       true,
       "\t\tWriting Current Mfg Page 2 Settings to NVRAM.\n"},
      {"write refused",
       {"status=0x04/0x04:0x0022"},
       true,
       false,
       true,
       true,
       "\t\tMfg Page 2 Mismatch Detected.\n\t\tWriting Current Mfg Page 2 Settings to NVRAM.\n"},
      {"current page unreadable",
       {"status=0x04/0x01:0x0022"},
       false,
       false,
       false,
       false,
       "\t\tFailed Reading Current Mfg Page2 Settings!\n"},
      {"header unreadable",
       {"status=0x04/0x00:0x0022"},
       false,
       false,
       false,
       false,
       "\t\tFailed to Read Mfg Page2 Header!\n"},
  };
  for (const Page2Case& c : cases) {
    // Fault rules and page contents outlive a case, so each round clears the rules and loads the
    // default page before applying its own setup.
    Kivsim({"fault", host_, "0", "--clear"});
    Kivsim({"page", host_, "0", "man2", "--load",
            WriteFile("man2-default.bin", testkit::BuildManPage2())});
    if (c.differ) MakePage2Differ();
    for (const std::string& rule : c.fault) Kivsim({"fault", host_, "0", rule});
    kivsim::testing::ClearTrace();
    // Neither TRUE nor FALSE, so a path that leaves the result unset is caught, including the
    // failing ones.
    BOOLEAN changed = 7;
    EXPECT_EQ(CheckMfgPage2(handle_, &status_, &changed, &logInfo_), c.ok ? TRUE : FALSE) << c.name;
    EXPECT_EQ(changed, c.changed ? TRUE : FALSE) << c.name;
    EXPECT_EQ(NewOutput(), c.output) << c.name;
    bool written = false;
    // The check itself neither resets nor downloads; the reset after a rewrite is up to the flash
    // that calls it.
    EXPECT_EQ(NonPageRequests(&written), Reqs{}) << c.name;
    EXPECT_EQ(written, c.written) << c.name;
  }
}

// ---- the command manager's check after a flash ----------------------------------------------

int gProbeRuns = 0;
// Stands in for the command queued behind the flash. Its counter and its printed line show
// whether, and where in the output, the queue went on.
BOOLEAN Probe(U32, U16* status, U32* logInfo) {
  ++gProbeRuns;
  *status = 0;
  *logInfo = 0;
  PrintOutput("\tProbe ran.\n");
  SignalOutput(OUTPUT_SILENT, 0);
  return TRUE;
}

// The flash and a command after it ("-list"'s opcode, answered by the probe).
const OP_FUNCTION_MAP kTable[] = {
    {OP_CODE_FW_FLASH, FlashOpEnter},
    {OP_CODE_LIST_CONTROLLER, Probe},
    {OP_CODE_INVALID, nullptr},
};

// Queues a flash followed by the probe and lets ExecuteCommand() run both, so that the operational
// check between them shows up in the output and in gProbeRuns.
class CheckAfterFlash : public FlashOnHost {
 protected:
  void SetUp() override {
    FlashOnHost::SetUp();
    gProbeRuns = 0;
    // The 3 includes the closing OP_CODE_INVALID row.
    ManagerUseDispatchTable(kTable, 3);
    path_ = WriteFile("fw.bin", image_);
    ASSERT_EQ(CreateCommand(OP_CODE_FW_FLASH), 0);
    // The file is set while the flash is the newest command, before the probe's command is
    // created.
    ASSERT_TRUE(SetFileOne(path_.c_str(), "rb"));
    ASSERT_EQ(CreateCommand(OP_CODE_LIST_CONTROLLER), 0);
    NewOutput();
  }
  // What follows the last flash's closing reset lines.
  static std::string AfterLastFlash(const std::string& shown) {
    const size_t at = shown.rfind(kReset);
    // The marker text makes a comparison fail with a readable reason when no flash got as far as
    // its reset.
    return at == std::string::npos ? "<no flash finished>" : shown.substr(at + kReset.size());
  }
  // Counts how often the title of the flash operation appears, thus how many flashes were started,
  // whether or not they finished.
  static int Flashes(const std::string& shown) {
    int n = 0;
    for (size_t at = shown.find("\tExecuting Operation: Flash Firmware Image\n\n");
         at != std::string::npos;
         at = shown.find("\tExecuting Operation: Flash Firmware Image\n\n", at + 1)) {
      ++n;
    }
    return n;
  }
  std::string path_;
};

const char kDone[] = "\tFinished Processing Commands Successfully.\n\tExiting Ferrox.\n";

TEST_F(CheckAfterFlash, AdapterResetByTheFlashIsInitialisedSilently) {
  EXPECT_TRUE(ExecuteCommand());
  const std::string shown = NewOutput();
  EXPECT_EQ(Flashes(shown), 1);
  // The probe's line follows the reset directly: no prompt and no message about the
  // initialisation.
  EXPECT_EQ(AfterLastFlash(shown), std::string("\tProbe ran.\n") + kDone);
  // A flash alone leaves 0x10000000; the manager's check has taken the adapter on to operational.
  EXPECT_EQ(GetIOCState(handle_), 0x20000000u);
}

TEST_F(CheckAfterFlash, NotOperationalAfterTheFlashAndTheOperatorQuits) {
  DropIocStateSlot();
  // Quitting gives up on this adapter but not on the queue: the probe still runs and the run ends
  // as successful.
  SetInput("quit\n");
  EXPECT_TRUE(ExecuteCommand());
  const std::string shown = NewOutput();
  EXPECT_EQ(Flashes(shown), 1);
  EXPECT_EQ(AfterLastFlash(shown),
            kPrompt + "\tController Number 0 is not operational\n\tProbe ran.\n" + kDone);
  EXPECT_EQ(gProbeRuns, 1);
}

// Silent mode replaces the prompt with an error text and goes on as if the operator had quit; the
// queued input would show up as a difference if it were used.
TEST_F(CheckAfterFlash, NotOperationalInSilentModeAsksNothing) {
  DropIocStateSlot();
  SetOutputFlags(OUTPUT_SILENT);
  SetInput("never read\n");
  EXPECT_TRUE(ExecuteCommand());
  EXPECT_EQ(AfterLastFlash(NewOutput()),
            std::string("\tERROR: Selected Adapter does not have valid firmware!\n\tPlease run "
                        "utility again and flash "
                        "firmware.\n\tController Number 0 is not operational\n\tProbe ran.\n") +
                kDone);
}

TEST_F(CheckAfterFlash, FirmwareFileGivenAtThePromptIsFlashedOnceThenTheWaitingCommandRuns) {
  DropIocStateSlot();
  // Two answers are needed, because the adapter still reads as faulted after the second flash and
  // the prompt comes back.
  SetInput(path_ + "\nquit\n");
  EXPECT_TRUE(ExecuteCommand());
  const std::string shown = NewOutput();
  // The first flash, the prompt answered with a file, that flash, the prompt answered "quit".
  EXPECT_EQ(Flashes(shown), 2);
  EXPECT_NE(shown.find(kReset + kPrompt + "\tExecuting Operation: Flash Firmware Image\n\n"),
            std::string::npos);
  EXPECT_EQ(AfterLastFlash(shown),
            kPrompt + "\tController Number 0 is not operational\n\tProbe ran.\n" + kDone);
  EXPECT_EQ(gProbeRuns, 1);
  // One host boot per flash. The second flash starts at count 1, still below the limit of 2; a
  // third would be refused.
  EXPECT_EQ(HostBootLimitGet(handle_), 2);
  EXPECT_EQ(NonPageRequests(),
            (Reqs{"download", "upload:05", "reset", "download", "upload:05", "reset"}));
}

TEST_F(CheckAfterFlash, FailedFlashOnAFaultedAdapterShowsTheFaultCodeAndEndsTheRun) {
  // The high digit puts the adapter in the fault state and the low digits are the fault code,
  // printed in hexadecimal as 14. That code also selects the NVSRAM message.
  SetIocState(0x40000014);
  // Two earlier host boots reach the limit, so the flash is refused.
  HostBootLimitInc(handle_);
  HostBootLimitInc(handle_);
  EXPECT_FALSE(ExecuteCommand());
  const std::string shown = NewOutput();
  const std::string tail =
      "\t\tHost Boot limit reached, exiting !\n\n"
      "\t\tERROR: No NVSRAM Present! NVSRAM is Required for IR Firmware.\n"
      "\t\tERROR: Firmware Host Boot Failed!\n\n"
      "\tFirmware fault occurred. Fault code: 14\n"
      "\tDue to error remaining commands will not be executed.\n\tUnable to Process "
      "Commands.\n\tExiting Ferrox.\n";
  // Without this, a shorter output would make the unsigned subtraction below wrap and substr
  // throw.
  ASSERT_GE(shown.size(), tail.size());
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
  // A failed flash drops the rest of the queue, unlike an operator who quits at the prompt.
  EXPECT_EQ(gProbeRuns, 0);
}

// ---- every adapter --------------------------------------------------------------------------

class FlashFleet : public FlashOnHost {
 protected:
  const char* Preset() const override { return "fleet:3"; }
};

TEST_F(FlashFleet, EveryAdapterIsFlashedWithItsOwnHostBootCount) {
  std::vector<U32> handles;
  for (ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next) {
    handles.push_back(a->adapterHandle);
    // The handle is passed explicitly, since the default would reach just the first adapter.
    SetIocState(0x40000000, a->adapterHandle);
  }
  // Has to be fatal, as the indexing below relies on three entries.
  ASSERT_EQ(handles.size(), 3u);
  // Count 1 still allows one host boot. If the adapters shared a single count, the limit would be
  // reached before the last of them.
  HostBootLimitInc(handles[1]);  // the second adapter was host-booted once before
  // The operation is called directly below; the command is created to carry the image file.
  ASSERT_EQ(CreateCommand(OP_CODE_FW_FLASH_ALL), 0);
  ASSERT_TRUE(SetFileOne(WriteFile("fw.bin", image_).c_str(), "rb"));
  NewOutput();
  kivsim::testing::ClearTrace();
  EXPECT_TRUE(FlashFwAllAdapters(0, &status_, &logInfo_));
  const std::string shown = NewOutput();
  size_t at = 0;
  for (int n = 0; n < 3; ++n) {
    // Searching on from the previous match makes each round find the next adapter's heading, in
    // list order.
    at = shown.find("\n\tAttempting to flash firmware to Vantix SAS ", at);
    ASSERT_NE(at, std::string::npos) << n;
    const size_t body =
        shown.find(":\n\n\tExecuting Operation: Flash Firmware Image\n\n" + kValidatedNoFlash +
                       kFaultBoot + kDownload + kVerified + kReset,
                   at);
    EXPECT_NE(body, std::string::npos) << n;
    // If the body was not found this is npos, and the next round's heading search stops the test.
    at = body;
  }
  EXPECT_EQ(HostBootLimitGet(handles[0]), 1);
  EXPECT_EQ(HostBootLimitGet(handles[1]), 2);
  EXPECT_EQ(HostBootLimitGet(handles[2]), 1);
  EXPECT_EQ(adapterSelected, adapterList->next->next);  // the last adapter stays selected
  // Each adapter is downloaded, verified and reset before the next one is started.
  EXPECT_EQ(NonPageRequests(), (Reqs{"download", "upload:05", "reset", "download", "upload:05",
                                     "reset", "download", "upload:05", "reset"}));
}

}  // namespace
