// SPDX-License-Identifier: Apache-2.0
// Test helpers for the platform services: catch what the tool shows in a temporary stream, feed
// console input from a string, and make scratch files in a folder removed after the test.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "linuxpal.h"
#include "linuxpal_testing.h"

// Everything shown while one of these lives lands in a temporary file instead of stdout.
class CapturedOutput {
 public:
  CapturedOutput() : stream_(tmpfile()) { PalSetOutput(stream_); }
  ~CapturedOutput() {
    PalSetOutput(nullptr);
    if (stream_ != nullptr) fclose(stream_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // What was shown so far (the capture goes on).
  std::string Text() {
    fflush(stream_);
    std::string text;
    rewind(stream_);
    int c;
    while ((c = fgetc(stream_)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  FILE* stream_;
};

// Console input taken from a string while one of these lives.
class FedInput {
 public:
  explicit FedInput(const std::string& text) : stream_(tmpfile()) {
    fwrite(text.data(), 1, text.size(), stream_);
    rewind(stream_);
    PalSetInput(stream_);
  }
  ~FedInput() {
    PalSetInput(nullptr);
    fclose(stream_);
  }
  FedInput(const FedInput&) = delete;
  FedInput& operator=(const FedInput&) = delete;

 private:
  FILE* stream_;
};

// A scratch folder for one test, removed with everything in it afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/ferrox-unit-XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made != nullptr ? made : "";
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};
