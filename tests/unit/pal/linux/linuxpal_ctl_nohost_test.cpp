// SPDX-License-Identifier: Apache-2.0
// Platform controller functions without a host behind them: the fixed answers of this platform
// and the simulated IOC state table (filled here as enumeration would fill it).
#include <gtest/gtest.h>

#include <functional>

#include "pal_testing.h"
#include "palzpi.h"

namespace {

// Calls the platform functions directly, with no simulated host started. The fixed-answer test
// wraps functions with different parameter lists in one signature and preloads the outputs to see
// which of them were written. The state tests put rows into gFakeIocState by hand, read them
// through GetIOCState and change them through SendIOCInit. That table is global, so their fixture
// resets it before and after each test.
constexpr U16 kUntouched16 = 0xEEEE;
constexpr U32 kUntouched32 = 0xEEEEEEEE;

struct StubCase {
  const char* name;
  // The lambdas cast each result to U32, so BOOLEAN answers and the host-boot code can be compared
  // in one loop. A lambda ignores the pointers its function does not take.
  std::function<U32(U16*, U32*)> call;
  U32 answer;
  U16 status;  // kUntouched16 when the stub does not write it
};

TEST(RegistryPalStubs, FixedAnswersLeaveLogInfoAlone) {
  const U32 h = 0x01000001;
  // The first three rows write status 1 although they answer TRUE; the others take no status
  // pointer, so theirs must stay untouched.
  const StubCase cases[] = {
      {"SendPortEnable", [&](U16* s, U32* l) { return U32(SendPortEnable(h, 0, s, l)); }, TRUE, 1},
      {"SendFirmwareHostBoot",
       [&](U16* s, U32* l) { return U32(SendFirmwareHostBoot(h, nullptr, 0, s, l)); }, TRUE, 1},
      {"RunDiagNVRAMTest",
       [&](U16* s, U32*) { return U32(RunDiagNVRAMTest(h, 0x0072, 0x8000, s)); }, TRUE, 1},
      {"ResetBootDevSel", [&](U16*, U32*) { return U32(ResetBootDevSel(h)); }, TRUE, kUntouched16},
      {"ReconnectController", [&](U16*, U32*) { return U32(ReconnectController(h)); }, TRUE,
       kUntouched16},
      {"DisconnectController", [&](U16*, U32*) { return U32(DisconnectController(h)); }, TRUE,
       kUntouched16},
      {"CheckForNvsram", [&](U16*, U32*) { return U32(CheckForNvsram(h)); }, TRUE, kUntouched16},
      {"IsSBRSetHostBoot", [&](U16*, U32*) { return U32(IsSBRSetHostBoot(h)); },
       HOST_BOOT_NOT_SUPPPORTED, kUntouched16},
      {"SetSBRHostBoot", [&](U16*, U32*) { return U32(SetSBRHostBoot(h)); }, FALSE, kUntouched16},
      {"SetSBRRegularBoot", [&](U16*, U32*) { return U32(SetSBRRegularBoot(h)); }, FALSE,
       kUntouched16},
      {"IsAdapterSWRaid", [&](U16*, U32*) { return U32(IsAdapterSWRaid(0x0072)); }, FALSE,
       kUntouched16},
      {"IsLegacyChip", [&](U16*, U32*) { return U32(IsLegacyChip(0x0062)); }, FALSE, kUntouched16},
      {"LegacyChipStartFirmware", [&](U16*, U32*) { return U32(LegacyChipStartFirmware(h)); },
       FALSE, kUntouched16},
  };
  for (const StubCase& c : cases) {
    U16 status = kUntouched16;
    U32 logInfo = kUntouched32;
    EXPECT_EQ(c.call(&status, &logInfo), c.answer) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // This says most about SendPortEnable and SendFirmwareHostBoot, the two rows that really pass
    // the log pointer on.
    EXPECT_EQ(logInfo, kUntouched32) << c.name;
  }
}

class RegistryPalState : public ::testing::Test {
 protected:
  void SetUp() override { PalResetControllerState(); }
  void TearDown() override { PalResetControllerState(); }
};

TEST_F(RegistryPalState, UnknownHandlesReadAsFaultAndCannotBeInitialised) {
  // One slot is filled by hand, so the lookups below run against a table that has both a used slot
  // and free ones.
  gFakeIocState[0] = {0x01000001, ZPI2_IOC_STATE_READY};
  // Free slots hold handle 0; that never makes 0 (or any unlisted handle) an adapter.
  for (U32 handle : {0x01000002u, 0x00000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GetIOCState(handle), ZPI2_IOC_STATE_FAULT) << std::hex << handle;
    U16 status = kUntouched16;
    U32 logInfo = kUntouched32;
    EXPECT_FALSE(SendIOCInit(handle, &status, &logInfo)) << std::hex << handle;
    // Status is set to 0 even when the call fails, so a caller must go by the return value and not
    // by the status.
    EXPECT_EQ(status, 0) << std::hex << handle;
    EXPECT_EQ(logInfo, kUntouched32) << std::hex << handle;
  }
  EXPECT_EQ(gFakeIocState[1].handle, 0u) << "no free slot was taken";
  EXPECT_EQ(gFakeIocState[1].iocState, 0u);
  EXPECT_EQ(GetIOCState(0x01000001), ZPI2_IOC_STATE_READY);
}

TEST_F(RegistryPalState, IocInitMakesTheMatchingSlotOperational) {
  // Two slots start out equal and the second is the target, so a change made to the first slot, or
  // to both, would fail the checks.
  gFakeIocState[0] = {0x01000001, ZPI2_IOC_STATE_READY};
  gFakeIocState[1] = {0x01000002, ZPI2_IOC_STATE_READY};
  U16 status = kUntouched16;
  U32 logInfo = kUntouched32;
  EXPECT_TRUE(SendIOCInit(0x01000002, &status, &logInfo));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, kUntouched32);
  EXPECT_EQ(GetIOCState(0x01000002), ZPI2_IOC_STATE_OPERATIONAL);
  EXPECT_EQ(GetIOCState(0x01000001), ZPI2_IOC_STATE_READY) << "the other adapter keeps its state";
}

}  // namespace
