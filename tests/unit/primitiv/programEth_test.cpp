// SPDX-License-Identifier: Apache-2.0
// The Ethernet settings file: what each key does to Ethernet page 1 (the whole page compared with
// the expected one, so a key that touches another field shows), the addresses refused for a
// missing, empty or out-of-range part, the values that do not convert, the keys without value;
// the display of page 0's media state; "-eth" with a file it cannot read; and, on an in-process
// simulated host, the pages read when no memory is left.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kivsim_testing.h"
#include "linuxpal_testing.h"
#include "manager_fixture.h"
#include "module_reset.h"
#include "operations.h"
#include "pal_capture.h"
#include "parsvpd.h"
#include "programEth_testing.h"
#include "testkit.h"

namespace {

using Page = ZPI2_CONFIG_PAGE_ETHERNET_1;

// Adds nothing to its base fixture. The tests on it call the parser and the display functions
// directly on local pages, while the tests that need a controller behind them use EthOnHost
// further down.
class EthTest : public FreshModulesTest {};

// testkit's page 1, with the 12 bytes after each IPv4 word made non-zero, so that an IPv4 address
// that changed them would show.
Page BasePage() {
  const testkit::Bytes bytes = testkit::BuildEthPage1();
  Page page;
  EXPECT_EQ(bytes.size(), sizeof(page));
  std::memcpy(&page, bytes.data(), sizeof(page));
  for (ZPI2_ETHERNET_IP_ADDR* a :
       {&page.StaticIpAddress, &page.StaticSubnetMask, &page.StaticGatewayIpAddress,
        &page.StaticDNS1IpAddress, &page.StaticDNS2IpAddress}) {
    // Each address field is handled as four 32-bit words through a local copy. Word 0 keeps
    // testkit's value, and the three fillers differ from each other, so a failed comparison also
    // tells which word was overwritten.
    U32 words[4];
    std::memcpy(words, a, sizeof(words));
    words[1] = 0x11111111;
    words[2] = 0x22222222;
    words[3] = 0x33333333;
    std::memcpy(a, words, sizeof(words));
  }
  return page;
}

// Replaces all 16 bytes of an address, which is what an IPv6 value is expected to do. w0 is the
// word at the lowest address in memory, and it holds the groups typed last.
void SetWords(ZPI2_ETHERNET_IP_ADDR* a, U32 w0, U32 w1, U32 w2, U32 w3) {
  const U32 words[4] = {w0, w1, w2, w3};
  std::memcpy(a, words, sizeof(words));
}

// Writes the first four bytes alone. The filler words that BasePage put behind them stay in the
// expected page, so a parser that cleared the rest of the field for an IPv4 value would fail the
// comparison.
void SetIpv4(ZPI2_ETHERNET_IP_ADDR* a, U32 value) {
  std::memcpy(a, &value, sizeof(value));
}

// Clears the whole field before copying, so a short name is followed by zero bytes and nothing of
// the base page's name remains. The copy is capped at 32 bytes, and a name of that length or more
// leaves no terminating zero.
void SetHostName(Page& p, const std::string& name) {
  std::memset(p.HostName, 0, sizeof(p.HostName));
  std::memcpy(p.HostName, name.data(), name.size() < 32 ? name.size() : 32);
}

// One settings file and its outcome: text is the file's content, good the expected return value,
// and shown the complete expected output, so an additional or missing message fails the row too.
// name appears in failure messages alone.
struct Case {
  const char* name;
  std::string text;
  bool good;
  std::function<void(Page&)> expect;  // the changes to the base page (none: the page is unchanged)
  std::string shown;
};

// Starts from two equal base pages: the parser changes one, the row's expect function the other.
// Return value, output and page bytes are then compared, so a row has to describe nothing but the
// differences from BasePage.
void RunCase(const Case& c) {
  // The parser takes a byte pointer and a length, so the text is copied into a writable buffer
  // without a terminating zero. For the empty file the length is 0.
  std::vector<U8> data(c.text.begin(), c.text.end());
  Page page = BasePage();
  Page want = BasePage();
  // A row with nullptr holds an empty std::function, and calling that would throw
  // std::bad_function_call.
  if (c.expect) c.expect(want);
  CapturedOutput out;
  EXPECT_EQ(ParseEthSettings(data.data(), static_cast<U32>(data.size()), &page),
            c.good ? TRUE : FALSE)
      << c.name;
  EXPECT_EQ(out.Text(), c.shown) << c.name;
  // Rows for refused files make no statement about the page, because valid keys can precede the
  // bad one, as EP_FLAGS = 3 does before the unknown EP_SNMP.
  if (c.good) {
    EXPECT_EQ(std::memcmp(&page, &want, sizeof(page)), 0) << c.name;
  }
}

// Rows for files that are accepted. Their expected output is empty throughout, so a warning
// printed for a good value would fail as well.
TEST_F(EthTest, EachKeySetsItsField) {
  const Case cases[] = {
      {"host name of 5 characters and 27 zero bytes", "EP_HOST_NAME = hba-7", true,
       [](Page& p) { SetHostName(p, "hba-7"); }, ""},
      {"host name of 40 characters keeps 32", "EP_HOST_NAME = " + std::string(40, 'n'), true,
       [](Page& p) { std::memset(p.HostName, 'n', 32); }, ""},
      {"quoted host name", "EP_HOST_NAME = \"rack 4; slot=2\"", true,
       [](Page& p) { SetHostName(p, "rack 4; slot=2"); }, ""},
      {"MAC address stored last group first", "EP_MAC_ADDRESS = 00:11:22:33:44:55", true,
       [](Page& p) {
         // The field is filled in reverse: of 00:11:22:33:44:55 the last group, 0x55, goes to byte
         // 0 and the first, 0x00, to byte 5.
         const U8 mac[6] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00};
         std::memcpy(p.MacAddress, mac, 6);
       },
       ""},
      {"MAC groups with prefixes and capitals", "EP_MAC_ADDRESS = 0xA:b:0XC:D:e:F", true,
       [](Page& p) {
         // Each group may carry its own 0x or 0X prefix and may have a single digit: the leading
         // 0xA ends up as 0x0A in byte 5, the closing F as 0x0F in byte 0.
         const U8 mac[6] = {0x0F, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A};
         std::memcpy(p.MacAddress, mac, 6);
       },
       ""},
      {"IPv4 parts into one word, the rest of the field kept",
       "EP_STATIC_IP_ADDRESS = 192.168.1.10", true,
       [](Page& p) { SetIpv4(&p.StaticIpAddress, 0xC0A8010A); }, ""},
      {"every IPv4 key has its field",
       "EP_STATIC_SUBNET_MASK=255.255.255.0 EP_STATIC_GATEWAY_ADDRESS=10.0.0.1 "
       "EP_STATIC_DNS1_ADDRESS=10.0.0.2 EP_STATIC_DNS2_ADDRESS=10.0.0.3",
       true,
       [](Page& p) {
         SetIpv4(&p.StaticSubnetMask, 0xFFFFFF00);
         SetIpv4(&p.StaticGatewayIpAddress, 0x0A000001);
         SetIpv4(&p.StaticDNS1IpAddress, 0x0A000002);
         SetIpv4(&p.StaticDNS2IpAddress, 0x0A000003);
       },
       ""},
      {"the last IPv4 part ends at a blank", "EP_STATIC_IP_ADDRESS = \"1.2.3.4 five\"", true,
       [](Page& p) { SetIpv4(&p.StaticIpAddress, 0x01020304); }, ""},
      {"EP_IPV6 = 1 makes the addresses after it IPv6",
       "EP_STATIC_IP_ADDRESS = 10.1.1.1\nEP_IPV6 = 1\nEP_STATIC_GATEWAY_ADDRESS = "
       "fe80:0:0:0:0:0:0:1\n"
       "EP_STATIC_DNS1_ADDRESS = 2001:db8:85a3:8d3:1319:8a2e:370:7348\nEP_IPV6 = "
       "0\nEP_STATIC_DNS2_ADDRESS = 9.9.9.9",
       true,
       [](Page& p) {
         SetIpv4(&p.StaticIpAddress, 0x0A010101);
         SetWords(&p.StaticGatewayIpAddress, 0x00000001, 0, 0, 0xFE800000);
         // Pairs of groups form the words, the last pair first: 370:7348 becomes 0x03707348 in
         // word 0, with the short group padded on the left, and 2001:db8 becomes 0x20010DB8 in
         // word 3.
         SetWords(&p.StaticDNS1IpAddress, 0x03707348, 0x13198A2E, 0x85A308D3, 0x20010DB8);
         SetIpv4(&p.StaticDNS2IpAddress, 0x09090909);
       },
       ""},
      {"EP_IPV6 takes the low byte of a decimal number",
       "EP_IPV6 = 257 EP_STATIC_IP_ADDRESS = 0:0:0:0:0:0:0:1 EP_IPV6 = yes EP_STATIC_SUBNET_MASK = "
       "1.2.3.4",
       true,
       [](Page& p) {
         // 257 is 0x101, whose low byte is 1, so the next address is read as IPv6. The text yes
         // counts as 0 and switches back, which is why the subnet mask is an IPv4 word.
         SetWords(&p.StaticIpAddress, 1, 0, 0, 0);
         SetIpv4(&p.StaticSubnetMask, 0x01020304);
       },
       ""},
      {"flags and media state", "EP_FLAGS = 0x0000000D\nEP_MEDIASTATE_FLAGS = 0x183", true,
       [](Page& p) {
         p.Flags = 0xD;
         // The media state is one byte wide, so 0x183 is accepted and loses its upper part: 0x83
         // remains.
         p.MediaState = 0x83;
       },
       ""},
      {"flags without prefix", "EP_FLAGS = 1F", true, [](Page& p) { p.Flags = 0x1F; }, ""},
      {"the last value of a key wins",
       "EP_FLAGS = 1 EP_HOST_NAME = a EP_FLAGS = 2 EP_HOST_NAME = b", true,
       [](Page& p) {
         p.Flags = 2;
         SetHostName(p, "b");
       },
       ""},
      {"a key without value ends the parse", "EP_FLAGS = 3 EP_HOST_NAME", true,
       [](Page& p) { p.Flags = 3; }, ""},
      {"an address key without value", "EP_MAC_ADDRESS", true, nullptr, ""},
      {"empty file", "", true, nullptr, ""},
      {"comments only", "; EP_FLAGS = 7\n", true, nullptr, ""},
  };
  for (const Case& c : cases) RunCase(c);
}

// Rows for refused files, each with its exact messages. A value of the wrong shape or range is
// reported with the whole address, whereas a part that does not convert is reported alone:
// 00:11:22:33:44:100 appears in full, but of 00:11:22:33:4g:55 just 4g.
TEST_F(EthTest, BadValuesRefuseTheFile) {
  // In these three templates % marks the place of the refused address; line() below fills it in.
  const std::string mac =
      "\t\tERROR: Invalid MAC address %: expected six hexadecimal groups 00-ff separated by "
      "colons.\n";
  const std::string v4 =
      "\t\tERROR: Invalid IPv4 address %: expected four decimal parts 0-255 separated by dots.\n";
  const std::string v6 =
      "\t\tERROR: Invalid IPv6 address %: expected eight hexadecimal groups 0-ffff separated by "
      "colons.\n";
  // format is taken by value, so the replacement changes a copy and the template can serve many
  // rows.
  auto line = [](std::string format, const std::string& value) {
    return format.replace(format.find('%'), 1, value);
  };
  // The last part of an address takes whatever is left of the value. A seventh MAC group is
  // therefore reported as 55:66 and a fifth IPv4 part as 4.5, not as a wrong number of parts.
  auto number = [](const std::string& value) {
    return "\tERROR: String " + value + " is not a valid number\n";
  };
  // A bad value does not stop the parse: the messages of later keys follow in file order. An
  // unknown key does stop it, and some rows put text that would cause a second message behind the
  // key, such as an EP_FLAGS without value or a 60-character token, to show that it is not
  // reached.
  const Case cases[] = {
      {"MAC of five groups", "EP_MAC_ADDRESS = 00:11:22:33:44", false, nullptr,
       line(mac, "00:11:22:33:44")},
      {"MAC with an empty group", "EP_MAC_ADDRESS = 00::22:33:44:55", false, nullptr,
       line(mac, "00::22:33:44:55")},
      {"MAC ending in a colon", "EP_MAC_ADDRESS = 00:11:22:33:44:", false, nullptr,
       line(mac, "00:11:22:33:44:")},
      {"MAC group above 0xff", "EP_MAC_ADDRESS = 00:11:22:33:44:100", false, nullptr,
       line(mac, "00:11:22:33:44:100")},
      {"MAC of seven groups", "EP_MAC_ADDRESS = 00:11:22:33:44:55:66", false, nullptr,
       number("55:66")},
      {"MAC group not hexadecimal", "EP_MAC_ADDRESS = 00:11:22:33:4g:55", false, nullptr,
       number("4g")},
      {"IPv4 of three parts", "EP_STATIC_IP_ADDRESS = 10.0.1", false, nullptr, line(v4, "10.0.1")},
      {"IPv4 with an empty part", "EP_STATIC_IP_ADDRESS = 10..0.1", false, nullptr,
       line(v4, "10..0.1")},
      {"IPv4 part above 255", "EP_STATIC_DNS2_ADDRESS = 10.0.256.1", false, nullptr,
       line(v4, "10.0.256.1")},
      {"IPv4 part far above 255", "EP_STATIC_DNS2_ADDRESS = 10.0.0.99999999999", false, nullptr,
       line(v4, "10.0.0.99999999999")},
      {"IPv4 of five parts", "EP_STATIC_IP_ADDRESS = 1.2.3.4.5", false, nullptr, number("4.5")},
      {"IPv4 part not decimal", "EP_STATIC_IP_ADDRESS = 1.2.3.0x4", false, nullptr, number("0x4")},
      {"IPv4 part with a sign", "EP_STATIC_IP_ADDRESS = 1.-2.3.4", false, nullptr, number("-2")},
      {"IPv6 shortened", "EP_IPV6 = 1 EP_STATIC_IP_ADDRESS = fe80::1", false, nullptr,
       line(v6, "fe80::1")},
      {"IPv6 of seven groups", "EP_IPV6 = 1 EP_STATIC_IP_ADDRESS = 1:2:3:4:5:6:7", false, nullptr,
       line(v6, "1:2:3:4:5:6:7")},
      {"IPv6 group above 0xffff", "EP_IPV6 = 1 EP_STATIC_IP_ADDRESS = 1:2:3:4:5:6:7:10000", false,
       nullptr, line(v6, "1:2:3:4:5:6:7:10000")},
      {"IPv4 address where IPv6 is asked for", "EP_IPV6 = 1 EP_STATIC_IP_ADDRESS = 10.0.0.1", false,
       nullptr, line(v6, "10.0.0.1")},
      {"flags not hexadecimal", "EP_FLAGS = 0xD0G", false, nullptr, number("0xD0G")},
      {"flags of nine digits", "EP_FLAGS = 0x100000000", false, nullptr, number("0x100000000")},
      {"media state not hexadecimal", "EP_MEDIASTATE_FLAGS = full", false, nullptr, number("full")},
      {"flags without value", "EP_HOST_NAME = x\nEP_FLAGS\n", false, nullptr,
       "\t\tERROR: Unable to get flags value.\n"},
      {"media state without value", "EP_MEDIASTATE_FLAGS", false, nullptr,
       "\t\tERROR: Unable to get media state flag value.\n"},
      {"keys after a bad value are still read", "EP_MAC_ADDRESS = 1:2 EP_FLAGS = zz EP_FLAGS",
       false, nullptr, line(mac, "1:2") + number("zz") + "\t\tERROR: Unable to get flags value.\n"},
      // A key the parse does not know refuses the file at once: what follows it is not read.
      {"an unknown first key", "MAC_ADDRESS = 00:11:22:33:44:55\nHOSTNAME = rack12-hba0\n", false,
       nullptr, "\t\tERROR: Unknown key \"MAC_ADDRESS\" on line 1 of the Ethernet file.\n"},
      {"an unknown key after valid ones", "EP_FLAGS = 3\n\n; the community\nEP_SNMP = x\nEP_FLAGS",
       false, nullptr, "\t\tERROR: Unknown key \"EP_SNMP\" on line 4 of the Ethernet file.\n"},
      {"keys are case-sensitive", "ep_flags = 1", false, nullptr,
       "\t\tERROR: Unknown key \"ep_flags\" on line 1 of the Ethernet file.\n"},
      {"a quoted key counts on the line where it starts",
       "EP_FLAGS = 1\r\n\"EP_\nFLAGS\" = 2\n" + std::string(60, 'x'), false, nullptr,
       "\t\tERROR: Unknown key \"EP_\nFLAGS\" on line 2 of the Ethernet file.\n"},
      {"a token the tokenizer refuses", "EP_HOST_NAME = " + std::string(50, 'h'), false, nullptr,
       "\t\tERROR: Line 1 of the file holds a token longer than 49 characters.\n"},
      {"a refused token where a value is missing", "EP_FLAGS \"0x1", false, nullptr,
       "\t\tERROR: Line 1 of the file opens a quote that is never closed.\n"},
  };
  for (const Case& c : cases) RunCase(c);
}

// A refused address leaves its field alone even when its first parts were good.
TEST_F(EthTest, RefusedAddressLeavesItsFieldAlone) {
  // Pairs a bad value with a direct call of one address parser, bypassing ParseEthSettings. In
  // each value the earlier parts are good and the last one is bad, so a parser that stored parts
  // as it went would be caught.
  struct Parser {
    const char* value;
    std::function<BOOLEAN(Page&)> parse;
  };
  const Parser parsers[] = {
      {"00:11:22:33:44:zz", [](Page& p) { return ParseMacAddress(p.MacAddress); }},
      {"1.2.3.999", [](Page& p) { return ParseIpAddress(&p.StaticIpAddress, 0); }},
      {"1:2:3:4:5:6:7:x", [](Page& p) { return ParseIpAddress(&p.StaticIpAddress, 1); }},
  };
  for (const Parser& parser : parsers) {
    CapturedOutput out;
    // The address parsers read their text from the global ethString instead of an argument. It is
    // cleared first so that no tail of the previous row's value remains.
    std::memset(ethString, 0, sizeof(ethString));
    std::strcpy(ethString, parser.value);
    Page page = BasePage();
    const Page before = page;
    EXPECT_FALSE(parser.parse(page)) << parser.value;
    EXPECT_EQ(std::memcmp(&page, &before, sizeof(page)), 0) << parser.value;
    EXPECT_STREQ(ethString, parser.value) << "the parts are cut from a copy";
  }
}

// Bit 0x80 selects full duplex and the remaining bits the speed: 1, 2 and 3 stand for 10 Mb/s, 100
// Mb/s and 1 Gb/s, while 0, 4 and 0x7F show Not Connected. 0x7F also shows that the low seven bits
// do not affect the duplex.
TEST_F(EthTest, MediaStateShowsDuplexAndSpeed) {
  const struct {
    U8 mediaState;
    const char* line;
  } cases[] = {
      {0x80, "Full Duplex, Not Connected"},         {0x81, "Full Duplex, Connected at 10 Mb/s"},
      {0x02, "Half Duplex, Connected at 100 Mb/s"}, {0x83, "Full Duplex, Connected at 1 Gb/s"},
      {0x04, "Half Duplex, Not Connected"},         {0x7F, "Half Duplex, Not Connected"},
  };
  const testkit::Bytes bytes = testkit::BuildEthPage0();
  for (const auto& c : cases) {
    ZPI2_CONFIG_PAGE_ETHERNET_0 page;
    std::memcpy(&page, bytes.data(), sizeof(page));
    page.MediaState = c.mediaState;
    CapturedOutput out;
    ShowEthPage0(page);
    // One line is looked for within the whole display. The newline belongs to the search text, so
    // additional words after the speed would fail.
    EXPECT_NE(
        out.Text().find("\tMedia State                        : " + std::string(c.line) + "\n"),
        std::string::npos)
        << out.Text();
  }
}

TEST_F(EthTest, ProgramWithoutItsFileFailsAfterTheTitleAlone) {
  CapturedOutput out;
  // Both results start non-zero, so the checks for 0 below prove that the call clears them even
  // when it fails early.
  U16 status = 0x22;
  U32 logInfo = 7;
  EXPECT_FALSE(ProgramETHPage(0x01000001, &status, &logInfo));
  EXPECT_EQ(out.Text(), "\tExecuting Operation: Program Ethernet Interface\n\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
}

class EthOnHost : public ManagerOnHost {
 protected:
  EthOnHost() : ManagerOnHost("single") {}
};

TEST_F(EthOnHost, NoMemoryForAPageFailsItsRead) {
  const U32 handle = adapterList->adapterHandle;
  U16 status = 0;
  U32 logInfo = 0;
  U8* page = nullptr;
  // A read with memory available comes first: it shows that the page can be read on this host, so
  // the failures below are due to the refused allocation. The buffer belongs to the caller and is
  // released with MemFree.
  ASSERT_TRUE(ReadEthernetPage1(handle, &page, &status, &logInfo));
  MemFree(page);
  const std::string noMemory = "\t\tERROR: Unable to allocate memory to page structure.\n";

  // The argument is the number of allocations that still succeed, so 0 makes the very next one
  // fail. One failure is armed per call, hence the second arming before the parse.
  PalFailOneMemAlloc(0);
  EXPECT_FALSE(ShowEth(handle, &status, &logInfo));
  EXPECT_EQ(Output(), noMemory);

  // The setting is valid, so the refusal has to come from reading the page and not from the text.
  std::vector<U8> text = {'E', 'P', '_', 'F', 'L', 'A', 'G', 'S', '=', '1'};
  // Drops the requests traced so far, so the loop at the end sees those of parseAndProgramEth
  // alone.
  kivsim::testing::ClearTrace();
  PalFailOneMemAlloc(0);
  EXPECT_FALSE(
      parseAndProgramEth(handle, text.data(), static_cast<U32>(text.size()), &status, &logInfo));
  // The output accumulates over the test: the first noMemory is from ShowEth, the second and the
  // line after it from this call.
  EXPECT_EQ(Output(), noMemory + noMemory + "\t\tERROR: Unable to read page 1.\n");
  // Without page 1 there is nothing to merge the settings into, so the operation must end before
  // it sends a page to the controller or resets it.
  for (const std::string& line : kivsim::testing::Trace()) {
    EXPECT_EQ(line.find("\"0xC00C4C18\""), std::string::npos) << "no reset: " << line;
    EXPECT_EQ(line.find("\"data_out\""), std::string::npos) << "no page write: " << line;
  }
}

}  // namespace
