// SPDX-License-Identifier: Apache-2.0
// Start-up of the tool: the banner, the host-boot count table, the exit status of a whole run
// on a host where no adapter is found, and the wait for adapters another process holds.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "adapter.h"
#include "kivsim_testing.h"
#include "comline.h"
#include "comline_args.h"
#include "ferroxmain.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "manager.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "palzpi.h"
#include "primitiv.h"
#include "userintf.h"

namespace {

// Checks start-up pieces called directly, then whole runs through FerroxMain in this process, by
// exit status and shown text. The fixture detaches the simulated host and resets the modules
// around each test, so a test that needs adapters makes its own host first. The direct banner call
// is caught with CapturedOutput, the whole runs at stdout itself. The lock tests shorten the
// process-wide wait before the run and put it back afterwards.
class Startup : public FreshModulesTest {
 protected:
  void SetUp() override {
    kivsim::testing::UseNoDriver();
    FreshModulesTest::SetUp();
  }
  void TearDown() override {
    // A failed ASSERT leaves the test before its RemoveHost, so detaching again here keeps the
    // next test from starting on this host.
    kivsim::testing::UseNoDriver();
    FreshModulesTest::TearDown();
  }
};

TEST_F(Startup, BannerNamesTheToolAndItsVersion) {
  CapturedOutput out;
  PrintBanner();
  EXPECT_EQ(out.Text(), "Vantix Corporation Ferrox Utility\nVersion 17.00.00.00 (2013.07.19) \n");
}

TEST_F(Startup, HostBootTableIsClearedOnEveryRow) {
  // Every row is dirtied first; otherwise a row the function skipped could pass on values it
  // already had.
  for (U32 i = 0; i < HOST_BOOT_LIMIT_MAX_HANDLES; i++) {
    HostBootLimitData[i].Handle = 0x01000001 + i;
    HostBootLimitData[i].HBoots = 2;
  }
  InitializeHostBootLimitData();
  for (U32 i = 0; i < HOST_BOOT_LIMIT_MAX_HANDLES; i++) {
    ASSERT_EQ(HostBootLimitData[i].Handle, HOST_BOOT_LIMIT_HANDLE_INVALID) << i;
    ASSERT_EQ(HostBootLimitData[i].HBoots, 0) << i;
  }
}

TEST_F(Startup, AdapterListHoldsEveryAdapterFoundInDiscoveryOrder) {
  EXPECT_FALSE(GetAdapters()) << "no driver: no adapter";
  EXPECT_EQ(adapterList, nullptr);

  const std::string host = kivsim::testing::MakeHost("fleet:3");
  ASSERT_NE(host, "");
  // The failed discovery above is forgotten before the second one. The module reset does not touch
  // the simulated host, so the one just made stays in place.
  ResetAll();
  ASSERT_TRUE(PalInit());
  EXPECT_TRUE(GetAdapters());
  // Serves as both the expected index and the count: three adapters must be numbered 0, 1, 2 and
  // leave it at 3, so a list cut short fails after the loop.
  U32 expected = 0;
  for (const ADAPTER_ENTRY* a = adapterList; a != nullptr; a = a->next, expected++) {
    EXPECT_EQ(a->adapterNum, expected);
    EXPECT_NE(a->adapterHandle, 0u);
  }
  EXPECT_EQ(expected, 3u);
  kivsim::testing::RemoveHost(host);
}

TEST_F(Startup, WholeRunWithoutAdaptersGivesTheExitStatus) {
  struct Case {
    std::vector<std::string> args;
    U8 status;
    std::string lastLine;
  };
  const Case cases[] = {
      {{}, PROGRAM_EXIT_SUCCESS, "\tExiting Ferrox.\n"},
      {{"-ver"}, PROGRAM_EXIT_SUCCESS, "\tExiting Ferrox.\n"},
      {{"-listall"}, PROGRAM_EXIT_ERROR, "\tExiting Program.\n"},
      {{"-bogus"}, PROGRAM_EXIT_ERROR, "\tExiting Program.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(no argument)") : c.args[0]);
    // SetUp covers only the first row; later rows would otherwise inherit the commands and
    // adapters state of the run before.
    ResetAll();
    std::vector<std::string> words = {"ferrox"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Args args(std::move(words));
    // PalInit puts the platform's streams back to stdout, so the run is caught there.
    testing::internal::CaptureStdout();
    const U8 status = FerroxMain(args.argc(), args.argv());
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    // Searching backwards from position 0 can match only at the very start, so the banner must
    // come before any other text.
    EXPECT_EQ(shown.rfind("Vantix Corporation Ferrox Utility\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("\tNo Vantix SAS adapters found! Limited Command Set Available!\n"),
              std::string::npos);
    // Guards the subtraction below: with shorter output the unsigned start would wrap and substr
    // would throw.
    ASSERT_GE(shown.size(), c.lastLine.size());
    EXPECT_EQ(shown.substr(shown.size() - c.lastLine.size()), c.lastLine);
  }
}

// Another process holding the host's adapters (here a second lock on the control device, from
// this process): the run waits, then gives up after the bound with exit 1 and sends nothing.
TEST_F(Startup, AdaptersHeldByAnotherProcessEndTheRunAfterTheWait) {
  const std::string host = kivsim::testing::MakeHost("single");
  ASSERT_NE(host, "");
  const std::string banner =
      "Vantix Corporation Ferrox Utility\nVersion 17.00.00.00 (2013.07.19) \n";
  const std::string waiting = "\tWaiting for another Ferrox process to finish...\n";
  // The free round is the control: it shows that the same run does send commands, which gives the
  // zero count of the held round its meaning.
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "free");
    ResetAll();
    // A separate open has its own flock ownership, so its lock conflicts with the run's even
    // inside one process.
    const int other = ::open("/dev/kiv2ctl", O_RDWR);
    ASSERT_GE(other, 0);
    if (held) {
      ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    }
    // The bound is in milliseconds, while the message counts whole seconds: 300 is reported as 1
    // s.
    PalSetLockWait(300);
    // Drops the calls recorded before this run, so the count below covers this run alone.
    kivsim::testing::ClearTrace();
    Args args({"ferrox", "-ver"});
    testing::internal::CaptureStdout();
    const U8 status = FerroxMain(args.argc(), args.argv());
    const std::string shown = testing::internal::GetCapturedStdout();
    PalSetLockWait(PAL_LOCK_WAIT_SECONDS * 1000u);
    ::close(other);
    size_t commands = 0;
    for (const std::string& line : kivsim::testing::Trace())
      commands += line.find("\"ioctl\"") != std::string::npos;
    if (held) {
      EXPECT_EQ(status, PROGRAM_EXIT_ERROR);
      EXPECT_EQ(
          shown,
          banner + waiting +
              "\tERROR: Another Ferrox process still uses the adapters; gave up waiting after 1 s. "
              "Nothing was done.\n");
      EXPECT_EQ(commands, 0u) << "nothing may reach the adapters";
    } else {
      EXPECT_EQ(status, PROGRAM_EXIT_SUCCESS);
      EXPECT_EQ(shown.find(waiting), std::string::npos) << shown;
      EXPECT_GT(commands, 0u);
    }
  }
  kivsim::testing::RemoveHost(host);
}

// With "-json" the refusal is still one report on standard output, holding both lines.
TEST_F(Startup, AdaptersHeldByAnotherProcessStillGiveTheReport) {
  const std::string host = kivsim::testing::MakeHost("single");
  ASSERT_NE(host, "");
  const int other = ::open("/dev/kiv2ctl", O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  PalSetLockWait(100);
  Args args({"ferrox", "-json", "-ver"});
  testing::internal::CaptureStdout();
  const U8 status = FerroxMain(args.argc(), args.argv());
  const std::string shown = testing::internal::GetCapturedStdout();
  PalSetLockWait(PAL_LOCK_WAIT_SECONDS * 1000u);
  ::close(other);
  EXPECT_EQ(status, PROGRAM_EXIT_ERROR);
  // The brace must be the first byte, so no plain banner may precede the report.
  EXPECT_EQ(shown.rfind("{", 0), 0u) << shown;
  EXPECT_NE(shown.find("Waiting for another Ferrox process to finish..."), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("gave up waiting after 1 s."), std::string::npos) << shown;
  kivsim::testing::RemoveHost(host);
}

}  // namespace
