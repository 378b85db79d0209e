// Start-up of the tool: the banner, the host-boot count table and the exit status of a whole run
// on a host where no adapter is found.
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
#include "manager.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "palzpi.h"
#include "primitiv.h"
#include "userintf.h"

namespace {

class Startup : public FreshModulesTest {
 protected:
  void SetUp() override {
    kivsim::testing::UseNoDriver();
    FreshModulesTest::SetUp();
  }
  void TearDown() override {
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
  ResetAll();
  ASSERT_TRUE(PalInit());
  EXPECT_TRUE(GetAdapters());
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
    ResetAll();
    std::vector<std::string> words = {"ferrox"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Args args(std::move(words));
    // PalInit puts the platform's streams back to stdout, so the run is caught there.
    testing::internal::CaptureStdout();
    const U8 status = FerroxMain(args.argc(), args.argv());
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(shown.rfind("Vantix Corporation Ferrox Utility\n", 0), 0u) << shown;
    EXPECT_NE(shown.find("\tNo Vantix SAS adapters found! Limited Command Set Available!\n"), std::string::npos);
    ASSERT_GE(shown.size(), c.lastLine.size());
    EXPECT_EQ(shown.substr(shown.size() - c.lastLine.size()), c.lastLine);
  }
}

}  // namespace
