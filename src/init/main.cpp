// SPDX-License-Identifier: Apache-2.0
// Process entry point: hands the arguments to FerroxMain and returns its exit status.
// The argument count is narrowed to the 16 bits the start-up code counts in.
#include "ferroxmain.h"

int main(int argc, char** argv) {
  // More arguments than 16 bits count are capped rather than wrapped, so a huge list can never
  // read as a short one.
  const U16 count = argc > 0xFFFF ? static_cast<U16>(0xFFFF) : static_cast<U16>(argc);
  return FerroxMain(count, argv);
}
