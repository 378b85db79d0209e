// Shared fixture of the firmware image and flash tests: the manager's fresh state and captured
// console (ManagerTest), plus the firmware module's own run-wide state (flags, host-boot counts,
// NVDATA selector), and one selected adapter whose identity a test can change.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "adapter.h"
#include "flashval.h"
#include "kivsim_testing.h"
#include "manager_fixture.h"
#include "primitiv.h"
#include "testkit.h"

// The firmware module's state on top of the manager's.
class FirmwareState : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    PrimitivResetState();
    gNVDATAImageNumber = 0;
  }

  void TearDown() override {
    PrimitivResetState();
    gNVDATAImageNumber = 0;
    ManagerTest::TearDown();
  }

  // Output shown since the last call (so one test can look at several steps one by one).
  std::string NewOutput() {
    const std::string all = Output();
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  size_t seen_ = 0;
};

// One selected adapter of the registry, with no controller behind it (no driver at all, whatever
// an earlier test left the in-process host pointed at).
class FirmwareTest : public FirmwareState {
 protected:
  static constexpr U32 kHandle = 0x01000001;

  void SetUp() override {
    FirmwareState::SetUp();
    kivsim::testing::UseNoDriver();
    adapter_ = AddAdapter(kHandle, 0, 0x20000000);
    adapterSelected = adapter_;
  }

  // The selected adapter's identity as the image checks read it.
  void SetAdapter(U16 deviceId, U8 revision, U16 ssvId = 0x1000, U16 ssId = 0x3020) {
    adapter_->deviceID = deviceId;
    adapter_->revID = revision;
    adapter_->ssvID = ssvId;
    adapter_->ssID = ssId;
  }

  static const U8* Data(const testkit::Bytes& b) { return b.data(); }
  static U32 Size(const testkit::Bytes& b) { return static_cast<U32>(b.size()); }

  ADAPTER_ENTRY* adapter_ = nullptr;
};
