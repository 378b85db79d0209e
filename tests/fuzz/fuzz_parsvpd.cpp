// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the VPD file: arbitrary text in a buffer of its exact size (any read past it is
// caught). The tokenizer must give the tokens of a plain reference walk of the same text, or its
// refusal exactly where the walk meets a token over 49 characters or an unclosed quote; the parse
// must hand out at most the 256 bytes of the VPD field, the bytes it built, and the same answer
// when it reads the same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "linuxpal_testing.h"
#include "palmemio.h"
#include "parsvpd.h"

namespace {

using fuzz::Check;

struct Walk {
  std::vector<std::string> tokens;
  bool refused = false;
};

// The reference: separators are blank, tab, CR, LF and '='; ';' where a token starts comments out
// the line; a token ends at blank, CR, LF or '='; quotes take everything up to the next quote.
Walk Reference(const std::vector<U8>& data) {
  size_t end = 0;
  while (end < data.size() && data[end] != 0) end++;
  Walk walk;
  size_t i = 0;
  for (;;) {
    while (i < end) {
      const char c = static_cast<char>(data[i]);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=') {
        i++;
      } else if (c == ';') {
        while (i < end && data[i] != '\n') i++;
      } else {
        break;
      }
    }
    if (i >= end) return walk;
    std::string token;
    bool quoted = false;
    while (i < end) {
      const char c = static_cast<char>(data[i++]);
      if (quoted) {
        if (c == '"') {
          quoted = false;
          continue;
        }
      } else if (c == ' ' || c == '\r' || c == '\n' || c == '=') {
        break;
      } else if (c == '"') {
        quoted = true;
        continue;
      }
      token.push_back(c);
      if (token.size() > MAX_VPD_STR_LEN - 1) {
        walk.refused = true;
        return walk;
      }
    }
    if (quoted) {
      walk.refused = true;
      return walk;
    }
    walk.tokens.push_back(token);
  }
}

void CheckTokenizer(std::vector<U8>& data) {
  const Walk want = Reference(data);
  StartVpdText(data.data(), static_cast<U32>(data.size()));
  std::vector<std::string> got;
  while (GetVPDString()) {
    Check(std::strlen(vpdString) < MAX_VPD_STR_LEN);
    got.emplace_back(vpdString);
  }
  Check(got == want.tokens);
  Check((VpdTextRefused() == TRUE) == want.refused);
}

// One parse: its answer and the bytes handed out.
bool Parse(std::vector<U8>& data, std::vector<U8>* vpd) {
  U8* output = nullptr;
  U32 size = 0;
  const bool ok = parseVpd(data.data(), static_cast<U32>(data.size()), &output, &size) == TRUE;
  Check(ok == (output != nullptr));
  if (ok) {
    Check(size <= MAX_VPD_LENGTH && size == vpdOffset);
    Check(std::memcmp(output, rawData, size) == 0);
    Check(VpdTextRefused() == FALSE);
    vpd->assign(output, output + size);
  }
  MemFree(output);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::DiscardOutput();
  std::vector<U8> data(bytes, bytes + size);
  data.shrink_to_fit();
  CheckTokenizer(data);
  std::vector<U8> first, second;
  const bool ok = Parse(data, &first);
  Check(Parse(data, &second) == ok);
  Check(first == second);
  return 0;
}
