// SPDX-License-Identifier: Apache-2.0
// Fixture of the controller operation tests that need a controller behind the selected adapter:
// a simulated host in process (kivsim), its adapters discovered as the start-up does, the first one
// selected, the IOC state and the host-boot answer set by the test, and the controller requests of
// the operation under test read back from the trace, one word each.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "kivsim_testing.h"
#include "kivsim_trace.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "palzpi.h"

class OperationOnHost : public FirmwareState {
 protected:
  virtual const char* Preset() const { return "single"; }

  void SetUp() override {
    FirmwareState::SetUp();
    Restart();
  }

  // A fresh host and a fresh start of every module, as for a new run (between the rows of a
  // table of cases, say).
  void Restart() {
    if (!host_.empty()) kivsim::testing::RemoveHost(host_);
    ResetAll();
    host_ = kivsim::testing::MakeHost(Preset());
    ASSERT_NE(host_, "");
    ASSERT_TRUE(PalInit());
    PalSetOutput(out_);  // start-up points the console back at standard output
    ASSERT_TRUE(GetAdapters());
    ASSERT_NE(adapterList, nullptr);
    adapterSelected = adapterList;
    handle_ = adapterList->adapterHandle;
    NewOutput();
    kivsim::testing::ClearTrace();
  }

  void TearDown() override {
    kivsim::testing::RemoveHost(host_);
    kivsim::testing::UseNoDriver();
    FirmwareState::TearDown();
  }

  void SetIocState(U32 state) {
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == handle_) slot.iocState = state;
    }
  }

  void Kivsim(const std::vector<std::string>& args) {
    std::string err;
    ASSERT_EQ(kivsim::testing::Kivsim(args, nullptr, &err), 0) << err;
    kivsim::testing::ReloadState();
  }

  // A file in the host's folder (gone with the host).
  std::string WriteFile(const std::string& name, const testkit::Bytes& bytes) {
    const std::string path = host_ + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }
  static void WriteBytes(const std::string& path, const testkit::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  static testkit::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return testkit::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A region of adapter 0 as kivsim holds it (empty when erased).
  testkit::Bytes Region(const std::string& name) {
    const std::string path = host_ + "/region-" + name + ".bin";
    Kivsim({"region", host_, "0", name, "--save", path});
    return ReadFile(path);
  }

  // The controller requests since the last ClearTrace: "facts", "page" (a run of configuration
  // requests), "upload:TT" (a size query; its pieces are left out), "download:TT", "clean:FLAGS"
  // (hexadecimal, eight digits), "reset".
  static std::vector<std::string> Requests() {
    std::vector<std::string> out;
    for (const nlohmann::json& call : kivsimtrace::Calls()) {
      if (kivsimtrace::IsRequest(call, kivsimtrace::kResetRequest)) {
        out.push_back("reset");
        continue;
      }
      if (!call.contains("function") || !call.contains("message")) continue;
      const std::string function = call["function"].get<std::string>().substr(2);
      const std::string hex = call["message"];
      const std::string type = hex.substr(0, 2);
      switch (std::stoi(function, nullptr, 16)) {
        case 0x03:
          out.push_back("facts");
          break;
        case 0x04:
          if (out.empty() || out.back() != "page") out.push_back("page");
          break;
        case 0x09:
          out.push_back("download:" + type);
          break;
        case 0x12:
          if (call.value("data_in_length", -1) == 0) out.push_back("upload:" + type);
          break;
        case 0x17: {
          // Flags: the little-endian word at byte 12 of the message.
          std::string flags;
          for (int b = 3; b >= 0; --b) flags += hex.substr(24 + 2 * b, 2);
          out.push_back("clean:" + flags);
          break;
        }
        default:
          out.push_back("function:" + function);
      }
    }
    return out;
  }

  std::string host_;
  U32 handle_ = 0;
  U16 status_ = 0;
  U32 logInfo_ = 0;
};

using Reqs = std::vector<std::string>;
