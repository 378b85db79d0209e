// SPDX-License-Identifier: Apache-2.0
// Shared fixture of the library tests that run against kivsim in process: a fresh host folder per
// test, the kivsim verbs to shape it, the library started on it, and the trace of driver calls
// parsed into JSON objects so that tests can check the bytes that reached the driver.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

#include "KivLib2Int.h"
#include "kivlib2_testing.h"
#include "kivsim_testing.h"
#include "kivsim_trace.h"

namespace kivlib2test {

using nlohmann::json;

inline const U32 kToolFlags = 0x8200000F;

// The bytes of a trace field written in hexadecimal.
inline std::vector<U8> HexBytes(const std::string& hex) {
  std::vector<U8> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<U8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A well-formed request descriptor for adapter 0x01000001 carrying `message` and room for `reply`;
// a test changes the one field it is about afterwards.
template <size_t M, size_t R>
IOCTL_REQUEST MessageRequest(U8 (&message)[M], U8 (&reply)[R]) {
  IOCTL_REQUEST request = {};
  request.Size = IOCTL_REQUEST_SIZE_MARK;
  request.AdapterHandle = 0x01000001;
  request.Signature = IOCTL_REQUEST_SIGNATURE;
  request.RequestLength = sizeof(message);
  request.RequestBuffer = message;
  request.ReplyLength = sizeof(reply);
  request.ReplyBuffer = reply;
  return request;
}

inline U32 Le32(const std::vector<U8>& b, size_t offset) {
  if (offset + 4 > b.size()) return 0xDEADBEEF;  // a field past the end never matches a real value
  return static_cast<U32>(b[offset]) | (static_cast<U32>(b[offset + 1]) << 8) |
         (static_cast<U32>(b[offset + 2]) << 16) | (static_cast<U32>(b[offset + 3]) << 24);
}

class KivLib2Sim : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    dir = kivsim::testing::MakeHost("empty");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    KivLib2ResetState();
    kivsim::testing::RemoveHost(dir);
  }

  // Runs a kivsim verb on this test's folder: Verb({"set", "@", "0", "device_id=0x97"}) where "@"
  // stands for the folder. The driver then reads the folder again.
  std::string Verb(std::vector<std::string> args) {
    for (auto& a : args) {
      if (a == "@") a = dir;
    }
    std::string out, err;
    int rc = kivsim::testing::Kivsim(args, &out, &err);
    EXPECT_EQ(rc, 0) << args[0] << ": " << err;
    EXPECT_EQ(kivsim::testing::ReloadState(), "");
    return out;
  }

  // Adds an adapter like the preset one and sets its fields; returns its host index.
  std::string AddAdapter(const std::vector<std::string>& settings = {}) {
    std::string index = Verb({"add", "@"});
    while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
    if (!settings.empty()) {
      std::vector<std::string> args = {"set", "@", index};
      args.insert(args.end(), settings.begin(), settings.end());
      Verb(args);
    }
    return index;
  }

  // Starts the library and runs discovery; the trace starts empty afterwards.
  U32 Start(U32 flags = kToolFlags, VANTIX_STATUS expected = VANTIX_STATUS_SUCCESS) {
    EXPECT_EQ(KivLib2Init(), VANTIX_STATUS_SUCCESS);
    U32 count = 0xFFFF;
    EXPECT_EQ(KivLib2GetAdapterCount(&count, flags), expected);
    kivsim::testing::ClearTrace();
    return count;
  }

  std::vector<json> Trace() { return kivsimtrace::Calls(); }

  // Only the controller commands of the trace.
  std::vector<json> Commands() { return kivsimtrace::Commands(); }

  // The page bytes kivsim holds for one copy of a page.
  std::vector<U8> SavedPage(const std::string& index, const std::string& page,
                            const std::string& copy) {
    std::string file = dir + "/saved-" + page + "-" + copy + ".bin";
    Verb({"page", "@", index, page, "--copy", copy, "--save", file});
    return ReadFile(file);
  }

  std::vector<U8> SavedRegion(const std::string& index, const std::string& region) {
    std::string file = dir + "/saved-" + region + ".bin";
    Verb({"region", "@", index, region, "--save", file});
    return ReadFile(file);
  }

  static std::vector<U8> ReadFile(const std::string& path) {
    std::vector<U8> bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
      int c;
      while ((c = fgetc(f)) != EOF) bytes.push_back(static_cast<U8>(c));
      fclose(f);
    }
    return bytes;
  }
};

// One adapter like the preset one on the host, the library started on it and its handle ready.
class KivLib2OneAdapter : public KivLib2Sim {
 protected:
  std::string index;
  KIVLIB2_HANDLE handle = 0x01000001;
  void SetUp() override {
    KivLib2Sim::SetUp();
    if (HasFatalFailure()) return;
    index = AddAdapter();
    ASSERT_EQ(Start(), 1u);
  }
};

// Checks that the trace is exactly one open, one ioctl and one close on `path` per request.
inline void ExpectOpenIoctlClose(const std::vector<json>& trace, size_t requests,
                                 const std::string& path) {
  ASSERT_EQ(trace.size(), 3 * requests);
  for (size_t i = 0; i < trace.size(); i += 3) {
    EXPECT_EQ(trace[i]["call"], "open");
    EXPECT_EQ(trace[i + 1]["call"], "ioctl");
    EXPECT_EQ(trace[i + 2]["call"], "close");
    for (size_t k = 0; k < 3; k++) EXPECT_EQ(trace[i + k]["path"], path);
  }
}

}  // namespace kivlib2test
