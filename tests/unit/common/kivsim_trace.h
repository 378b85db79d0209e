// SPDX-License-Identifier: Apache-2.0
// The driver calls kivsim recorded in this test process since the last ClearTrace, one JSON object
// each. Readers look fields up by key, so keys they do not name (the process, the sequence number)
// do not disturb them.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "kivsim_testing.h"

namespace kivsimtrace {

// The request number of a controller command and of a hard reset.
inline const char kCommandRequest[] = "0xC0484C14";
inline const char kResetRequest[] = "0xC00C4C18";

inline std::vector<nlohmann::json> Calls() {
  std::vector<nlohmann::json> calls;
  for (const std::string& line : kivsim::testing::Trace())
    calls.push_back(nlohmann::json::parse(line));
  return calls;
}

inline bool IsRequest(const nlohmann::json& call, const char* request) {
  return call.value("call", "") == "ioctl" && call.value("request", "") == request;
}

// Only the controller commands.
inline std::vector<nlohmann::json> Commands() {
  std::vector<nlohmann::json> commands;
  for (const nlohmann::json& call : Calls()) {
    if (IsRequest(call, kCommandRequest)) commands.push_back(call);
  }
  return commands;
}

}  // namespace kivsimtrace
