// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the selection strings: the PCI address of "-cpci" and the SSVID:SSDID pair of
// "-testssid". Each input is one NUL-terminated string, read by the parsers at full length and by
// the two operations through the command's string parameter (cut to what it holds), against a
// small fixed adapter list; every answer is checked against an independent reading of the text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "adapter.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "manager.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "pal_testing.h"
#include "palzpi.h"
#include "rescons.h"

namespace {

struct FixedAdapter {
  U32 handle;
  U16 ssvID, ssID;
  U8 bus, dev, func;
  U16 segment;
};

// Same bus:device:function in two segments (so segment matching shows), high values, and
// function bits above the low four that the three-field form cannot reach.
const FixedAdapter kAdapters[] = {
    {0x01000001, 0x1000, 0x3020, 0x02, 0x00, 0x00, 0x0000},
    {0x01000002, 0x1590, 0x0041, 0x02, 0x00, 0x00, 0x0001},
    {0x01000003, 0x1000, 0x3090, 0x4A, 0x1A, 0x05, 0x0007},
    {0x01000004, 0xFFFF, 0xFFFF, 0xFF, 0xFF, 0x07, 0x00FF},
    {0x01000005, 0x0000, 0x0000, 0x10, 0x01, 0x1F, 0x0002},
};
constexpr size_t kAdapterCount = sizeof(kAdapters) / sizeof(kAdapters[0]);

using fuzz::Check;

// Console output lands here, so that each operation's messages can be looked at.
fuzz::OutputCapture<16384> gOutput;

void StartRun() {
  ResetAdapterRegistry();
  ResetManagerState();
  PalResetControllerState();
  U32 index = 0;
  for (const FixedAdapter& a : kAdapters) {
    Check(CreateAdapter(a.handle, index, 0x1000, 0x0072, a.ssvID, a.ssID, 3, a.dev, a.func, a.bus,
                        a.segment),
          "CreateAdapter failed");
    gFakeIocState[index] = {a.handle, ZPI2_IOC_STATE_OPERATIONAL};
    index++;
  }
  gOutput.Start();
}

std::string Shown() {
  return gOutput.Shown();
}

// ---- independent readings of the two strings ----

bool ReadPciLocation(const std::string& text, PCI_LOCATION* out) {
  static const std::regex three("([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,2})");
  static const std::regex four(
      "([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,2}):([0-9A-Fa-f]{1,4})");
  std::smatch m;
  auto hex = [&m](int i) { return static_cast<U32>(std::stoul(m[i].str(), nullptr, 16)); };
  if (std::regex_match(text, m, three)) {
    *out = {0, hex(1), hex(2), hex(3) & 0x0F};
    return true;
  }
  if (std::regex_match(text, m, four)) {
    *out = {hex(1), hex(2), hex(3), hex(4)};
    return true;
  }
  return false;
}

bool ReadSsidPair(const std::string& text, U16* ssvid, U16* ssdid) {
  static const std::regex pair("(?:([0-9A-Fa-f]{4}):)?([0-9A-Fa-f]{4})");
  std::smatch m;
  if (!std::regex_match(text, m, pair)) return false;
  *ssvid = m[1].matched ? static_cast<U16>(std::stoul(m[1].str(), nullptr, 16)) : 0xFFFF;
  *ssdid = static_cast<U16>(std::stoul(m[2].str(), nullptr, 16));
  return true;
}

// A refusal of either parser is exactly one message of its own kind.
void CheckRefusal(const std::string& shown, const char* start, const char* what) {
  Check(shown.rfind(start, 0) == 0, what);
  Check(shown.find('\0') == std::string::npos, "a refusal message holds a NUL");
}

// One of the three "Illegal" lines; a named character is one of the text's, not a hexadecimal
// digit, and a ':' only when the text has a second one.
void CheckSsidRefusal(const std::string& shown, const std::string& text) {
  static const std::regex character("\tIllegal Character \"([^])\" found in command line\n");
  static const std::regex value("\tIllegal SS[VD]ID value found \\([0-9a-f]{4}\\)\n");
  std::smatch m;
  if (std::regex_match(shown, m, character)) {
    const char c = m[1].str()[0];
    Check(text.find(c) != std::string::npos, "SSID refusal names a character not in the text");
    Check(std::strchr("0123456789abcdefABCDEF", c) == nullptr,
          "SSID refusal names a hexadecimal digit");
    if (c == ':')
      Check(std::count(text.begin(), text.end(), ':') > 1, "SSID refusal names the only ':'");
    return;
  }
  Check(std::regex_match(shown, value), "SSID refusal is not one of its messages");
}

// ---- the parsers on the full string ----

void FuzzParsers(const CHAR* text, const std::string& str) {
  StartRun();
  PCI_LOCATION expected{}, got{0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA};
  const bool valid = ReadPciLocation(str, &expected);
  Check((ParsePciLocation(text, &got) == TRUE) == valid, "PCI address accepted/refused wrongly");
  if (valid) {
    Check(got.segment == expected.segment && got.bus == expected.bus &&
              got.device == expected.device && got.function == expected.function,
          "PCI address read into the wrong fields");
    Check(Shown().empty(), "an accepted PCI address printed something");
  } else {
    CheckRefusal(Shown(), "\tERROR: Invalid PCI address \"", "PCI refusal message");
  }

  StartRun();
  U16 wantV = 0, wantD = 0, gotV = 0xAAAA, gotD = 0xAAAA;
  const bool pairValid = ReadSsidPair(str, &wantV, &wantD);
  Check((ParseSsidPair(text, &gotV, &gotD) == TRUE) == pairValid,
        "SSID pair accepted/refused wrongly");
  if (pairValid) {
    Check(gotV == wantV && gotD == wantD, "SSID pair read into the wrong values");
    Check(Shown().empty(), "an accepted SSID pair printed something");
  } else {
    CheckSsidRefusal(Shown(), str);
  }
}

// ---- the operations, through the command's string parameter ----

// The first listed adapter at the location, or kAdapterCount.
size_t ExpectedAdapter(const PCI_LOCATION& where) {
  for (size_t i = 0; i < kAdapterCount; i++) {
    const FixedAdapter& a = kAdapters[i];
    if (a.bus == where.bus && a.dev == where.device && a.func == where.function &&
        (where.segment == 0 || a.segment == where.segment))
      return i;
  }
  return kAdapterCount;
}

void FuzzOperations(const CHAR* text, const std::string& str) {
  // What the parameter keeps of the string.
  const std::string kept = str.substr(0, MAX_STR_SIZE - 1);

  StartRun();
  Check(CreateCommand(OP_CODE_CHOOSE_ADAP_PCI_INFO) == 0, "queueing -cpci failed");
  Check(SetString(text) == TRUE, "SetString failed");
  U16 status = 0xAAAA;
  U32 logInfo = 0xAAAAAAAA;
  PCI_LOCATION where{};
  const size_t want = ReadPciLocation(kept, &where) ? ExpectedAdapter(where) : kAdapterCount;
  const BOOLEAN chosen = ChooseAdapterByPci(0, &status, &logInfo);
  Check(status == 0 && logInfo == 0, "-cpci left status or log information set");
  if (want == kAdapterCount) {
    Check(chosen == FALSE && adapterSelected == nullptr, "-cpci selected where nothing matches");
  } else {
    Check(chosen == TRUE, "-cpci failed on a matching adapter");
    Check(adapterSelected != nullptr && adapterSelected->adapterNum == want,
          "-cpci selected the wrong adapter");
  }

  // "-testssid" against the first adapter.
  StartRun();
  adapterSelected = adapterList;
  Check(CreateCommand(OP_CODE_CHECK_SSID) == 0, "queueing -testssid failed");
  Check(SetString(text) == TRUE, "SetString failed");
  U16 ssvid = 0, ssdid = 0;
  const bool pairValid = ReadSsidPair(kept, &ssvid, &ssdid);
  status = 0xAAAA;
  logInfo = 0xAAAAAAAA;
  const BOOLEAN passed = CheckAdapterBySsid(0, &status, &logInfo);
  const bool same = pairValid && ssvid == kAdapters[0].ssvID && ssdid == kAdapters[0].ssID;
  Check((passed == TRUE) == same, "-testssid passed/failed wrongly");
  if (pairValid) {
    Check(status == 0 && logInfo == 0, "-testssid left status or log information set");
    const std::string shown = Shown();
    Check(shown.rfind(same ? "\tCurrent adapter verified" : "\tFailed SSVID:SSDID check\n", 0) == 0,
          "-testssid printed the wrong verdict");
  } else {
    Check(status == 0xAAAA && logInfo == 0xAAAAAAAA, "-testssid refusal touched status");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PalInitFiles();
  gOutput.Install();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One C string: up to the first NUL, in a buffer of its exact size so any read past it shows.
  const size_t length = strnlen(reinterpret_cast<const char*>(data), size);
  std::vector<CHAR> text(data, data + length);
  text.push_back('\0');
  text.shrink_to_fit();
  const std::string str(text.data(), length);

  FuzzParsers(text.data(), str);
  FuzzOperations(text.data(), str);
  return 0;
}
