// SPDX-License-Identifier: Apache-2.0
// The erase ("-e") on a simulated controller, for what a transcript cannot reach: the host-boot
// branch of a controller in the reset or fault state (the IOC state and the host-boot answer set
// by the test), and the waitForReady of each code's reset, which the driver never sees.
#include <cstdio>
#include <string>

#include "pal_testing.h"
#include "manager.h"
#include "opcodes.h"
#include "operation_host.h"
#include "operations.h"
#include "palmemio.h"
#include "palguard.h"
#include "palprint.h"

namespace {

const std::string kPrompt =
    "\tController is not operational. A firmware Hostboot is required.\nEnter firmware file name "
    "or quit to exit: ";
const std::string kRefusal =
    "\tERROR: Selected Adapter does not have valid firmware!\n\tPlease run utility again and flash "
    "firmware.\n";
const std::string kNotSupported = "\t\tFirmware Host Boot is not Supported on this platform.\n\n";
const std::string kErase3 =
    "\tExecuting Operation: Erase Flash\n\n\tErasing Persistent Configuration Pages Region...\n\n"
    "\tErase Flash Operation Successful!\n\n";

class EraseOnHost : public OperationOnHost {
 protected:
  // Queues "-e CODE" as the command being run.
  void EraseCommand(const char* code) {
    ASSERT_EQ(CreateCommand(OP_CODE_ERASE_FLASH), 0);
    ASSERT_TRUE(SetIntOne(code, BASE_DEC));
  }
};

struct HostBootCase {
  const char* name;
  U32 state;
  BOOLEAN silent;
  std::string input;  // "$FW" stands for a good firmware file, "$EMPTY" for an empty one
  int countBefore;
  BOOLEAN accepted;  // the host boot's answer: accepted, with IOCStatus
  U16 iocStatus;
  const char* code;
  BOOLEAN result;
  std::string output;
  std::vector<std::string> requests;
  int countAfter;
};

TEST_F(EraseOnHost, ControllerWithoutFirmwareIsHostBootedFromTheFileTheOperatorNames) {
  const std::string fw = TempPath("erase-fw.bin");
  const std::string empty = TempPath("erase-empty.bin");
  WriteBytes(fw, testkit::DefaultFirmware());
  WriteBytes(empty, {});
  const std::string booting = kPrompt + kValidatedNoFlash + "\t\tPerforming Host Boot...\n";
  const std::string booted = booting + "\t\tFirmware Host Boot Successful !\n\n";
  const std::string reset = "\tResetting Adapter...\n\tReset Successful!\n\n";
  const HostBootCase cases[] = {
      {"silent mode asks nothing",
       0x40000000,
       TRUE,
       "$FW\n",
       0,
       TRUE,
       0,
       "3",
       FALSE,
       kRefusal,
       {},
       0},
      {"quit", 0x40000000, FALSE, "quit\n", 0, TRUE, 0, "3", FALSE, kPrompt + kRefusal, {}, 0},
      {"Quit is a file name",
       0x40000000,
       FALSE,
       "Quit\n",
       0,
       TRUE,
       0,
       "3",
       FALSE,
       kPrompt + "\tERROR: Could not open file: Quit:\n" + kRefusal,
       {},
       0},
      {"missing file",
       0x00000000,
       FALSE,
       "/nonexistent/fw.bin\n",
       0,
       TRUE,
       0,
       "3",
       FALSE,
       kPrompt + "\tERROR: Could not open file: /nonexistent/fw.bin:\n" + kRefusal,
       {},
       0},
      {"end of input",
       0x40000000,
       FALSE,
       "",
       0,
       TRUE,
       0,
       "3",
       FALSE,
       kPrompt + "\tERROR: Could not open file: :\n" + kRefusal,
       {},
       0},
      {"empty file",
       0x40000000,
       FALSE,
       "$EMPTY\n",
       0,
       TRUE,
       0,
       "3",
       FALSE,
       kPrompt + kRefusal,
       {},
       0},
      {"this platform has no host boot",
       0x40000000,
       FALSE,
       "$FW\n",
       0,
       TRUE,
       1,
       "3",
       FALSE,
       booting + kNotSupported + kRefusal,
       {},
       1},
      {"host boot fails",
       0x40000000,
       FALSE,
       "$FW\n",
       0,
       FALSE,
       0,
       "3",
       FALSE,
       booting + "\t\tERROR: Firmware Host Boot Failed !\n\n" + kRefusal,
       {},
       1},
      {"host boot limit",
       0x40000000,
       FALSE,
       "$FW\n",
       2,
       TRUE,
       0,
       "3",
       FALSE,
       kPrompt + kValidatedNoFlash +
           "\t\tHost Boot limit reached, exiting !\n\t\tERROR: Firmware Host Boot Failed !\n\n" +
           kRefusal,
       {},
       2},
      // After a host boot the adapter is reset, without waiting, even for the codes that keep it
      // running and even under "-noreset" (set in every row), and the notice is not printed.
      {"host booted, code 3",
       0x00000000,
       FALSE,
       "$FW\n",
       1,
       TRUE,
       0,
       "3",
       TRUE,
       booted + kErase3 + reset,
       {"clean:20000000", "reset"},
       2},
      {"host booted, invalid code",
       0x40000000,
       FALSE,
       "$FW\n",
       0,
       TRUE,
       0,
       "9",
       FALSE,
       booted +
           "\tExecuting Operation: Erase Flash\n\n\tERROR: Invalid Erase Option Specified!\n\n" +
           reset,
       {"reset"},
       1},
  };
  for (const HostBootCase& c : cases) {
    Restart();
    SetIocState(c.state);
    if (c.silent) SetOutputFlags(OUTPUT_SILENT);
    gNoResetMode = TRUE;
    for (int i = 0; i < c.countBefore; ++i) HostBootLimitInc(handle_);
    PalSetHostBootAnswer(c.accepted, c.iocStatus);
    std::string input = c.input;
    if (input.rfind("$FW", 0) == 0) input.replace(0, 3, fw);
    if (input.rfind("$EMPTY", 0) == 0) input.replace(0, 6, empty);
    SetInput(input);
    EraseCommand(c.code);
    NewOutput();
    kivsim::testing::ClearTrace();

    EXPECT_EQ(EraseFlash(handle_, &status_, &logInfo_), c.result) << c.name;
    EXPECT_EQ(NewOutput(), c.output) << c.name;
    EXPECT_EQ(Requests(), c.requests) << c.name;
    EXPECT_EQ(HostBootLimitGet(handle_), c.countAfter) << c.name;
    if (!c.requests.empty() && c.requests.back() == "reset") {
      EXPECT_EQ(PalLastResetWaitForReady(), 0) << c.name;
    }
  }
  std::remove(fw.c_str());
  std::remove(empty.c_str());
}

// The file of the host boot is only ever host-booted: a dry run stops before asking for it, reads
// no input and sends nothing. In silent mode it refuses as a real run does.
TEST_F(EraseOnHost, DryRunStopsBeforeTheHostBootPrompt) {
  const std::string stop =
      "\t\tDry run: stopping before the first change to the adapter; nothing was written.\n";
  const struct {
    BOOLEAN silent;
    std::string output;
    BOOLEAN stopped;
  } cases[] = {
      {FALSE, stop, TRUE},
      {TRUE, kRefusal, FALSE},
  };
  for (const auto& c : cases) {
    Restart();
    SetIocState(0x40000000);
    if (c.silent) SetOutputFlags(OUTPUT_SILENT);
    PalSetDryRun(TRUE);
    SetInput("typed.bin\n");
    EraseCommand("3");
    NewOutput();
    kivsim::testing::ClearTrace();
    EXPECT_FALSE(EraseFlash(handle_, &status_, &logInfo_));
    EXPECT_EQ(PalDryRunStopped(), c.stopped);
    PalDryRunResume();
    EXPECT_EQ(NewOutput(), c.output);
    EXPECT_EQ(Requests(), Reqs{});
    EXPECT_EQ(HostBootLimitGet(handle_), 0);
    EXPECT_EQ(GetChar(), 't') << "the typed line is still unread";
    PalSetDryRun(FALSE);
  }
}

TEST_F(EraseOnHost, EachCodeResetsByItsOwnRuleUnlessNoResetWasGiven) {
  struct {
    const char* code;
    bool cleanSent;    // the library sends only the persistent-pages flags; it refuses the others
    bool resets;       // without "-noreset"
    int waitForReady;  // of that reset
    bool valid;
  } codes[] = {
      {"1", false, true, 1, true},
      {"2", false, true, 1, true},
      {"3", true, false, -1, true},
      {"4", false, false, -1, true},
      {"5", false, false, -1, true},
      {"6", false, true, 0, true},
      {"7", false, true, 0, true},
      {"8", false, true, 1, true},
      // Only the low byte of the parameter is the code.
      {"259", true, false, -1, true},
      // An invalid code sends nothing and does not reset the adapter either.
      {"9", false, false, -1, false},
      {"0", false, false, -1, false},
  };
  const std::string notice = "\tAdapter Not Reset on User Request.\n\n";
  for (const auto& c : codes) {
    for (const BOOLEAN noReset : {FALSE, TRUE}) {
      const std::string name = std::string("-e ") + c.code + (noReset ? " -noreset" : "");
      ResetManagerState();
      gNoResetMode = noReset;
      SetIocState(ZPI2_IOC_STATE_OPERATIONAL);
      EraseCommand(c.code);
      NewOutput();
      kivsim::testing::ClearTrace();
      EXPECT_EQ(EraseFlash(handle_, &status_, &logInfo_), c.cleanSent ? TRUE : FALSE) << name;
      Reqs expected;
      if (c.cleanSent) expected.push_back("clean:20000000");
      const bool reset = c.resets && !noReset;
      if (reset) expected.push_back("reset");
      EXPECT_EQ(Requests(), expected) << name;
      if (reset) {
        EXPECT_EQ(PalLastResetWaitForReady(), c.waitForReady) << name;
      }
      EXPECT_EQ(NewOutput().find(notice) != std::string::npos, noReset && c.valid) << name;
    }
  }
}

}  // namespace
