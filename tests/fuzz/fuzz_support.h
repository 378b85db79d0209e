// SPDX-License-Identifier: Apache-2.0
// What the fuzz targets share: the check that stops a run when a property does not hold (libFuzzer
// keeps the input that broke it), and where the tool's console output goes while a target runs:
// into memory, so that a target can read what an operation printed, or away.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "linuxpal_testing.h"

namespace fuzz {

// Aborts the run when condition is false, naming the property on standard error when given.
inline void Check(bool condition, const char* what = nullptr) {
  if (condition) return;
  if (what != nullptr) std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

// Sends the tool's console output to /dev/null for the rest of the process.
inline void DiscardOutput() {
  static FILE* const sink = std::fopen("/dev/null", "w");
  Check(sink != nullptr, "no /dev/null");
  PalSetOutput(sink);
}

// The tool's console output in a buffer of Size bytes: Start before a run, Shown after it.
template <size_t Size>
class OutputCapture {
 public:
  // Points the console at the buffer; once per process.
  void Install() {
    stream_ = fmemopen(buffer_, Size, "w+");
    Check(stream_ != nullptr, "no output stream");
    PalSetOutput(stream_);
  }
  void Start() { std::rewind(stream_); }
  std::string Shown() {
    std::fflush(stream_);
    const long length = std::ftell(stream_);
    return std::string(buffer_, length > 0 ? static_cast<size_t>(length) : 0);
  }

 private:
  char buffer_[Size];
  FILE* stream_ = nullptr;
};

}  // namespace fuzz
