// SPDX-License-Identifier: Apache-2.0
// Protected writes: a stop signal raised inside a section is held and remembered, not acted on;
// one the process ignores stays ignored; one the caller had blocked before stays the caller's;
// outside a section (also after one) the signals act as they always did.
#include <gtest/gtest.h>

#include <signal.h>

#include "pal_testing.h"
#include "palguard.h"

namespace {

class ProtectedWrite : public ::testing::Test {
 protected:
  void SetUp() override { PalResetGuardState(); }
  void TearDown() override { PalResetGuardState(); }
};

bool Pending(int sig) {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  return sigismember(&pending, sig) == 1;
}

bool Blocked(int sig) {
  sigset_t mask;
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, sig) == 1;
}

TEST_F(ProtectedWrite, EachStopSignalIsHeldUntilTheSectionEndsThenTaken) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    SCOPED_TRACE(sig);
    PalResetGuardState();
    PalBeginProtectedWrite();
    PalBeginProtectedWrite();  // a second changing request in the same section
    ASSERT_EQ(raise(sig), 0);  // would end the test process if it were not held
    EXPECT_TRUE(Pending(sig));
    EXPECT_FALSE(PalStopRequested()) << "only known once the section ends";
    PalEndProtectedWrite();
    EXPECT_TRUE(PalStopRequested());
    EXPECT_FALSE(Pending(sig)) << "taken, so never delivered";
    EXPECT_FALSE(Blocked(sig)) << "the mask is as before";
  }
}

TEST_F(ProtectedWrite, ASectionWithoutSignalRequestsNoStop) {
  PalBeginProtectedWrite();
  PalEndProtectedWrite();
  PalEndProtectedWrite();  // closing twice is harmless
  EXPECT_FALSE(PalStopRequested());
}

TEST_F(ProtectedWrite, AnIgnoredSignalStaysIgnored) {
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);
  PalBeginProtectedWrite();
  raise(SIGHUP);
  PalEndProtectedWrite();
  sigaction(SIGHUP, &before, nullptr);
  EXPECT_FALSE(PalStopRequested());
}

TEST_F(ProtectedWrite, ASignalTheCallerBlockedBeforeIsLeftToTheCaller) {
  sigset_t term, before;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, &before);
  PalBeginProtectedWrite();
  raise(SIGTERM);
  PalEndProtectedWrite();
  EXPECT_FALSE(PalStopRequested());
  EXPECT_TRUE(Pending(SIGTERM));
  EXPECT_TRUE(Blocked(SIGTERM));
  const struct timespec now = {0, 0};
  EXPECT_EQ(sigtimedwait(&term, nullptr, &now), SIGTERM);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

TEST_F(ProtectedWrite, OutsideASectionTheSignalActsAsAlways) {
  EXPECT_EXIT(
      {
        PalBeginProtectedWrite();
        PalEndProtectedWrite();
        raise(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
