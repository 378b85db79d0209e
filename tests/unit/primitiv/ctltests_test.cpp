// SPDX-License-Identifier: Apache-2.0
// The two text readers of the pass/fail tests, each over a table: version strings (every
// malformed form the tests must refuse, and the forms that name one version) and the names of
// the logical link rates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctltests.h"

namespace {

struct VersionCase {
  const char* text;
  U32 version;
};

const VersionCase kVersionCases[] = {
    {"07.15.00.00", 0x070F0000},
    {"7.15.0.0", 0x070F0000},
    {"0.0.0.0", 0x00000000},
    {"11.00.00.01", 0x0B000001},
    {"99.99.99.99", 0x63636363},
    {"1A.0.0.0", 0x14000000},  // the decimal reader counts a-f as 10-15: 1A is 20
    {"07.15.00", INVALID_VERSION_STRING},
    {"07.15.00.00.01", INVALID_VERSION_STRING},
    {"07.15.00.0x", INVALID_VERSION_STRING},
    {".7.15.0.0", INVALID_VERSION_STRING},
    {"7..5.0.0", INVALID_VERSION_STRING},
    {"07.15.00.00.x", INVALID_VERSION_STRING},
    {"07.15.00.00.", INVALID_VERSION_STRING},
    {"007.15.00.00", INVALID_VERSION_STRING},  // a part of three characters does not fit
    {"7.15.0.000", INVALID_VERSION_STRING},
    {"7.15.0.0 ", INVALID_VERSION_STRING},
    {" 7.15.0.0", INVALID_VERSION_STRING},
    {"7.15.0", INVALID_VERSION_STRING},
    {"...", INVALID_VERSION_STRING},
    {"", INVALID_VERSION_STRING},
};

TEST(VersionString, FourPartsOfOneOrTwoCharacters) {
  for (const VersionCase& c : kVersionCases) {
    std::vector<CHAR> text(c.text, c.text + std::string(c.text).size() + 1);
    EXPECT_EQ(GetVersionFromString(text.data()), c.version) << '"' << c.text << '"';
  }
}

TEST(LinkStateNames, EveryLogicalRate) {
  const char* const expected[16] = {"Link Down", "Link Down", "Link Down", "Unknown!",
                                    "Unknown!",  "Unknown!",  "Unknown!",  "Unknown!",
                                    "1.5 Gbps",  "3.0 Gbps",  "6.0 Gbps",  "Unknown!",
                                    "Unknown!",  "Unknown!",  "Unknown!",  "Unknown!"};
  for (U8 rate = 0; rate < 16; ++rate)
    EXPECT_STREQ(GetPhyLinkStateString(rate), expected[rate]) << static_cast<int>(rate);
}

}  // namespace
