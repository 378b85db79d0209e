// SPDX-License-Identifier: Apache-2.0
// Shared fixture of the command manager's tests: every module's process-wide state starts fresh
// (ResetAllModules), console output is captured and console input comes from a string; and the
// same on a simulated host whose adapters the start-up discovered.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "adapter.h"
#include "ferroxmain.h"
#include "kivsim_testing.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "manager.h"
#include "module_reset.h"
#include "palzpi.h"

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    SetInput("");
    ResetAll();
  }

  void TearDown() override {
    ResetAll();
    PalSetOutput(nullptr);
    PalSetInput(nullptr);
    if (in_ != nullptr) std::fclose(in_);
    if (out_ != nullptr) std::fclose(out_);
  }

  // Back to the start of a run; console output and input stay captured.
  void ResetAll() {
    ResetAllModules();
    PalSetOutput(out_);
    PalSetInput(in_);
  }

  void SetInput(const std::string& text) {
    if (in_ != nullptr) std::fclose(in_);
    in_ = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), in_);
    std::rewind(in_);
    PalSetInput(in_);
  }

  // Everything shown since the start of the test.
  std::string Output() {
    std::fflush(out_);
    std::string text;
    std::rewind(out_);
    for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_))
      text.push_back(static_cast<char>(c));
    std::fseek(out_, 0, SEEK_END);
    return text;
  }

  // An adapter in the registry with its IOC state, as discovery would leave it.
  static ADAPTER_ENTRY* AddAdapter(U32 handle, U32 index, U32 iocState) {
    EXPECT_TRUE(CreateAdapter(handle, index, 0x1000, 0x0072, 0x1000, 0x3020, 3, 0, 0, 1, 0));
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == 0 || slot.handle == handle) {
        slot = {handle, iocState};
        break;
      }
    }
    ADAPTER_ENTRY* entry = adapterList;
    while (entry->next != nullptr) entry = entry->next;
    return entry;
  }

  static std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/" + std::to_string(::getpid()) + "_" + name;
  }

  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

// The manager on a simulated host made from a kivsim preset, its adapters discovered the way the
// start-up does it; the host goes and the library forgets its adapters after the test.
class ManagerOnHost : public ManagerTest {
 protected:
  explicit ManagerOnHost(const char* preset) : preset_(preset) {}

  void SetUp() override {
    ManagerTest::SetUp();
    host_ = kivsim::testing::MakeHost(preset_);
    ASSERT_NE(host_, "");
    ASSERT_TRUE(PalInit());
    PalSetOutput(out_);  // start-up points the console back at standard output
    ASSERT_TRUE(GetAdapters());
  }
  void TearDown() override {
    kivsim::testing::RemoveHost(host_);
    kivsim::testing::UseNoDriver();
    ManagerTest::TearDown();  // also drops the adapters the library discovered
  }

  const char* preset_;
  std::string host_;
};
