// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the strings of the identity programming and the pass/fail tests: the version
// strings of "-testfw"/"-testbios", the SAS address checks and the cut at the scan character.
// Each input is one NUL-terminated string (its first byte is also the scan character), held in a
// buffer of its exact size so any read past it shows; every answer is checked against an
// independent reading of the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ctltests.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "sasaddr.h"

namespace {

using fuzz::Check;

// Console output lands here, so that the refusal lines can be looked at.
fuzz::OutputCapture<4096> gOutput;

void StartOutput() {
  gOutput.Start();
}

std::string Shown() {
  return gOutput.Shown();
}

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---- independent readings ----

// Four dot-separated parts of one or two digit characters (a-f counting as 10-15), nothing else.
U32 ExpectedVersion(const std::string& text) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == '.') {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  if (parts.size() != 4) return INVALID_VERSION_STRING;
  U32 version = 0;
  for (const std::string& part : parts) {
    if (part.empty() || part.size() > 2) return INVALID_VERSION_STRING;
    U32 value = 0;
    for (char c : part) {
      if (DigitOf(c) < 0) return INVALID_VERSION_STRING;
      value = value * 10 + static_cast<U32>(DigitOf(c));
    }
    version = (version << 8) | value;
  }
  return version;
}

bool AllHexDigits(const std::string& text) {
  for (char c : text) {
    if (DigitOf(c) < 0) return false;
  }
  return true;
}

void CheckVersion(const std::string& text) {
  std::vector<CHAR> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  const U32 version = GetVersionFromString(buffer.data());
  Check(version == ExpectedVersion(text), "version string read differently");
  Check(std::string(buffer.data()) == text, "version string changed");
}

void CheckAddress(const std::string& text) {
  StartOutput();
  U64 address = {0x11111111, 0x22222222};
  const BOOLEAN valid = ParseSasAddress(text.c_str(), &address);
  const bool expected = text.size() == 16 && AllHexDigits(text);
  Check((valid == TRUE) == expected, "SAS address accepted or refused wrongly");
  if (expected) {
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 16);
    Check(address.High == static_cast<U32>(value >> 32) && address.Low == static_cast<U32>(value),
          "SAS address words wrong");
    Check(Shown().empty(), "a valid SAS address printed something");
  } else {
    Check(address.Low == 0x11111111 && address.High == 0x22222222,
          "a refused SAS address changed the words");
    Check(Shown().find("\tERROR: ") == 0, "a refused SAS address printed no error line");
  }
}

void CheckCut(const std::string& text) {
  if (text.empty()) return;
  CHAR scan[2] = {text[0], '\0'};
  const std::string rest = text.substr(1);
  std::vector<CHAR> buffer(rest.begin(), rest.end());
  buffer.push_back('\0');
  CHAR* cut = buffer.data();
  StartOutput();
  const BOOLEAN found = TruncStringFromChar(scan, &cut);
  const size_t at = rest.find(text[0]);
  Check((found == TRUE) == (at != std::string::npos), "scan character found wrongly");
  Check(cut == buffer.data(), "the string moved");
  Check(std::string(cut) == (found ? rest.substr(at + 1) : rest), "string cut wrongly");
  Check(found == TRUE ? Shown().empty() : Shown().find("\tUnable to find matching character") == 0,
        "cut notice wrong");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PalInitFiles();
  gOutput.Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  const std::string text(reinterpret_cast<const char*>(data), length);
  CheckVersion(text);
  CheckAddress(text);
  CheckCut(text);
  return 0;
}
