// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the command file's tokenizer: arbitrary bytes are cut into strings straight
// from a buffer of their exact size (any read past the terminator is caught), every string is
// checked against the bytes it came from, and the same bytes read as a command file must give the
// same strings in the string table, or a refusal exactly when a bound of the table is passed.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "intrfc_testing.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "userintf.h"

namespace {

using fuzz::Check;

// Skipped where a string would begin.
bool Skipped(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '#';
}
// End a string (the terminator included).
bool Ends(char c) {
  return c == ' ' || c == '\r' || c == '\n' || c == '\0';
}

struct Walk {
  std::vector<std::string> strings;
  bool tooLong = false;
};

// Cuts text (NUL-terminated, length bytes before the NUL) and checks each string in place: only
// skipped bytes lie between two strings, a string runs up to a byte that ends it, and the walk
// ends once only skipped bytes are left.
Walk Tokenize(char* text, size_t length) {
  Walk walk;
  UserIntfSetCommandData(text);
  size_t at = 0;
  const size_t end = strlen(text);
  // Every string takes at least one byte, so the walk must end within this many calls.
  for (size_t calls = 0; calls <= length + 1; calls++) {
    const bool more = GetNextCommString() == TRUE;
    const std::string s = UserIntfNextString();
    while (at < end && Skipped(text[at])) at++;
    if (!more) {
      if (s.size() == COMMAND_FILE_STR_SIZE - 1) {
        // Cut at the bound: the string went on past what a row holds.
        Check(at + s.size() <= end && memcmp(text + at, s.data(), s.size()) == 0 &&
              !Ends(text[at + s.size()]));
        walk.tooLong = true;
      } else {
        Check(s.empty() && at == end);
      }
      return walk;
    }
    Check(!s.empty() && s.size() <= COMMAND_FILE_STR_SIZE - 1);
    Check(at + s.size() <= end && memcmp(text + at, s.data(), s.size()) == 0 &&
          Ends(text[at + s.size()]));
    for (char c : s) Check(!Ends(c));
    at += s.size();
    walk.strings.push_back(s);
  }
  Check(false);  // the tokenizer never stopped
  return walk;
}

// A scratch file for this process, removed when it ends.
std::string gPath;

void RemoveScratch() {
  if (!gPath.empty()) unlink(gPath.c_str());
}

bool Setup() {
  char name[] = "/tmp/fuzz_cmdfile.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return false;
  close(fd);
  gPath = name;
  atexit(RemoveScratch);
  PalInitFiles();
  // The refusals are shown; keep them off the fuzzer's output.
  fuzz::DiscardOutput();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  Check(ready);

  UserIntfReset();
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  const Walk walk = Tokenize(text.data(), size);

  FILE* f = fopen(gPath.c_str(), "wb");
  Check(f != nullptr);
  Check(fwrite(data, 1, size, f) == size);
  fclose(f);

  UserIntfReset();
  const bool ok = ParseCommArg(gPath.c_str()) == TRUE;
  const bool fits = !walk.tooLong && walk.strings.size() <= COMMAND_FILE_STR_CNT_MAX - 1;
  Check(ok == fits);
  if (ok) {
    Check(UserIntfArgCount() == walk.strings.size() + 1);
    for (size_t i = 0; i < walk.strings.size(); i++) {
      Check(walk.strings[i] == UserIntfParseListEntry(static_cast<U16>(i + 1)));
    }
  }
  return 0;
}
