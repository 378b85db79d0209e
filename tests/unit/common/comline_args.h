// SPDX-License-Identifier: Apache-2.0
// An argument vector for the command-line and command-file tests: it owns its strings and hands
// out the argc/argv pair the readers take, ending in a null pointer as a process's would.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "types.h"

class Args {
 public:
  explicit Args(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) ptrs_.push_back(w.data());
    ptrs_.push_back(nullptr);
  }
  U16 argc() const { return static_cast<U16>(words_.size()); }
  CHAR** argv() { return ptrs_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<CHAR*> ptrs_;
};
