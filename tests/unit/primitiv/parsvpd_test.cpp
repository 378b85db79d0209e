// SPDX-License-Identifier: Apache-2.0
// The VPD file: the tokenizer over texts held in buffers of their exact size (so a read past the
// text is caught by the sanitizers), the parse into the binary VPD with every line it prints, the
// round trip with testkit's independent VPD builders, and the display of a page's VPD field.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "linuxpal_testing.h"
#include "module_reset.h"
#include "operations.h"
#include "pal_capture.h"
#include "parsvpd.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<U8>;

// The tokenizer keeps its place, its current token and its refusal between calls, so a text has to
// be started with StartVpdText before tokens are read from it. The base class gives each test
// fresh modules.
class VpdTest : public FreshModulesTest {};

// The text in a heap buffer of exactly its size: no terminator after it.
Bytes TextBytes(const std::string& text) {
  // Copies by length, so a zero byte inside the text is kept and none is added at the end.
  return Bytes(text.begin(), text.end());
}

// Every token of the text, in order.
std::vector<std::string> Tokens(const std::string& text) {
  Bytes data = TextBytes(text);
  StartVpdText(data.data(), static_cast<U32>(data.size()));
  // Each token is copied out of vpdString at once, because the next GetVPDString call reuses that
  // buffer.
  std::vector<std::string> tokens;
  while (GetVPDString()) tokens.emplace_back(vpdString);
  // The loop ends alike at the end of the text and at a refusal; the callers tell the two apart
  // with VpdTextRefused.
  return tokens;
}

// Blanks, tabs, line ends and '=' are all plain separators: the tokenizer does not know keys from
// values, and runs of separators yield no empty tokens. An empty token comes from a pair of quotes
// alone.
TEST_F(VpdTest, TokenizerSplitsKeysAndValues) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;
  };
  // The longest token that is accepted; the refusal test takes the other side of the limit with
  // 50.
  const std::string x49(49, 'x');
  // Position decides what some characters mean. A tab or ';' counts as separator or comment where
  // a token could start, but is kept inside one: "PN;x" is a single token, while "A ;B C" loses
  // all from ';' to the line end. Quotes are removed and their content joins the token around
  // them, so ab"c d"e becomes abc de. Texts with a zero byte are given with their length, as a
  // plain literal would stop there.
  const Case cases[] = {
      {"blanks around '='", "VPD_KEYWORD = PN", {"VPD_KEYWORD", "PN"}},
      {"no blanks", "VPD_KEYWORD=PN", {"VPD_KEYWORD", "PN"}},
      {"two lines", "VPD_KEYWORD\nPN\n", {"VPD_KEYWORD", "PN"}},
      {"CR LF line ends", "A = 1\r\nB = 2\r\n", {"A", "1", "B", "2"}},
      {"runs of separators", "\t\t==A== \r\n =B", {"A", "B"}},
      {"a tab separates before a token but belongs to one", "\tA\tB = C", {"A\tB", "C"}},
      {"';' line skipped whole", "; A = B\nC\n", {"C"}},
      {"';' where a token starts runs to the line end", "A ;B C\nD", {"A", "D"}},
      {"';' inside a token belongs to it", "PN;x", {"PN;x"}},
      {"comment on the last line", "A\n; no line end", {"A"}},
      {"quotes keep blanks, '=' and ';'", "\"A B\" \"x=;y\"", {"A B", "x=;y"}},
      {"quotes keep line ends", "\"a\r\nb\"", {"a\r\nb"}},
      {"quoted section inside a token", "ab\"c d\"e f", {"abc de", "f"}},
      {"an empty pair is an empty token", "A \"\" B", {"A", "", "B"}},
      {"a zero byte ends the text", std::string("A B\0C D", 7), {"A", "B"}},
      {"only separators and comments", " \n;x\n=\t", {}},
      {"empty text", "", {}},
      {"49 characters fit", x49 + " y", {x49, "y"}},
  };
  for (const Case& c : cases) {
    CapturedOutput out;
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.name;
    // Running out of text also makes GetVPDString return FALSE, but must not count as a refusal.
    EXPECT_FALSE(VpdTextRefused()) << c.name;
    EXPECT_EQ(out.Text(), "") << c.name;
  }
}

// A refusal stops the text for good, after the tokens before it have been delivered, and prints a
// single line that says where.
TEST_F(VpdTest, TokenizerRefusesTheTextAtAnOverlongTokenOrAnUnclosedQuote) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> tokens;  // before the refusal
    std::string line;
  };
  const Case cases[] = {
      {"50 characters",
       "A\n\nB " + std::string(50, 'y') + " C",
       {"A", "B"},
       "\t\tERROR: Line 3 of the file holds a token longer than 49 characters.\n"},
      {"50 characters by quotes",
       "A \"" + std::string(25, 'q') + "\"" + std::string(25, 'r'),
       {"A"},
       "\t\tERROR: Line 1 of the file holds a token longer than 49 characters.\n"},
      {"quote never closed",
       "A\r\nB \"C D\nE",
       {"A", "B"},
       "\t\tERROR: Line 2 of the file opens a quote that is never closed.\n"},
      {"quote opened on a later line of the token",
       "A \"b\nc\"\"d",
       {"A"},
       "\t\tERROR: Line 2 of the file opens a quote that is never closed.\n"},
      {"quote cut by a zero byte",
       std::string("A \"B\0\"", 6),
       {"A"},
       "\t\tERROR: Line 1 of the file opens a quote that is never closed.\n"},
  };
  for (const Case& c : cases) {
    CapturedOutput out;
    std::vector<std::string> tokens = Tokens(c.text);
    EXPECT_EQ(tokens, c.tokens) << c.name;
    EXPECT_TRUE(VpdTextRefused()) << c.name;
    // This further call comes before the output is compared, so it also shows that the refusal
    // line is not printed twice.
    EXPECT_FALSE(GetVPDString()) << c.name << ": nothing after the refusal";
    EXPECT_EQ(out.Text(), c.line) << c.name;
  }
  // The next text starts without the refusal.
  EXPECT_EQ(Tokens("A"), std::vector<std::string>{"A"});
  EXPECT_FALSE(VpdTextRefused());
}

TEST_F(VpdTest, ChecksumIsTheTwosComplementOfTheByteSum) {
  // The bytes add up to 0x42B; the low byte is 0x2B and 0x100 - 0x2B = 0xD5. For the two halves
  // the sum 0x100 has low byte 0, so the checksum is 0 and not 0x100.
  const U8 spec[] = {0x82, 0x04, 0x00, 0x54, 0x45, 0x53, 0x54, 0x90, 0x09,
                     0x00, 0x50, 0x4E, 0x02, 0x41, 0x42, 0x52, 0x56, 0x01};
  const U8 halves[] = {0x80, 0x80};
  const U8 one[] = {0x01};
  EXPECT_EQ(calcVPDChecksum(spec, sizeof(spec)), 0xD5);
  EXPECT_EQ(calcVPDChecksum(halves, sizeof(halves)), 0x00);
  EXPECT_EQ(calcVPDChecksum(one, sizeof(one)), 0xFF);
  // With length 0 there is nothing to add up, whatever the pointer refers to.
  EXPECT_EQ(calcVPDChecksum(one, 0), 0x00);
}

// ---- Parse ----

struct ParseResult {
  // Defaults to failure with an empty block, so a parse that hands out nothing leaves vpd empty.
  bool ok = false;
  Bytes vpd;
  std::string shown;
};

ParseResult Parse(const std::string& text) {
  Bytes data = TextBytes(text);
  // Capturing starts before the parse so that each line it prints, success line included, ends up
  // in shown.
  CapturedOutput out;
  U8* output = nullptr;
  U32 size = 0;
  ParseResult r;
  r.ok = parseVpd(data.data(), static_cast<U32>(data.size()), &output, &size) == TRUE;
  // The block is allocated by the parser and belongs to the caller, so it is copied here and then
  // freed.
  if (output != nullptr) r.vpd.assign(output, output + size);
  MemFree(output);
  r.shown = out.Text();
  return r;
}

const char kParsed[] = "\t\tFile Successfully Parsed\n";
const std::string kId =
    "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH = 0x0002\nLR_ID_STRING = AB\n";
// The length 0x0002 is stored low byte first. FileOfSize counts on the size of this block, 5
// bytes.
const Bytes kIdBytes = {0x82, 0x02, 0x00, 'A', 'B'};
// The parser stores the length as written and does not check it against what follows: the first
// keyword row has an entry of 5 bytes after this 7 and still succeeds.
const std::string kHeader = "LR_VPD_TAG = 0x90\nLR_VPD_LENGTH = 0x0007\n";
const Bytes kHeaderBytes = {0x90, 0x07, 0x00};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Since the file and the block come from builders that share no code with the parser, an error in
// the parser cannot hide in the expected bytes.
TEST_F(VpdTest, FilesOfTestkitParseIntoTestkitsBlock) {
  // testkit writes the block and its file independently of the parser; lengths there are computed.
  testkit::VpdOptions withBlanks;
  // Blanks, '=' and ';' get through the tokenizer only inside quotes.
  withBlanks.productName = "Dual = Port; HBA";
  // Covers the ends of the value range: an empty value, which needs a pair of quotes to be a token
  // at all, and one of 49 characters, the longest the tokenizer takes.
  withBlanks.keywords = {
      {"PN", "A B"}, {"V1", ""}, {"SN", "0123456789012345678901234567890123456789012345678"}};
  testkit::VpdOptions noEndTag;
  // A file may leave out the end tag; the block then simply ends after its last entry.
  noEndTag.endTag = false;
  testkit::VpdOptions noKeywords;
  noKeywords.keywords.clear();
  for (const testkit::VpdOptions& o : {testkit::VpdOptions{}, withBlanks, noEndTag, noKeywords}) {
    const ParseResult r = Parse(testkit::BuildVpdFile(o));
    ASSERT_TRUE(r.ok) << o.productName << r.shown;
    EXPECT_EQ(r.vpd, testkit::BuildVpdBlock(o)) << o.productName;
    EXPECT_EQ(r.shown, kParsed);
  }
}

// The parser first looks for the identifier's tag, length and string in that order, then reads
// entries, resource headers and end tags until the text runs out. A bad entry fails the file but
// later entries are still read, so one run can report several. An unknown key in the body or a
// refusal by the tokenizer ends the parse at once.
TEST_F(VpdTest, ParseBuildsTheBlockOrFailsWithItsLines) {
  struct Case {
    const char* name;
    // Numbers lose their first two characters unexamined and the rest is read as hexadecimal:
    // "ab82" gives 0x82, "0x" gives 0, and "4" is too short to convert. Larger values are cut in
    // the identifier, where 0x182 becomes 0x82 and 0x12345 becomes the bytes 45 23, but a keyword
    // length above 0xFF is an error.
    std::string text;
    bool ok;
    // CHECKSUM covers all bytes before it, its own entry's header included: 82 02 00 41 42 52 56
    // 02 add up to 0x1B1, and 0x100 - 0xB1 = 0x4F. RESERVED writes as many zero bytes as the
    // length says.
    Bytes vpd;  // when ok
    // All lines in printed order. In a resource header, "String 0" means that the tag key was
    // awaited and "String 1" the length key: after the tag 0xZZ fails, the wait is for a tag
    // again, so the length key and its value each give a "String 0" line.
    std::string shown;
  };
  // A std::string, so that rows can put lines in front of it with +.
  const std::string ok = kParsed;
  const Case cases[] = {
      // Identifier section.
      {"identifier alone", kId, true, kIdBytes, ok},
      {"keys out of order are skipped, values looked at as keys",
       "LR_ID_STRING = XY\nLR_ID_STRING_LENGTH = 0x0002\nLR_ID_STRING_TAG = LR_ID_STRING_LENGTH\n"
       "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH = 0x0002\nLR_ID_STRING = AB",
       true, kIdBytes,
       "\tERROR: String _ID_STRING_LENGTH is not a valid number\n"
       "\t\tFailed to convert to a number _ID_STRING_LENGTH\n" +
           ok},
      {"low byte of the tag, low 16 bits of the length",
       "LR_ID_STRING_TAG = 0x182\nLR_ID_STRING_LENGTH = 0x12345\nLR_ID_STRING = AB",
       true,
       {0x82, 0x45, 0x23, 'A', 'B'},
       ok},
      {"the prefix is skipped unexamined",
       "LR_ID_STRING_TAG = ab82\nLR_ID_STRING_LENGTH = 0x\nLR_ID_STRING = AB",
       true,
       {0x82, 0x00, 0x00, 'A', 'B'},
       ok},
      {"tag without value",
       "LR_ID_STRING_TAG",
       false,
       {},
       "\t\tFailed find value after ID_STR_TAG\n\t\tERROR parsing VPD ID_STRING not found!\n"},
      {"length without value",
       "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH",
       false,
       {},
       "\t\tFailed to find value after ID_STR_LEN\n\t\tERROR parsing VPD ID_STRING not found!\n"},
      {"string without value",
       "LR_ID_STRING_TAG = 0x82 LR_ID_STRING_LENGTH = 0x0001 LR_ID_STRING",
       false,
       {},
       "\t\tFailed to find value after ID_STR\n\t\tERROR parsing VPD ID_STRING not found!\n"},
      {"length shorter than its prefix does not convert",
       "LR_ID_STRING_TAG = 0x82\nLR_ID_STRING_LENGTH = 4\n",
       false,
       {},
       "\t\tFailed to convert to a number 4\n\t\tERROR parsing VPD ID_STRING not found!\n"},
      {"tag of nine digits does not convert",
       "LR_ID_STRING_TAG = 0x000000082\n",
       false,
       {},
       "\tERROR: String 000000082 is not a valid number\n\t\tFailed to convert to a number "
       "000000082\n"
       "\t\tERROR parsing VPD ID_STRING not found!\n"},
      {"no identifier at all",
       "SR_END_TAG",
       false,
       {},
       "\t\tERROR parsing VPD ID_STRING not found!\n"},
      // Keyword entries.
      {"entry with data",
       kId + kHeader + "VPD_KEYWORD = PN VPD_LENGTH = 0x02 VPD_DATA = XY SR_END_TAG", true,
       Concat({kIdBytes, kHeaderBytes, {'P', 'N', 0x02, 'X', 'Y', 0x78}}), ok},
      {"tokens inside an entry are skipped",
       kId +
           "VPD_KEYWORD = PN\nSR_END_TAG\nVPD_KEYWORD = QQ\nVPD_LENGTH = 0x01\nJUNK\nVPD_DATA = X",
       true, Concat({kIdBytes, {'P', 'N', 0x01, 'X'}}), ok},
      {"RESERVED of 0xF0 and of 0",
       kId + "VPD_KEYWORD V1 VPD_LENGTH 0xF0 VPD_DATA RESERVED VPD_KEYWORD V2 VPD_LENGTH 0x "
             "VPD_DATA RESERVED",
       true, Concat({kIdBytes, {'V', '1', 0xF0}, Bytes(0xF0, 0), {'V', '2', 0x00}}), ok},
      {"CHECKSUM is one byte whatever the length says",
       kId + "VPD_KEYWORD RV VPD_LENGTH 0x02 VPD_DATA CHECKSUM", true,
       Concat({kIdBytes, {'R', 'V', 0x02, 0x4F}}), ok},
      {"data longer than its length",
       kId + "VPD_KEYWORD PN VPD_LENGTH 0x01 VPD_DATA XYZ",
       false,
       {},
       "\t\tERROR: VPD Value \"XYZ\"\n\t\tExpected Length 1 Actual Length 3.\n"
       "\t\tERROR parsing VPD keyword information! XYZ\n"},
      {"keyword without value",
       kId + "VPD_KEYWORD",
       false,
       {},
       "\t\tERROR: Invalid VPD_KEYWORD - Value pair.\n\n\t\tERROR parsing VPD keyword information! "
       "VPD_KEYWORD\n"},
      {"length without value",
       kId + "VPD_KEYWORD PN VPD_LENGTH",
       false,
       {},
       "\t\tERROR: Invalid VPD_LENGTH - Value pair.\n\n\t\tERROR parsing VPD keyword information! "
       "VPD_LENGTH\n"},
      {"data without value",
       kId + "VPD_KEYWORD PN VPD_LENGTH 0x01 VPD_DATA",
       false,
       {},
       "\t\tERROR: Invalid LR_ID_STRING - Value pair.\n\n\t\tERROR parsing VPD keyword "
       "information! VPD_DATA\n"},
      {"entry cut by the end of the text",
       kId + "VPD_KEYWORD PN VPD_LENGTH 0x01",
       false,
       {},
       "\t\tERROR parsing VPD keyword information! 0x01\n"},
      {"length that does not convert",
       kId + "VPD_KEYWORD PN VPD_LENGTH 0x1G VPD_DATA X",
       false,
       {},
       "\tERROR: String 1G is not a valid number\n\t\tERROR: Invalid VPD_LENGTH - Value pair.\n\n"
       "\t\tERROR parsing VPD keyword information! 0x1G\n"},
      {"length shorter than its prefix",
       kId + "VPD_KEYWORD PN VPD_LENGTH 1 VPD_DATA X",
       false,
       {},
       "\t\tERROR: Invalid VPD_LENGTH - Value pair.\n\n\t\tERROR parsing VPD keyword information! "
       "1\n"},
      {"length above 0xFF",
       kId + "VPD_KEYWORD V1 VPD_LENGTH 0x0100 VPD_DATA RESERVED",
       false,
       {},
       "\t\tERROR: VPD_LENGTH 0x0100 is above 0xFF, the most a keyword can hold.\n"
       "\t\tERROR parsing VPD keyword information! 0x0100\n"},
      {"a failed entry fails the file but the entries after it are read",
       kId + "VPD_KEYWORD PN VPD_LENGTH 0x02 VPD_DATA X VPD_KEYWORD SN VPD_LENGTH 0x01 VPD_DATA XY",
       false,
       {},
       "\t\tERROR: VPD Value \"X\"\n\t\tExpected Length 2 Actual Length 1.\n"
       "\t\tERROR parsing VPD keyword information! X\n"
       "\t\tERROR: VPD Value \"XY\"\n\t\tExpected Length 1 Actual Length 2.\n"
       "\t\tERROR parsing VPD keyword information! XY\n"},
      // Resource headers and the end of the body.
      {"two resources and the end tag",
       kId + kHeader + "LR_VPD_TAG = 0x91 LR_VPD_LENGTH = 0x0000 SR_END_TAG", true,
       Concat({kIdBytes, kHeaderBytes, {0x91, 0x00, 0x00, 0x78}}), ok},
      {"tokens inside a header are reported and skipped",
       kId +
           "LR_VPD_TAG = 0xZZ LR_VPD_LENGTH = 0x0001 LR_VPD_TAG = 0x90 JUNK LR_VPD_LENGTH = 0x0004",
       true, Concat({kIdBytes, {0x90, 0x04, 0x00}}),
       "\tERROR: String ZZ is not a valid number\n\t\tFailed to match String 0.\n\t\tFailed to "
       "match String 0.\n"
       "\t\tFailed to match String 1.\n" +
           ok},
      {"tag without value",
       kId + "LR_VPD_TAG",
       false,
       {},
       "\t\tFailed to VPD Tag Token.\n\t\tERROR parsing VPD tag info not found! LR_VPD_TAG\n"},
      {"header cut by the end of the text",
       kId + "LR_VPD_TAG = 0x90 LR_VPD_LENGTH",
       false,
       {},
       "\t\tERROR parsing VPD tag info not found! LR_VPD_LENGTH\n"},
      {"comments and blank lines are not keys", kId + "\n; VENDOR\n\n \t\nSR_END_TAG\n; end", true,
       Concat({kIdBytes, {0x78}}), ok},
      // A token of the body that is no entry, header or end tag refuses the file at once: what
      // follows it is not read.
      {"an unknown key after the end tag",
       kId + "SR_END_TAG\nVENDOR SR_END_TAG VPD_KEYWORD",
       false,
       {},
       "\t\tERROR: Unknown key \"VENDOR\" on line 5 of the VPD file.\n"},
      {"a misspelt keyword before the checksum entry",
       kId + kHeader + "VPD_KEYWROD = RV\nVPD_LENGTH = 0x01\nVPD_DATA = CHECKSUM\nSR_END_TAG",
       false,
       {},
       "\t\tERROR: Unknown key \"VPD_KEYWROD\" on line 6 of the VPD file.\n"},
      {"keys are case-sensitive",
       kId + "sr_end_tag",
       false,
       {},
       "\t\tERROR: Unknown key \"sr_end_tag\" on line 4 of the VPD file.\n"},
      {"a quoted key counts on the line where it starts",
       kId + "; note\n\n\"VEN\r\nDOR\" = x\n" + std::string(60, 'x'),
       false,
       {},
       "\t\tERROR: Unknown key \"VEN\r\nDOR\" on line 6 of the VPD file.\n"},
      // Refusals of the tokenizer end the parse without further lines.
      {"overlong token in the identifier",
       "LR_ID_STRING_TAG = 0x82 LR_ID_STRING_LENGTH = 0x0032 LR_ID_STRING = " +
           std::string(50, 'N'),
       false,
       {},
       "\t\tERROR: Line 1 of the file holds a token longer than 49 characters.\n"},
      {"unclosed quote in an entry",
       kId + "VPD_KEYWORD PN VPD_LENGTH 0x01 VPD_DATA \"X",
       false,
       {},
       "\t\tERROR: Line 4 of the file opens a quote that is never closed.\n"},
      {"unclosed quote where the body would end",
       kId + "\"X",
       false,
       {},
       "\t\tERROR: Line 4 of the file opens a quote that is never closed.\n"},
  };
  for (const Case& c : cases) {
    const ParseResult r = Parse(c.text);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    // A failed parse must hand out no block, not even the part built before the error.
    EXPECT_EQ(r.vpd, c.ok ? c.vpd : Bytes{}) << c.name;
    EXPECT_EQ(r.shown, c.shown) << c.name;
  }
}

// A block of exactly `size` bytes: the identifier (5 bytes), then RESERVED entries.
std::string FileOfSize(U32 size) {
  std::string text = kId;
  // The subtraction is unsigned, so size must be at least the 5 bytes of the identifier.
  U32 left = size - static_cast<U32>(kIdBytes.size());
  while (left > 0) {
    // An entry costs 3 bytes, two for the keyword and one for the length, plus up to 0xFF of data.
    // What is left at the start of a turn must therefore be 0 or at least 3, as a rest of 1 or 2
    // would wrap around. For 256 one entry does it: 251 left, 248 of data, 0 left.
    const U32 data = left - 3 > 0xFF ? 0xFF : left - 3;
    // The line has 49 characters, since the length is always two digits, and so fits with its
    // terminator.
    char entry[80];
    std::snprintf(entry, sizeof(entry), "VPD_KEYWORD V1 VPD_LENGTH 0x%02X VPD_DATA RESERVED\n",
                  data);
    text += entry;
    left -= 3 + data;
  }
  return text;
}

TEST_F(VpdTest, BlockFillsTheFieldButNeverPassesIt) {
  // The limit itself is allowed: 5 bytes of identifier, 3 of entry header and 248 zero bytes make
  // the 256 of the field.
  const ParseResult full = Parse(FileOfSize(MAX_VPD_LENGTH));
  EXPECT_TRUE(full.ok) << full.shown;
  EXPECT_EQ(full.vpd.size(), MAX_VPD_LENGTH);
  // One byte more, in every way a byte is added: the end tag after a full block, the checksum byte
  // of an RV entry after 253 bytes, the second length byte of a resource header after 254.
  const struct {
    // Chosen so that the 257th byte is the last one written: 253 and the three bytes R, V and
    // length make 256, so the checksum byte is one too many; 254, the tag and the low length byte
    // do the same for a header.
    U32 before;
    const char* last;
    // What the interrupted step adds after the general line. The end tag stands alone and adds
    // nothing; an entry or a header also reports the token it had reached.
    const char* failure;
  } overs[] = {
      {256, "SR_END_TAG", ""},
      {253, "VPD_KEYWORD RV VPD_LENGTH 0x01 VPD_DATA CHECKSUM",
       "\t\tERROR parsing VPD keyword information! CHECKSUM\n"},
      {254, "LR_VPD_TAG 0x90 LR_VPD_LENGTH 0x0000",
       "\t\tERROR parsing VPD tag info not found! 0x0000\n"},
  };
  for (const auto& o : overs) {
    // FileOfSize ends its text with a line end, so the appended part starts with a token of its
    // own.
    const ParseResult over = Parse(FileOfSize(o.before) + o.last);
    EXPECT_FALSE(over.ok) << o.last;
    EXPECT_EQ(
        over.shown,
        std::string("\t\tERROR: The VPD of the file does not fit the 256 bytes of Manufacturing "
                    "Page 1.\n") +
            o.failure)
        << o.last;
  }
  // Parses start afresh: a good file after a refused one.
  EXPECT_TRUE(Parse(kId).ok);
}

TEST_F(VpdTest, NoMemoryForTheBlockFailsTheParse) {
  // Armed directly before the parse so that the failure hits the parser's own allocation.
  PalFailOneMemAlloc(0);
  const ParseResult r = Parse(kId);
  EXPECT_FALSE(r.ok);
  // Running out of memory is reported by the result alone; neither an error line nor the success
  // line appears.
  EXPECT_EQ(r.shown, "");
}

// ---- Display ----

struct ShowResult {
  BOOLEAN ok;
  std::string shown;
};

// The page in a heap object of its exact size, so that any read past the VPD field is caught.
ShowResult Show(const Bytes& vpd) {
  auto page = std::make_unique<ZPI2_CONFIG_PAGE_MAN_1>();
  // Zeroes fill the field behind a short block. They are no end tag, which is why a block without
  // one is shown as incomplete.
  std::memset(page.get(), 0, sizeof(*page));
  // Copies at most the size of the field, so rows may pass longer blocks: 3 header bytes and 256
  // letters are cut to 256 bytes, which leaves 253 letters to show.
  std::memcpy(page->VPD, vpd.data(),
              vpd.size() < sizeof(page->VPD) ? vpd.size() : sizeof(page->VPD));
  // Opened after the page is built, so that it holds what PrintVpd prints and nothing else.
  CapturedOutput out;
  ShowResult r;
  r.ok = PrintVpd(page.get());
  r.shown = out.Text();
  return r;
}

// Has to stay above the strings below, which are built from it at start-up in the order of their
// definitions.
const std::string kRule = "\n" + std::string(79, '=');
// Ends right where the product name is printed, so a row continues with the name itself or, for an
// empty one, with the next line.
const std::string kTitle = kRule + "\nVITAL PRODUCT DATA \n================== \n Product Name   : ";
// In the table this ending goes with TRUE and kIncomplete with FALSE. A block that is not
// programmed also returns TRUE, but prints its own line and no title.
const std::string kComplete = kRule + "\n";
const std::string kIncomplete = kRule + "\n\n VPD information incomplete \n";

// The display trusts no length in the block: an entry is cut at the end of its resource and a
// resource at the end of the field. What can be shown is printed first, and the ending then tells
// whether an end tag was reached.
TEST_F(VpdTest, PrintVpdShowsTheBlockWithinTheField) {
  struct Case {
    const char* name;
    Bytes vpd;
    BOOLEAN ok;
    std::string shown;
  };
  // One letter for each byte of the field, so together with any header it is longer than the
  // field.
  const Bytes big(0x100, 'Q');
  // The first byte decides whether the VPD counts as programmed: 0x90 in front does not, even with
  // 0x82 behind it. In the V9 row the three headers take 9 bytes, so 247 of the 255 bytes claimed
  // are there to print. In the last row the name ends at byte 255, and the 0x90 in the final byte
  // has no room for its length. RV is shown as a hexadecimal number when it has a data byte, and
  // as text when it has none.
  const Case cases[] = {
      {"not programmed",
       {0x90, 0x82},
       TRUE,
       "\n VPD information is not programmed on this controller \n"},
      {"testkit's block", testkit::BuildVpdBlock(), TRUE,
       kTitle +
           "SAS2 8-Port HBA\n PN             : H3-25163-02A\n SN             : SV91234567"
           "\n EC             : 02A\n RV             : 0x98 " +
           kComplete},
      {"identifier and end tag",
       {0x82, 0x02, 0x00, 'A', 'B', 0x78},
       TRUE,
       kTitle + "AB" + kComplete},
      {"two large resources",
       {0x82, 0x00, 0x00, 0x90, 0x04, 0x00, 'P', 'N', 0x01, 'X', 0x91, 0x00, 0x00, 0x78},
       TRUE,
       kTitle + "\n PN             : X" + kComplete},
      {"data shown up to a zero byte",
       {0x82, 0, 0, 0x90, 0x06, 0x00, 'S', 'N', 0x03, 'A', 0x00, 'B', 0x78},
       TRUE,
       kTitle + "\n SN             : A" + kComplete},
      {"RV without a data byte is shown as text",
       {0x82, 0, 0, 0x90, 0x03, 0x00, 'R', 'V', 0x00, 0x78},
       TRUE,
       kTitle + "\n RV             : " + kComplete},
      {"entry data cut at the end of its resource",
       {0x82, 0, 0, 0x90, 0x05, 0x00, 'P', 'N', 0x09, 'A', 'B', 0x78},
       TRUE,
       kTitle + "\n PN             : AB" + kComplete},
      {"entry header cut at the end of its resource",
       {0x82, 0, 0, 0x90, 0x02, 0x00, 'P', 'N', 0x78},
       TRUE,
       kTitle + kComplete},
      {"no end tag", {0x82, 0x01, 0x00, 'A'}, FALSE, kTitle + "A" + kIncomplete},
      {"tag 0x80 is no large resource",
       {0x82, 0, 0, 0x80, 0, 0, 0x78},
       FALSE,
       kTitle + kIncomplete},
      {"resource length past the field",
       Concat({{0x82, 0, 0, 0x90, 0xFF, 0xFF, 'V', '9', 0xFF}, Bytes(247, 'Z')}), FALSE,
       kTitle + "\n V9             : " + std::string(247, 'Z') + kIncomplete},
      {"name length past the field", Concat({{0x82, 0xFF, 0xFF}, big}), FALSE,
       kTitle + std::string(253, 'Q') + kIncomplete},
      {"resource header cut by the end of the field",
       Concat({{0x82, 0xFC, 0x00}, Bytes(252, 'Q'), {0x90, 0x01}}), FALSE,
       kTitle + std::string(252, 'Q') + kIncomplete},
  };
  for (const Case& c : cases) {
    const ShowResult r = Show(c.vpd);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.shown, c.shown) << c.name;
  }
}

// No VPD file has been loaded here, so the operation announces itself and fails without any line
// from the parser.
TEST_F(VpdTest, ProgramVpdWithoutItsFileFailsWithTheFailureLine) {
  CapturedOutput out;
  // Status and log info start out nonzero so that the checks below can see them being cleared.
  U16 status = 0x22;
  U32 logInfo = 7;
  EXPECT_FALSE(ProgramVpd(0x01000001, &status, &logInfo));
  EXPECT_EQ(out.Text(),
            "\tExecuting Operation: Parse VPD\n\n\t\tERROR:  VPD programming failed!\n\n");
  EXPECT_EQ(status, 0);  // no controller answer to report
  EXPECT_EQ(logInfo, 0u);
}

}  // namespace
