// SPDX-License-Identifier: Apache-2.0
// Configuration page builders, held to the page catalogue: header bytes (version, length in words
// or extended length, number, type with attribute bits), sizes by phy count, and the fields the
// operations read; plus the VPD block and the VPD and Ethernet settings files.
#include <gtest/gtest.h>

#include <map>

#include "testkit.h"
#include "testkit_readers.h"

namespace {

using namespace tkread;
using testkit::Bytes;

using tkread::operator<<;  // cases print as their name in failure messages

// Builds each configuration page with the testkit and reads it back with the independent tkread
// helpers, so a wrong offset or length shows up as a disagreement between builder and reader.
// Table rows first fix the default shape of each page, then parameterised phy counts check that
// sizes and entries scale, and later tests set single options and look for them at fixed offsets.
// The VPD and Ethernet settings files go through a small tokenizer; the VPD text is turned back
// into bytes and must equal the block built from the same options.
struct PageCase {
  const char* name;
  size_t size;
  uint8_t type, number, version, extType;
};

// The catalogue, one row a page, with the default adapter's 8 phys.
const PageCase kPages[] = {
    {"man0", 76, 0x09, 0, 0x00, 0},
    {"man1", 260, 0x09, 1, 0x00, 0},
    {"man2", 72, 0x09, 2, 0x00, 0},
    {"man5", 16 + 16 * 8, 0x09, 5, 0x03, 0},
    {"iounit0", 20, 0x00, 0, 0x02, 0},
    {"iounit1", 8, 0x00, 1, 0x04, 0},
    {"iounit7", 24, 0x00, 7, 0x02, 0},
    {"bios3", 32, 0x02, 3, 0x00, 0},
    {"sasiounit0", 16 + 20 * 8, 0x0F, 0, 0x05, 0x10},
    {"sasiounit1", 20 + 12 * 8, 0x0F, 1, 0x09, 0x10},
    {"eth0", 156, 0x0F, 0, 0x00, 0x19},
    {"eth1", 156, 0x0F, 1, 0x00, 0x19},
};

// Each row of kPages becomes one test, named after the page through CaseName.
class TkDefaultPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(TkDefaultPages, HeaderDescribesThePage) {
  const PageCase& c = GetParam();
  Bytes page = testkit::DefaultPage(c.name);
  // Fatal on a wrong size, because the reads below return 0xDEADBEEF past the end and would only
  // add confusing failures.
  ASSERT_EQ(page.size(), c.size);
  // The length stored in the header must give the real size: man0 stores 19 words for 76 bytes,
  // eth0 stores 39 words for 156.
  EXPECT_EQ(PageBytes(page), c.size);
  EXPECT_EQ(U8(page, 0), c.version);
  EXPECT_EQ(U8(page, 2), c.number);
  // The low nibble is the page type and the high nibble holds attributes, so man5's 0x29 still
  // compares as type 9.
  EXPECT_EQ(U8(page, 3) & 0x0F, c.type);
  if (c.type == 0x0F) {
    // An extended page keeps its length at bytes 4-5, so the standard length byte must stay zero.
    EXPECT_EQ(U8(page, 1), 0u);
    EXPECT_EQ(U8(page, 6), c.extType);
    EXPECT_EQ(U8(page, 7), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, TkDefaultPages, ::testing::ValuesIn(kPages),
                         CaseName<PageCase>);

TEST(TkPageCatalogue, NamesCoverTheCatalogueAndUnknownNamesAreEmpty) {
  // Equal counts are required before the loop indexes both arrays; the comparison is by position,
  // so a new page must go in at the same place in both lists.
  ASSERT_EQ(std::size(testkit::kPageNames), std::size(kPages));
  for (size_t i = 0; i < std::size(kPages); ++i)
    EXPECT_STREQ(testkit::kPageNames[i], kPages[i].name);
  // An unknown name gives an empty vector, which a caller can tell from a page without any error
  // value.
  EXPECT_TRUE(testkit::DefaultPage("man3").empty());
}

TEST(TkPageCatalogue, AttributesOfPersistentAndChangeablePages) {
  // Persistent pages kept in NVRAM carry the persistent attribute; page 0 of Ethernet is read-only.
  EXPECT_EQ(U8(testkit::DefaultPage("man5"), 3), 0x29u);
  // Masking off the type leaves the attribute nibble, so the full byte here is 0x3F.
  EXPECT_EQ(U8(testkit::DefaultPage("eth1"), 3) & 0xF0, 0x30u);
  EXPECT_EQ(U8(testkit::DefaultPage("eth0"), 3), 0x0Fu);
  testkit::EthPage1Options o;
  // Clearing the attribute must leave the type bits alone: 0x3F becomes 0x0F.
  o.header.attribute = 0;
  EXPECT_EQ(U8(testkit::BuildEthPage1(o), 3), 0x0Fu);
}

struct PhyCase {
  uint8_t phys;
  // Phys with an index below this count are expected to show a link, the rest none.
  uint8_t linked;
};

class TkPhySizedPages : public ::testing::TestWithParam<PhyCase> {};

TEST_P(TkPhySizedPages, SizeAndEntriesFollowTheNumberOfPhys) {
  testkit::AdapterIdentity a;
  a.numPhys = GetParam().phys;
  a.linkedPhys = GetParam().linked;
  a.sasAddress = 0x500605B0FFFFFFFE;  // the low word wraps without carrying into the high word
  const size_t n = a.numPhys;

  Bytes man5 = testkit::DefaultPage("man5", a);
  EXPECT_EQ(man5.size(), 16 + 16 * n);
  EXPECT_EQ(PageBytes(man5), man5.size());
  EXPECT_EQ(U8(man5, 4), n);
  for (size_t i = 0; i < n; ++i) {
    // The sum is done in size_t, so the cast is what wraps it to 32 bits: phy 1 expects 0xFFFFFFFF
    // and phy 2 expects 0, while the high word checked next stays the same.
    EXPECT_EQ(U32(man5, 16 + 16 * i), static_cast<uint32_t>(0xFFFFFFFEu + i)) << i;
    EXPECT_EQ(U32(man5, 20 + 16 * i), 0x500605B0u) << i;
  }

  Bytes sas0 = testkit::DefaultPage("sasiounit0", a);
  EXPECT_EQ(sas0.size(), 16 + 20 * n);
  EXPECT_EQ(PageBytes(sas0), sas0.size());
  EXPECT_EQ(U8(sas0, 12), n);
  for (size_t i = 0; i < n; ++i) {
    // Entries start at byte 16 and are 20 bytes long, so this is byte 3 of entry i. Its high
    // nibble is compared: 0xA for a linked phy, 0 for one without a link.
    uint32_t logical = U8(sas0, 19 + 20 * i) >> 4;
    EXPECT_EQ(logical, i < a.linkedPhys ? 0xAu : 0x0u) << "phy " << i;
  }

  Bytes sas1 = testkit::DefaultPage("sasiounit1", a);
  EXPECT_EQ(sas1.size(), 20 + 12 * n);
  EXPECT_EQ(PageBytes(sas1), sas1.size());
  EXPECT_EQ(U8(sas1, 16), n);
  // The first byte of each 12-byte entry is the port, which by default equals the phy index.
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(U8(sas1, 20 + 12 * i), i) << "port of phy " << i;
}

// The pairs cover some phys linked, all linked, none linked and a single phy. With 16 phys
// sasiounit0 grows to 336 bytes, or 84 words.
INSTANTIATE_TEST_SUITE_P(Counts, TkPhySizedPages,
                         ::testing::Values(PhyCase{8, 6}, PhyCase{4, 4}, PhyCase{16, 0},
                                           PhyCase{1, 1}));

TEST(TkPageOverrides, CountsAndLengthsCanDisagreeWithTheEntries) {
  testkit::ManPage5Options m;
  m.numPhys = 8;
  // Two entries are really laid out, giving 16 + 16 * 2 = 48 bytes, while the header claims 8 phys
  // and 3 words instead of 12. Overrides must reach the page unchanged so that tests can make
  // inconsistent pages.
  m.phyEntries = 2;
  m.header.lengthWords = 3;
  Bytes man5 = testkit::BuildManPage5(m);
  EXPECT_EQ(man5.size(), 48u);
  EXPECT_EQ(U8(man5, 1), 3u);
  EXPECT_EQ(U8(man5, 4), 8u);

  testkit::SasIoUnitPage0Options s;
  s.phys.resize(2);
  s.numPhys = 9;
  // Both bytes of this length are non-zero, so a builder that stored just one of them, or swapped
  // them, would fail. The true length is 56 / 4 = 14 words.
  s.header.lengthWords = 0x0102;
  Bytes sas0 = testkit::BuildSasIoUnitPage0(s);
  EXPECT_EQ(sas0.size(), 56u);
  EXPECT_EQ(U16(sas0, 4), 0x0102u);
  EXPECT_EQ(U8(sas0, 12), 9u);
}

TEST(TkPageFields, IdentityVersionsAndAddresses) {
  testkit::AdapterIdentity a;
  a.deviceId = 0x0087;
  a.revision = 5;
  a.biosVersion = 0x07150000;
  a.nvdataVersion = 0x0B000300;
  Bytes man0 = testkit::DefaultPage("man0", a);
  // The explicit length keeps the trailing zero in the expected string, so the terminator is
  // checked as well as the text.
  EXPECT_EQ(Text(man0, 4, 8), std::string("Larch_2\0", 8));
  EXPECT_EQ(Text(man0, 20, 3), std::string("D1\0", 3));
  Bytes man2 = testkit::DefaultPage("man2", a);
  EXPECT_EQ(U16(man2, 4), 0x0087u);
  EXPECT_EQ(U8(man2, 6), 5u);
  EXPECT_EQ(U32(testkit::DefaultPage("bios3", a), 8), 0x07150000u);
  Bytes io0 = testkit::DefaultPage("iounit0", a);
  // The same NVDATA version is expected in two adjacent words, 12 and 16.
  EXPECT_EQ(U32(io0, 12), 0x0B000300u);
  EXPECT_EQ(U32(io0, 16), 0x0B000300u);
  // Just this bit is tested, so other flags in the word may change freely.
  EXPECT_EQ(U32(testkit::DefaultPage("iounit1"), 4) & 0x40, 0x40u) << "IR disabled on IT firmware";

  testkit::IoUnitPage7Options o7;
  // The three values differ from each other, so a field written at a neighbour's offset is
  // noticed.
  o7.pcieWidth = 4;
  o7.temperature = 0x1234;
  o7.iocSpeed = 9;
  Bytes io7 = testkit::BuildIoUnitPage7(o7);
  EXPECT_EQ(U8(io7, 6), 4u);
  EXPECT_EQ(U16(io7, 16), 0x1234u);
  EXPECT_EQ(U8(io7, 19), 9u);

  // 192.168.1.10 is the word 0xC0A8010A, stored as 0A 01 A8 C0; the MAC is kept as given.
  Bytes eth0 = testkit::DefaultPage("eth0");
  EXPECT_EQ(Bytes(eth0.begin() + 28, eth0.begin() + 32), (Bytes{0x0A, 0x01, 0xA8, 0xC0}));
  EXPECT_EQ(U8(eth0, 20), 0x55u);
  EXPECT_EQ(U8(eth0, 25), 0x00u);
  EXPECT_EQ(Text(eth0, 124, 12), std::string("vantix-hba0\0", 12));
  Bytes eth1 = testkit::DefaultPage("eth1");
  EXPECT_EQ(U32(eth1, 12), 0x5u);
  // Read as a little-endian word, this is the same address whose bytes were checked one by one in
  // eth0.
  EXPECT_EQ(U32(eth1, 28), 0xC0A8010Au);
  EXPECT_EQ(U32(eth1, 108), 0u) << "reserved words after DNS2";
  testkit::EthPage1Options e;
  // A 40-character name is cut to the 32-byte field. The field runs from 124 to the end of the
  // 156-byte page, so a full-length name has no terminator.
  e.hostName = std::string(40, 'h');
  EXPECT_EQ(Text(testkit::BuildEthPage1(e), 124, 32), std::string(32, 'h'));
}

// The VPD block: tags, lengths and the checksum that zeroes the sum up to and including itself.
TEST(TkVpdBlock, MatchesTheResourceLayout) {
  testkit::VpdOptions o;
  o.productName = "TEST";
  o.keywords = {{"PN", "AB"}};
  // The 0x90 resource has length 9: PN, its length and AB take 5 bytes, then RV, its length 1 and
  // the checksum take 4. The bytes before the checksum sum to 0x42B, so it is 0x100 - 0x2B = 0xD5.
  // The end tag 0x78 follows and is not part of the sum.
  EXPECT_EQ(testkit::BuildVpdBlock(o),
            (Bytes{0x82, 0x04, 0x00, 0x54, 0x45, 0x53, 0x54, 0x90, 0x09, 0x00,
                   0x50, 0x4E, 0x02, 0x41, 0x42, 0x52, 0x56, 0x01, 0xD5, 0x78}));

  Bytes def = testkit::BuildVpdBlock();
  ASSERT_GT(def.size(), 4u);
  // The last byte is left out because the end tag comes after the checksum.
  EXPECT_EQ(ByteSum(def, 0, def.size() - 1), 0u);
  EXPECT_EQ(def.back(), 0x78u);
  Bytes man1 = testkit::DefaultPage("man1");
  // In man1 the block starts right after the 4-byte page header, and the byte following it must be
  // zero.
  EXPECT_EQ(Bytes(man1.begin() + 4, man1.begin() + 4 + static_cast<long>(def.size())), def);
  EXPECT_EQ(man1[4 + def.size()], 0u);
}

// A reader of the key = value text straight from the file syntax: blanks, line ends and '='
// separate tokens, ';' starts a comment line, double quotes protect blanks.
std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '=') {
      ++i;
      continue;
    }
    // A semicolon counts as a comment here, at the start of a token; inside a token it is kept as
    // text.
    if (c == ';') {
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    // Quoted and plain parts that touch are joined into one token, and an empty pair of quotes
    // still yields an empty token, which keeps keys and values paired.
    std::string tok;
    while (i < text.size() && text[i] != ' ' && text[i] != '\r' && text[i] != '\n' &&
           text[i] != '=') {
      if (text[i] == '"') {
        size_t close = text.find('"', i + 1);
        // With no closing quote the count becomes huge and substr takes the rest of the text; the
        // next line then ends the scan.
        tok += text.substr(i + 1, close - i - 1);
        i = close == std::string::npos ? text.size() : close + 1;
      } else {
        tok += text[i++];
      }
    }
    out.push_back(tok);
  }
  return out;
}

// Turns a VPD file into its block by the file's key rules (lengths as written, not computed).
Bytes VpdFromFile(const std::string& text) {
  auto t = Tokens(text);
  Bytes b;
  // Skips the two-character 0x prefix before converting.
  auto hex = [](const std::string& v) {
    return static_cast<uint32_t>(std::stoul(v.substr(2), nullptr, 16));
  };
  // Carries the last VPD_LENGTH forward to the VPD_DATA that follows it.
  uint32_t len = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const std::string& k = t[i];
    // A key at the very end gets an empty value. Branches that use the value advance i once more
    // to step over it; SR_END_TAG has none and does not.
    std::string v = i + 1 < t.size() ? t[i + 1] : "";
    if (k == "LR_ID_STRING_TAG" || k == "LR_VPD_TAG") {
      b.push_back(static_cast<uint8_t>(hex(v)));
      ++i;
    } else if (k == "LR_ID_STRING_LENGTH" || k == "LR_VPD_LENGTH") {
      // Resource lengths are two bytes, low byte first, unlike the single byte of VPD_LENGTH
      // below.
      b.push_back(static_cast<uint8_t>(hex(v)));
      b.push_back(static_cast<uint8_t>(hex(v) >> 8));
      ++i;
    } else if (k == "LR_ID_STRING" || k == "VPD_KEYWORD") {
      b.insert(b.end(), v.begin(), v.end());
      ++i;
    } else if (k == "VPD_LENGTH") {
      len = hex(v);
      b.push_back(static_cast<uint8_t>(len));
      ++i;
    } else if (k == "VPD_DATA") {
      // The word CHECKSUM stands for a computed byte, which brings the sum of everything emitted
      // so far to zero modulo 256, so it depends on the order of the lines.
      if (v == "CHECKSUM")
        b.push_back(static_cast<uint8_t>(0x100 - ByteSum(b, 0, b.size())));
      else {
        // The written length is checked against the text, since the block takes it from the file
        // as is.
        EXPECT_EQ(v.size(), len) << v;
        b.insert(b.end(), v.begin(), v.end());
      }
      ++i;
    } else if (k == "SR_END_TAG")
      b.push_back(0x78);
    else
      ADD_FAILURE() << "unexpected token " << k;
  }
  return b;
}

TEST(TkVpdFile, DescribesTheSameBlock) {
  testkit::VpdOptions o;
  // The blanks in this value make the round trip depend on the file quoting it.
  o.keywords.push_back({"MN", "a value with blanks"});
  std::string file = testkit::BuildVpdFile(o);
  EXPECT_NE(file.find("\"SAS2 8-Port HBA\""), std::string::npos);
  EXPECT_EQ(VpdFromFile(file), testkit::BuildVpdBlock(o));
  // Without the end tag both forms must drop the final 0x78 and still agree.
  o.endTag = false;
  EXPECT_EQ(VpdFromFile(testkit::BuildVpdFile(o)), testkit::BuildVpdBlock(o));
}

TEST(TkEthFile, EveryKeyWithItsValue) {
  testkit::EthFileOptions o;
  o.hostName = "lab host";
  o.ipv6 = true;
  o.ipAddress = "fe80:0:0:0:0:0:0:1";
  o.flags = 0xD;
  o.mediaState = 0x83;
  auto t = Tokens(testkit::BuildEthFile(o));
  // Keys and values alternate, so an odd count would shift every later pair.
  ASSERT_EQ(t.size() % 2, 0u);
  std::map<std::string, std::string> kv;
  // The map loses order and merges repeated keys; this list keeps both, which the order and count
  // checks at the end rely on.
  std::vector<std::string> keys;
  for (size_t i = 0; i + 1 < t.size(); i += 2) {
    kv[t[i]] = t[i + 1];
    keys.push_back(t[i]);
  }
  EXPECT_EQ(kv["EP_HOST_NAME"], "lab host");
  EXPECT_EQ(kv["EP_MAC_ADDRESS"], "00:11:22:33:44:55");
  EXPECT_EQ(kv["EP_IPV6"], "1");
  EXPECT_EQ(kv["EP_STATIC_IP_ADDRESS"], "fe80:0:0:0:0:0:0:1");
  EXPECT_EQ(kv["EP_STATIC_DNS2_ADDRESS"], "192.168.1.3");
  // Parsed as hexadecimal so that the check does not depend on prefix, case or leading zeros.
  EXPECT_EQ(std::stoul(kv["EP_FLAGS"], nullptr, 16), 0xDu);
  EXPECT_EQ(std::stoul(kv["EP_MEDIASTATE_FLAGS"], nullptr, 16), 0x83u);
  // The IPv6 switch applies to the address keys after it, so it must come first.
  auto pos = [&keys](const std::string& k) {
    // A missing key gives keys.size(), so an absent EP_IPV6 also fails the order check.
    return std::find(keys.begin(), keys.end(), k) - keys.begin();
  };
  EXPECT_LT(pos("EP_IPV6"), pos("EP_STATIC_IP_ADDRESS"));
  EXPECT_EQ(keys.size(), 10u);
}

}  // namespace
