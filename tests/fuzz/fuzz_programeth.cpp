// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the Ethernet settings file: arbitrary text (in a buffer of its exact size)
// parsed into a copy of testkit's Ethernet page 1, the page "-eth" would write captured instead of
// sent. Only the fields of the keys may change: the header and every reserved byte stay as they
// were, a host name is its characters followed by zeros only, and parsing the same text into the
// same page again gives the same page and answer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <vector>

#include "fuzz_support.h"
#include "linuxpal_testing.h"
#include "programEth_testing.h"
#include "testkit.h"

namespace {

using fuzz::Check;

using Page = ZPI2_CONFIG_PAGE_ETHERNET_1;

// The bytes no key may change: header, Reserved0, Reserved1-2, Reserved3-4 and Reserved5-8.
const struct {
  size_t offset, length;
} kFixed[] = {{0, 12}, {17, 3}, {26, 2}, {offsetof(Page, Reserved5), 16}};

Page BasePage() {
  static const testkit::Bytes bytes = testkit::BuildEthPage1();
  Page page;
  std::memcpy(&page, bytes.data(), sizeof(page));
  return page;
}

BOOLEAN ParseInto(const uint8_t* bytes, size_t size, Page* page) {
  std::vector<U8> data(bytes, bytes + size);
  data.shrink_to_fit();
  return ParseEthSettings(data.data(), static_cast<U32>(data.size()), page);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::DiscardOutput();
  const Page base = BasePage();
  Page captured = base;
  const BOOLEAN good = ParseInto(bytes, size, &captured);
  const U8* before = reinterpret_cast<const U8*>(&base);
  const U8* after = reinterpret_cast<const U8*>(&captured);
  for (const auto& f : kFixed)
    Check(std::memcmp(before + f.offset, after + f.offset, f.length) == 0);
  if (std::memcmp(base.HostName, captured.HostName, sizeof(base.HostName)) != 0) {
    size_t n = 0;
    while (n < sizeof(captured.HostName) && captured.HostName[n] != 0) n++;
    for (size_t i = n; i < sizeof(captured.HostName); i++) Check(captured.HostName[i] == 0);
  }
  Page again = base;
  Check(ParseInto(bytes, size, &again) == good);
  Check(std::memcmp(&again, &captured, sizeof(again)) == 0);
  return 0;
}
