// SPDX-License-Identifier: Apache-2.0
// Shared fixture of the firmware image and flash tests: the manager's fresh state and captured
// console (ManagerTest, which resets the firmware module's run-wide state too), the output seen
// step by step, and one selected adapter whose identity a test can change.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "adapter.h"
#include "flashval.h"
#include "kivsim_testing.h"
#include "manager_fixture.h"
#include "primitiv.h"
#include "testkit.h"

// What the checks show for the default firmware file on the default adapter before a flash.
inline const std::string kValidatedNoFlash =
    "\t\tFirmware Image has a Valid Checksum. \n\t\tFirmware Version 11.00.00.00\n"
    "\t\tFirmware Image compatible with Controller. \n\n"
    "\t\tValid NVDATA Image found. \n\t\tNVDATA Version 0b.00.02.00 \n"
    "\t\tChecking for a compatible NVData image... \n\n"
    "\t\tNVDATA Device ID and Chip Revision match verified.\n"
    "\t\tValid Initialization Image verified.\n\t\tValid BootLoader Image verified.\n\n";

// The manager's fixture (whose reset covers the firmware module's flags, host-boot counts and
// NVDATA selector) with a view of the output step by step.
class FirmwareState : public ManagerTest {
 protected:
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
