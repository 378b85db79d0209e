// SPDX-License-Identifier: Apache-2.0
// Fuzz target over the VPD display: an arbitrary manufacturing page 1 (the input's first 260 bytes,
// zeros after a shorter input) in a heap object of its exact size, so that a resource or name
// length pointing past the 256-byte VPD field is caught if the display reads there. A field that
// does not start with the identifier tag is "not programmed", which succeeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "linuxpal_testing.h"
#include "parsvpd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::DiscardOutput();
  auto page = std::make_unique<ZPI2_CONFIG_PAGE_MAN_1>();
  std::memset(page.get(), 0, sizeof(*page));
  std::memcpy(page.get(), bytes, size < sizeof(*page) ? size : sizeof(*page));
  const BOOLEAN shown = PrintVpd(page.get());
  fuzz::Check(page->VPD[0] == 0x82 || shown == TRUE);
  return 0;
}
