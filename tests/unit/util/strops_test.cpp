// SPDX-License-Identifier: Apache-2.0
// Decimal and hexadecimal readers and the string size helper.
#include <gtest/gtest.h>

#include <string>

#include "linuxpal.h"
#include "manager.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "strops.h"

namespace {

// Runs the text-to-number readers over tables of inputs, checking the return value, the stored
// words and the printed text together, then checks the string size helper.
class Strops : public FreshModulesTest {};

// Preloaded into the outputs so that a word the reader never stored can be told from one it set to
// 0.
const U32 kUntouched = 0xDEADBEEF;

TEST_F(Strops, ConvertHex) {
  struct Case {
    const char* text;
    BOOLEAN ok;
    U32 low;
    U32 high;
    bool error;  // the "not a valid number" line is printed
  };
  // Beyond eight digits the split is by position, not by value: the first eight go to high and the
  // rest to low, so "1234ABCD5" gives high 0x1234ABCD and low 0x5. Up to eight digits leave high
  // alone, and a refused string leaves both words alone, even when the bad digit is the tenth.
  const Case cases[] = {
      {"0x1234ABCD", TRUE, 0x1234ABCD, kUntouched, false},
      {"1234ABCD", TRUE, 0x1234ABCD, kUntouched, false},
      {"0X1f", TRUE, 0x1F, kUntouched, false},
      {"1234ABCD5", TRUE, 0x5, 0x1234ABCD, false},
      {"500605B0000272F0", TRUE, 0x000272F0, 0x500605B0, false},
      {"0x500605b0000272f0", TRUE, 0x000272F0, 0x500605B0, false},
      {"0x", TRUE, 0, kUntouched, false},
      {"", TRUE, 0, kUntouched, false},
      {"0", TRUE, 0, kUntouched, false},
      {"FFFFFFFF", TRUE, 0xFFFFFFFF, kUntouched, false},
      {"12345678123456789", FALSE, kUntouched, kUntouched, true},
      {"12G4", FALSE, kUntouched, kUntouched, true},
      {"123456789G", FALSE, kUntouched, kUntouched, true},
      {" 12", FALSE, kUntouched, kUntouched, true},
      {"0x-1", FALSE, kUntouched, kUntouched, true},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps one case's error line out of the next comparison.
    CapturedOutput out;
    U32 low = kUntouched;
    U32 high = kUntouched;
    EXPECT_EQ(ConvertHex(c.text, &low, &high), c.ok) << c.text;
    EXPECT_EQ(low, c.low) << c.text;
    EXPECT_EQ(high, c.high) << c.text;
    EXPECT_EQ(out.Text(),
              c.error ? "\tERROR: String " + std::string(c.text) + " is not a valid number\n" : "")
        << c.text;
  }
}

TEST_F(Strops, ConvertHexErrorShowsInSilentModeAndNullIsQuiet) {
  SetOutputFlags(OUTPUT_SILENT);
  CapturedOutput out;
  U32 low = 0, high = 0;
  EXPECT_FALSE(ConvertHex("zz", &low, &high));
  EXPECT_FALSE(ConvertHex(nullptr, &low, &high));
  // One line for two failed calls: the null call adds nothing.
  EXPECT_EQ(out.Text(), "\tERROR: String zz is not a valid number\n");
}

TEST_F(Strops, ConvertDec) {
  struct Case {
    const char* text;
    BOOLEAN ok;
    U32 low;
  };
  // Letters count as 10 to 15 while the base stays ten: "1A" is 1*10+10 = 20 and "ff" is 15*10+15
  // = 165. Unlike the hex reader, a refusal still stores what was read before the bad character,
  // and 4294967296 wraps to 0.
  const Case cases[] = {
      {"15", TRUE, 15},        {"1A", TRUE, 20}, {"1.5", FALSE, 1},
      {"", FALSE, 0},          {"0", TRUE, 0},   {"4294967295", TRUE, 4294967295u},
      {"4294967296", TRUE, 0}, {"x7", FALSE, 0}, {"12 ", FALSE, 12},
      {"ff", TRUE, 165},
  };
  for (const Case& c : cases) {
    CapturedOutput out;
    U32 low = kUntouched;
    EXPECT_EQ(ConvertDec(c.text, &low), c.ok) << c.text;
    EXPECT_EQ(low, c.low) << c.text;
    EXPECT_EQ(out.Text(), "") << "the decimal reader prints nothing";
  }
}

TEST_F(Strops, StringLengthCountsTheTerminator) {
  EXPECT_EQ(stringLength("abc"), 4u);
  EXPECT_EQ(stringLength(""), 1u);
  // A length above 255 shows that the count is not cut to one byte.
  EXPECT_EQ(stringLength(std::string(300, 'x').c_str()), 301u);
}

}  // namespace
