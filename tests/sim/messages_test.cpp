// SPDX-License-Identifier: Apache-2.0
// Message-level tests of the controller model: request bytes in, reply bytes, data-in bytes and
// adapter state out, one table row per function, action, image type and fault rule.
#include <functional>

#include <gtest/gtest.h>

#include "kivsim_model.h"
#include "kivsim_presets.h"
#include "sim_records.h"

namespace {

using namespace simtest;
using kivsim::Adapter;
using kivsim::Exchange;

// Looks up one stored copy of a page, the current one unless told otherwise, and returns it by
// value. An absent copy comes back as empty Bytes, so a comparison sees an ordinary unequal value
// and no empty optional is dereferenced. The kind index is used unchecked, so the name has to be
// one the catalogue knows.
Bytes Page(const Adapter& a, const char* name, int copy = kivsim::kCopyCurrent) {
  const auto& p = a.pages[kivsim::FindPageKind(name)][copy];
  return p ? *p : Bytes{};
}
// An erased region is a null pointer, and it reads here as empty Bytes so that checks can compare
// contents without testing for null first.
Bytes RegionBytes(const Adapter& a, int region) {
  return a.regions[region] ? a.regions[region]->bytes() : Bytes{};
}
// Replaces one copy and leaves the page's other copies alone. Passing std::nullopt removes the
// copy, which is how the tables set up a page without NVRAM or default contents.
void SetPage(Adapter& a, const char* name, int copy, std::optional<Bytes> bytes) {
  a.pages[kivsim::FindPageKind(name)][copy] = std::move(bytes);
}

// Byte i is seed + 13 * i modulo 256, so Pattern(n, 4) starts 4, 17, 30. Since 13 is odd, 256
// successive bytes all differ, and two different seeds differ at every position. Data that lands
// at a wrong offset or comes from the wrong buffer therefore shows up, except for a shift by a
// multiple of 256.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
  return b;
}

// One table row. The members are filled by position, so their order is part of each table's
// layout. setup, dataOut and check may be null, but message is called unconditionally and must be
// set.
struct Case {
  const char* name;
  // Runs before the "before" snapshot is taken, so its edits count as the starting state and not
  // as an effect of the message.
  std::function<void(Adapter&)> setup;
  // Built from the adapter after setup, which lets a row derive a request from live state, such as
  // an offset 16 bytes before the end of a region.
  std::function<Bytes(const Adapter&)> message;
  std::function<Bytes(const Adapter&)> dataOut;
  // Size of the buffer offered for data-in, not the number of bytes expected back. Rows make it
  // too short or too long on purpose.
  size_t dataIn;
  uint16_t status;  // IOCStatus of the reply (with bit 15 when the rule gives log information)
  // Runs after the common reply checks, with the adapter as it was just before the message and as
  // it is afterwards.
  std::function<void(const Adapter& before, const Adapter& after, const Exchange&, const Bytes& in)>
      check;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failure would show the raw bytes of the struct in place of the row's name.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The adapter is built once, on the first call, and each test gets its own copy to change, so no
// row sees the edits of another.
Adapter Fresh() {
  static const Adapter proto = kivsim::MakeAdapter(kivsim::DefaultIdentity(0));
  return proto;
}

// Needs no state of its own: the parameter carries everything, and each table below is
// instantiated as a separate suite over the same test body.
class Messages : public ::testing::TestWithParam<Case> {};

// Drives one row: setup, snapshot, request, then the checks that hold for success and refusal
// alike, and last the row's own check.
TEST_P(Messages, ReplyAndState) {
  const Case& c = GetParam();
  Adapter a = Fresh();
  if (c.setup) c.setup(a);
  // The snapshot has to come after setup and before ProcessMessage, which changes the adapter in
  // place.
  const Adapter before = a;
  Bytes msg = c.message(a);
  Bytes out = c.dataOut ? c.dataOut(a) : Bytes{};
  // The fill value makes untouched bytes visible: a check can prove that a refused read wrote
  // nothing, or that a short page left the rest of the buffer alone.
  Bytes in(c.dataIn, 0xEE);
  Exchange ex = kivsim::ProcessMessage(a, msg, out, in);
  // Fatal on purpose, since the lines below and many row checks index into the first 20 bytes of
  // the reply.
  ASSERT_GE(ex.reply.size(), 20u);
  EXPECT_EQ(Get16(ex.reply, 14), c.status);
  EXPECT_EQ(ex.reply[3], msg[3]) << "function echo";
  // Byte 2 counts 32-bit words: a 20-byte reply must say 5 and the 64-byte facts reply 16.
  EXPECT_EQ(ex.reply[2] * 4u, ex.reply.size()) << "MsgLength in words";
  if (c.check) c.check(before, a, ex, in);
}

// Makes the test read as Basics/Messages.ReplyAndState/IocFacts instead of ending in an index.
// GoogleTest requires these names to be unique within a suite and free of spaces and punctuation.
std::string Name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// Wraps fixed request bytes for rows that do not depend on the adapter. The bytes are captured by
// value because the table outlives the expression that built them.
auto Msg(Bytes m) {
  return [m](const Adapter&) { return m; };
}

// ---- IOC facts, port facts, other functions -----------------------------------------------------

const Case kBasics[] = {
    {"IocFacts", nullptr, Msg(Facts()), nullptr, 0, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange& ex, const Bytes&) {
       // Stops here on a shorter reply, as the fields below reach up to byte 35.
       ASSERT_EQ(ex.reply.size(), 64u);
       EXPECT_EQ(Get16(ex.reply, 0), 0x0200u);  // MsgVersion
       EXPECT_EQ(ex.reply[22], 1);              // NumberOfPorts
       EXPECT_EQ(Get16(ex.reply, 26), b.productId);
       EXPECT_EQ(Get32(ex.reply, 32), b.fwVersion);
       EXPECT_EQ(Get32(ex.reply, 28), b.iocCapabilities);
       // Asking for facts is a pure read, so nothing may be flagged as changed.
       EXPECT_FALSE(ex.changed);
     }},
    {"IocFactsFollowSetFields",
     [](Adapter& a) { a.msgVersion = 0x0105, a.whoInit = 2, a.iocExceptions = 0x40; }, Msg(Facts()),
     nullptr, 0, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       // The three values are set to something other than the defaults in setup, so a reply with
       // hard-coded fields would fail here.
       EXPECT_EQ(Get16(ex.reply, 0), 0x0105u);
       EXPECT_EQ(ex.reply[21], 2);
       EXPECT_EQ(Get16(ex.reply, 12), 0x40u);
     }},
    {"PortFacts", nullptr, Msg(PortFactsMsg(0)), nullptr, 0, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       ASSERT_EQ(ex.reply.size(), 28u);
       EXPECT_EQ(ex.reply[21], 0x30);  // SAS port
     }},
    {"PortFactsBeyondPorts", nullptr, Msg(PortFactsMsg(1)), nullptr, 0, 0x0007,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       // Even a refused request reports the port it was asked about.
       EXPECT_EQ(ex.reply[6], 1);
     }},
    {"SasIoUnitClearPersistent", nullptr, Msg(SasIoUnitControl(0x02)), nullptr, 0, 0x0000, nullptr},
    {"SasIoUnitOtherOperation", nullptr, Msg(SasIoUnitControl(0x05)), nullptr, 0, 0x0007, nullptr},
    {"UnknownFunction", nullptr, Msg(Bytes{0, 0, 0, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr, 0,
     0x0001,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       // An unknown function gets the bare 20-byte reply with no function-specific fields after
       // it.
       EXPECT_EQ(ex.reply.size(), 20u);
     }},
    {"ShortConfigRequest", nullptr, Msg(Bytes{0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0}), nullptr, 0,
     0x0007, nullptr},
    {"FlagsAndVirtualIdsEchoed", nullptr, Msg([] {
       // The lambda is called on the spot, so the edited bytes are built once with the table and
       // handed to Msg as a finished message.
       Bytes m = Facts();
       m[7] = 0x5A, m[8] = 3, m[9] = 4;
       return m;
     }()),
     nullptr, 0, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       EXPECT_EQ(ex.reply[7], 0x5A);
       EXPECT_EQ(ex.reply[8], 3);
       EXPECT_EQ(ex.reply[9], 4);
     }},
};
INSTANTIATE_TEST_SUITE_P(Basics, Messages, ::testing::ValuesIn(kBasics), Name);

// ---- Configuration pages ------------------------------------------------------------------------

Bytes Edited(const Adapter& a, const char* name, size_t at, uint8_t v) {
  // Starts from the current copy even when the caller stores the result as the NVRAM or default
  // copy.
  Bytes p = Page(a, name);
  // at() throws for an absent page or an offset past its end, so a row cannot quietly run without
  // its edit.
  p.at(at) = v;
  return p;
}

// For refused writes: compares one copy of the page before and after the message. The name is kept
// as a pointer, which is fine for the string literals used here.
auto Unchanged(const char* name, int copy) {
  return [name, copy](const Adapter& b, const Adapter& a, const Exchange&, const Bytes&) {
    EXPECT_EQ(Page(a, name, copy), Page(b, name, copy));
  };
}

// The first ConfigMsg argument is the action: 0 header, 1 and 2 read and write current, 3 restore
// defaults, 4 and 6 write and read NVRAM, 5 read default. In the expected results, 0x0020 means
// the page does not take the action, 0x0022 that the page, copy or address does not exist, 0x0023
// that length or header do not fit, and 0x0024 that there is no default to restore.
const Case kConfig[] = {
    {"HeaderOfStandardPage", nullptr, Msg(ConfigMsg(0x00, 0x09, 5)), nullptr, 0, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       EXPECT_EQ(ex.reply[20], 0x03);     // version
       // The length is in words: 144 bytes give 36.
       EXPECT_EQ(ex.reply[21], 144 / 4);  // 8 phys
       EXPECT_EQ(ex.reply[22], 5);
       // The high nibble holds the attributes and the low nibble the page type, so this byte is
       // 0x29.
       EXPECT_EQ(ex.reply[23], 0x20 | 0x09);  // persistent manufacturing page
     }},
    {"HeaderOfExtendedPage", nullptr, Msg(ConfigMsg(0x00, 0x0F, 0, 0x10)), nullptr, 0, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange& ex, const Bytes&) {
       // Extended pages report their length as a 16-bit word count at offset 4, apart from the
       // one-byte length at offset 21 that standard pages use.
       EXPECT_EQ(Get16(ex.reply, 4) * 4u, Page(b, "sasiounit0").size());
       EXPECT_EQ(ex.reply[6], 0x10);
       // Type 0x0F only says "extended"; the real page type is the 0x10 checked at byte 6.
       EXPECT_EQ(ex.reply[23] & 0x0F, 0x0F);
       EXPECT_EQ(ex.reply[20], 0x05);
     }},
    {"ReadCurrent",
     [](Adapter& a) { SetPage(a, "man0", kivsim::kCopyCurrent, Edited(a, "man0", 10, 'C')); },
     Msg(ConfigMsg(0x01, 0x09, 0)), nullptr, 76, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange& ex, const Bytes& in) {
       // Setup changed byte 10 in this copy alone, so a read served from the NVRAM or default copy
       // would not match.
       EXPECT_EQ(in, Page(b, "man0", kivsim::kCopyCurrent));
       EXPECT_EQ(ex.dataInWritten, 76u);
     }},
    {"ReadNvram",
     [](Adapter& a) { SetPage(a, "man0", kivsim::kCopyNvram, Edited(a, "man0", 10, 'N')); },
     Msg(ConfigMsg(0x06, 0x09, 0)), nullptr, 76, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange&, const Bytes& in) {
       EXPECT_EQ(in, Page(b, "man0", kivsim::kCopyNvram));
     }},
    {"ReadDefault",
     [](Adapter& a) { SetPage(a, "eth1", kivsim::kCopyDefault, Edited(a, "eth1", 20, 0x77)); },
     Msg(ConfigMsg(0x05, 0x0F, 1, 0x19)), nullptr, 200, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange&, const Bytes& in) {
       Bytes want = Page(b, "eth1", kivsim::kCopyDefault);
       // The buffer is 200 bytes, longer than the page, so the comparison covers the page's length
       // and the next line looks at the first byte behind it.
       EXPECT_TRUE(std::equal(want.begin(), want.end(), in.begin()));
       EXPECT_EQ(in[want.size()], 0xEE) << "nothing written past the page";
     }},
    {"ReadNvramOfReadOnlyPage", nullptr, Msg(ConfigMsg(0x06, 0x00, 0)), nullptr, 20, 0x0020,
     nullptr},
    {"ReadIntoShortBuffer", nullptr, Msg(ConfigMsg(0x01, 0x09, 0)), nullptr, 72, 0x0023,
     [](const Adapter&, const Adapter&, const Exchange&, const Bytes& in) {
       // With 72 bytes offered for a 76-byte page the read is refused whole; no truncated page may
       // appear in the buffer.
       EXPECT_EQ(in, Bytes(72, 0xEE));
     }},
    {"AbsentPage", [](Adapter& a) { a.pages[kivsim::FindPageKind("man2")] = {}; },
     Msg(ConfigMsg(0x00, 0x09, 2)), nullptr, 0, 0x0022, nullptr},
    {"AbsentCopy", [](Adapter& a) { SetPage(a, "bios3", kivsim::kCopyNvram, std::nullopt); },
     Msg(ConfigMsg(0x06, 0x02, 3)), nullptr, 32, 0x0022, nullptr},
    {"PageOutsideCatalogue", nullptr, Msg(ConfigMsg(0x00, 0x01, 0)), nullptr, 0, 0x0022, nullptr},
    {"NonZeroPageAddress", nullptr, Msg([] {
       Bytes m = ConfigMsg(0x00, 0x09, 0);
       // The request is otherwise the valid header query of page 0, so the address alone causes
       // the refusal.
       Put32(m, 24, 1);
       return m;
     }()),
     nullptr, 0, 0x0022, nullptr},
    {"WriteCurrent", nullptr, Msg(ConfigMsg(0x02, 0x02, 3)),
     [](const Adapter& a) { return Edited(a, "bios3", 8, 0x42); }, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       EXPECT_EQ(Page(a, "bios3")[8], 0x42);
       // Writing the current copy is temporary: the NVRAM copy must stay as it was.
       EXPECT_EQ(Page(a, "bios3", kivsim::kCopyNvram), Page(b, "bios3", kivsim::kCopyNvram));
       EXPECT_TRUE(ex.changed);
     }},
    {"WriteNvram", nullptr, Msg(ConfigMsg(0x04, 0x09, 5)),
     [](const Adapter& a) { return Edited(a, "man5", 16, 0x99); }, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       EXPECT_EQ(Page(a, "man5", kivsim::kCopyNvram)[16], 0x99);
       EXPECT_EQ(Page(a, "man5"), Page(b, "man5")) << "current copy waits for a reset";
       EXPECT_TRUE(ex.changed);
     }},
    {"WriteKeepsControllerAttributes", nullptr, Msg(ConfigMsg(0x04, 0x09, 0)),
     [](const Adapter& a) { return Edited(a, "man0", 3, 0x09); }, 0, 0x0000,
     [](const Adapter&, const Adapter& a, const Exchange&, const Bytes&) {
       // The caller sent 0x09 in the attribute byte, and the stored page still has 0x29: the type
       // nibble matched and the controller kept its own 0x20.
       EXPECT_EQ(Page(a, "man0", kivsim::kCopyNvram)[3], 0x29);
     }},
    {"WriteWithOtherPageHeader", nullptr, Msg(ConfigMsg(0x04, 0x09, 0)),
     [](const Adapter& a) { return Edited(a, "man0", 2, 1); }, 0, 0x0023,
     Unchanged("man0", kivsim::kCopyNvram)},
    {"WriteWithOtherLength", nullptr, Msg(ConfigMsg(0x04, 0x0F, 1, 0x19)),
     [](const Adapter& a) { return Edited(a, "eth1", 4, 38); }, 0, 0x0023,
     Unchanged("eth1", kivsim::kCopyNvram)},
    {"WriteShortData", nullptr, Msg(ConfigMsg(0x04, 0x09, 0)),
     [](const Adapter& a) {
       Bytes p = Page(a, "man0");
       // 40 bytes of a 76-byte page: the header is intact, so it is the data length that gets the
       // write refused.
       p.resize(40);
       return p;
     },
     0, 0x0023, Unchanged("man0", kivsim::kCopyNvram)},
    {"WriteReadOnlyPage", nullptr, Msg(ConfigMsg(0x02, 0x00, 0)),
     [](const Adapter& a) { return Page(a, "iounit0"); }, 0, 0x0020, nullptr},
    {"WriteNvramOfChangeableOnlyPage", nullptr, Msg(ConfigMsg(0x04, 0x0F, 1, 0x10)),
     [](const Adapter& a) { return Page(a, "sasiounit1"); }, 0, 0x0020, nullptr},
    {"RestoreDefaults",
     [](Adapter& a) {
       // The two copies get different values, 1 and 2, so the check can tell that both were
       // restored and that neither was merely copied from the other.
       SetPage(a, "bios3", kivsim::kCopyCurrent, Edited(a, "bios3", 9, 1));
       SetPage(a, "bios3", kivsim::kCopyNvram, Edited(a, "bios3", 9, 2));
     },
     Msg(ConfigMsg(0x03, 0x02, 3)), [](const Adapter& a) { return Page(a, "bios3"); }, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       // Taken from the earlier snapshot, so a restore that damaged the default copy could not
       // hide it by matching the damaged bytes.
       Bytes def = Page(b, "bios3", kivsim::kCopyDefault);
       EXPECT_EQ(Page(a, "bios3"), def);
       EXPECT_EQ(Page(a, "bios3", kivsim::kCopyNvram), def);
       EXPECT_TRUE(ex.changed);
     }},
    {"RestoreWithoutDefaults",
     [](Adapter& a) { SetPage(a, "bios3", kivsim::kCopyDefault, std::nullopt); },
     Msg(ConfigMsg(0x03, 0x02, 3)), nullptr, 0, 0x0024, nullptr},
    {"GetChangeableNotTaken", nullptr, Msg(ConfigMsg(0x07, 0x02, 3)), nullptr, 32, 0x0020, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Config, Messages, ::testing::ValuesIn(kConfig), Name);

// ---- Firmware download and upload ---------------------------------------------------------------

auto Download(uint8_t type, Bytes data, uint32_t offset = 0, bool last = true) {
  // Returns the request builder and the data builder as a pair. A row calls Download twice and
  // takes .first for the message and .second for the data, so both calls need the same arguments;
  // otherwise the size field would disagree with the data.
  return std::pair{[=](const Adapter&) {
                     return TransferMsg(0x09, type, offset, static_cast<uint32_t>(data.size()),
                                        last);
                   },
                   [=](const Adapter&) { return data; }};
}

// Must stay above the tables that use it: they copy it during static initialisation, which runs in
// order of definition within a file.
const Bytes kImage = Pattern(0x30000, 1);

// Function 0x09 downloads and 0x12 uploads. The image type picks the region: 0x01 firmware, 0x02
// boot services, 0x0A the complete flash, and for uploads also 0x00 running firmware, 0x05 backup
// and 0x06 the MPB region. Type 0x06 is refused as a download.
const Case kTransfer[] = {
    {"DownloadFirmwareFillsBackup", nullptr, Download(0x01, kImage).first,
     Download(0x01, kImage).second, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       // One firmware download fills two regions, the firmware slot and its backup.
       EXPECT_EQ(RegionBytes(a, kivsim::kRegFirmware), kImage);
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBackup), kImage);
       EXPECT_EQ(RegionBytes(a, kivsim::kRegRunning), RegionBytes(b, kivsim::kRegRunning))
           << "runs after a reset";
       EXPECT_TRUE(ex.changed);
       EXPECT_EQ(ex.reply[0], 0x01);
     }},
    {"DownloadBootServices", nullptr, Download(0x02, kImage).first, Download(0x02, kImage).second,
     0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange&, const Bytes&) {
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBoot), kImage);
       EXPECT_EQ(RegionBytes(a, kivsim::kRegFirmware), RegionBytes(b, kivsim::kRegFirmware));
     }},
    {"DownloadCompleteFlash", nullptr,
     [](const Adapter&) { return TransferMsg(0x09, 0x0A, 0, kivsim::kFlashSize, true); },
     [](const Adapter& a) {
       // Builds a valid whole-flash image from a changed copy of the adapter: a new boot region,
       // no MPB region, everything else as it was. The adapter under test is not touched.
       Adapter other = a;
       other.regions[kivsim::kRegBoot] = kivsim::Blob::FromBytes(Pattern(0x1000, 9));
       other.regions[kivsim::kRegMpb] = nullptr;
       return kivsim::ComposeFlash(other);
     },
     0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange&, const Bytes&) {
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBoot), Pattern(0x1000, 9));
       // A region missing from the image ends up erased, not left with its old contents.
       EXPECT_EQ(a.regions[kivsim::kRegMpb], nullptr);
       EXPECT_EQ(RegionBytes(a, kivsim::kRegFirmware), RegionBytes(b, kivsim::kRegFirmware));
     }},
    {"DownloadCompleteFlashWithoutDirectory", nullptr, Download(0x0A, kImage).first,
     Download(0x0A, kImage).second, 0, 0x0007,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       // Plain image data is not accepted as a complete flash, and the refusal comes before any
       // change is kept.
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBoot), RegionBytes(b, kivsim::kRegBoot));
       EXPECT_FALSE(ex.changed);
     }},
    {"DownloadOtherImageType", nullptr, Download(0x06, kImage).first, Download(0x06, kImage).second,
     0, 0x0007, nullptr},
    {"DownloadBeyondRegion", nullptr, Download(0x02, Pattern(0x70001, 2)).first,
     Download(0x02, Pattern(0x70001, 2)).second, 0, 0x0007, nullptr},
    {"DownloadSizeFieldDisagrees", nullptr,
     [](const Adapter&) { return TransferMsg(0x09, 0x02, 0, 100, true); },
     [](const Adapter&) { return Pattern(96, 3); }, 0, 0x0007, nullptr},
    {"DownloadSegmentWaitsForLast", nullptr, Download(0x02, kImage, 0, false).first,
     Download(0x02, kImage, 0, false).second, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBoot), RegionBytes(b, kivsim::kRegBoot));
       EXPECT_FALSE(ex.changed);
       // Without the last-segment flag the bytes are only collected in staging; the region and the
       // changed flag stay as they were.
       EXPECT_EQ(a.staging.bytes, kImage);
     }},
    {"DownloadLastSegmentJoinsThem",
     [](Adapter& a) {
       // Stands for an earlier segment of 0x100 bytes. The row's own segment starts at offset
       // 0x100, exactly where this one ends.
       a.staging = kivsim::Staging{0x02, Pattern(0x100, 4)};
     },
     Download(0x02, Pattern(0x80, 5), 0x100).first, Download(0x02, Pattern(0x80, 5), 0x100).second,
     0, 0x0000,
     [](const Adapter&, const Adapter& a, const Exchange&, const Bytes&) {
       // Expected result: 0x100 staged bytes followed by the 0x80 new ones, 0x180 in all.
       Bytes want = Pattern(0x100, 4);
       Bytes tail = Pattern(0x80, 5);
       want.insert(want.end(), tail.begin(), tail.end());
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBoot), want);
       // Staging has to be empty again, or the next download would be joined to leftovers.
       EXPECT_TRUE(a.staging.bytes.empty());
     }},
    {"DownloadSegmentWithGap",
     [](Adapter& a) {
       // The segment that follows starts at 0x180 although 0x100 bytes are staged, which leaves a
       // hole of 0x80 bytes and so is refused.
       a.staging = kivsim::Staging{0x02, Pattern(0x100, 4)};
     },
     Download(0x02, Pattern(0x80, 5), 0x180).first, Download(0x02, Pattern(0x80, 5), 0x180).second,
     0, 0x0007,
     [](const Adapter& b, const Adapter& a, const Exchange&, const Bytes&) {
       EXPECT_EQ(RegionBytes(a, kivsim::kRegBoot), RegionBytes(b, kivsim::kRegBoot));
     }},
    {"SizeQuery", nullptr, Msg(TransferMsg(0x12, 0x02, 0, 0)), nullptr, 0, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange& ex, const Bytes&) {
       ASSERT_EQ(ex.reply.size(), 24u);
       // A request for zero bytes moves no data; the region's size comes back in the reply at
       // offset 20.
       EXPECT_EQ(Get32(ex.reply, 20), b.regions[kivsim::kRegBoot]->size());
     }},
    {"SizeQueryOfErasedRegion", [](Adapter& a) { a.regions[kivsim::kRegBackup] = nullptr; },
     Msg(TransferMsg(0x12, 0x05, 0, 0)), nullptr, 0, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       // An erased region is not an error for a size query: the status is success and the size is
       // zero.
       EXPECT_EQ(Get32(ex.reply, 20), 0u);
     }},
    {"UploadPiece", nullptr, Msg(TransferMsg(0x12, 0x01, 0x100, 0x40)), nullptr, 0x40, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange& ex, const Bytes& in) {
       Bytes fw = RegionBytes(b, kivsim::kRegFirmware);
       // Offset 0x100 and length 0x40 cover bytes 0x100 to 0x13F.
       EXPECT_EQ(in, Bytes(fw.begin() + 0x100, fw.begin() + 0x140));
       EXPECT_EQ(ex.dataInWritten, 0x40u);
     }},
    {"UploadLastBytes", nullptr,
     [](const Adapter& a) {
       uint32_t size = static_cast<uint32_t>(a.regions[kivsim::kRegBoot]->size());
       // Ends exactly at the region's last byte, the largest range that is still accepted.
       return TransferMsg(0x12, 0x02, size - 16, 16);
     },
     nullptr, 16, 0x0000, nullptr},
    {"UploadBeyondEnd", nullptr,
     [](const Adapter& a) {
       uint32_t size = static_cast<uint32_t>(a.regions[kivsim::kRegBoot]->size());
       // The same start with one byte more, so it passes the end by one and is refused.
       return TransferMsg(0x12, 0x02, size - 16, 17);
     },
     nullptr, 17, 0x0007,
     [](const Adapter&, const Adapter&, const Exchange&, const Bytes& in) {
       // The 16 bytes that do exist are not delivered either; an upload is served whole or not at
       // all.
       EXPECT_EQ(in, Bytes(17, 0xEE));
     }},
    {"UploadLargerThanBuffer", nullptr, Msg(TransferMsg(0x12, 0x01, 0, 0x40)), nullptr, 0x20,
     0x0007, nullptr},
    {"UploadRunningFirmware",
     [](Adapter& a) { a.regions[kivsim::kRegFirmware] = kivsim::Blob::FromBytes(kImage); },
     Msg(TransferMsg(0x12, 0x00, 0, 0x100)), nullptr, 0x100, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange&, const Bytes& in) {
       // Setup replaced the firmware slot, so running and stored firmware differ and the upload
       // must come from the running region.
       Bytes run = RegionBytes(b, kivsim::kRegRunning);
       EXPECT_EQ(in, Bytes(run.begin(), run.begin() + 0x100));
     }},
    {"UploadMpb", nullptr, Msg(TransferMsg(0x12, 0x06, 0, 16)), nullptr, 16, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange&, const Bytes& in) {
       EXPECT_EQ(Get32(in, 0), 0x504D564Bu);
     }},
    {"UploadCompleteFlash", nullptr, Msg(TransferMsg(0x12, 0x0A, 0x80000, 0x100)), nullptr, 0x100,
     0x0000,
     [](const Adapter& b, const Adapter&, const Exchange& ex, const Bytes& in) {
       // The reported size is that of the whole flash, although only 0x100 bytes were asked for.
       EXPECT_EQ(Get32(ex.reply, 20), kivsim::kFlashSize);
       Bytes fw = RegionBytes(b, kivsim::kRegFirmware);  // the firmware slot starts at 0x80000
       EXPECT_EQ(in, Bytes(fw.begin(), fw.begin() + 0x100));
     }},
    {"UploadUnmodelledType", nullptr, Msg(TransferMsg(0x12, 0x07, 0, 0)), nullptr, 0, 0x0007,
     nullptr},
    {"ShortFormForZpi25Adapter", [](Adapter& a) { a.deviceId = 0x97; },
     [](const Adapter&) {
       // For device id 0x97 the request is 32 bytes long, with the image offset at byte 24 and the
       // length at byte 28. Here that asks for 8 bytes from offset 0x10.
       Bytes m(32, 0);
       m[0] = 0x01, m[3] = 0x12;
       Put32(m, 24, 0x10);
       Put32(m, 28, 8);
       return m;
     },
     nullptr, 8, 0x0000,
     [](const Adapter& b, const Adapter&, const Exchange&, const Bytes& in) {
       Bytes fw = RegionBytes(b, kivsim::kRegFirmware);
       EXPECT_EQ(in, Bytes(fw.begin() + 0x10, fw.begin() + 0x18));
     }},
};
INSTANTIATE_TEST_SUITE_P(Transfer, Messages, ::testing::ValuesIn(kTransfer), Name);

// ---- Toolbox clean ------------------------------------------------------------------------------

auto Erased(std::vector<int> gone, std::vector<int> kept) {
  // Kept regions are compared as pointers, which is stricter than comparing contents: a region
  // rewritten with equal bytes would fail. The changed flag is expected even when the list of
  // erased regions is empty.
  return [gone, kept](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
    for (int r : gone) EXPECT_EQ(a.regions[r], nullptr) << "region " << r;
    for (int r : kept) EXPECT_EQ(a.regions[r], b.regions[r]) << "region " << r;
    EXPECT_TRUE(ex.changed);
  };
}

// Edits one manufacturing page and one page of another type, because the clean flags treat the two
// groups separately. Current and default copies stay as they were.
void EditNvram(Adapter& a) {
  SetPage(a, "bios3", kivsim::kCopyNvram, Edited(a, "bios3", 8, 0x55));
  SetPage(a, "man5", kivsim::kCopyNvram, Edited(a, "man5", 16, 0x66));
}

// Each ToolboxClean argument is a bit mask. CleanEverythingAtOnce passes 0xC0000004, which is
// 0x80000000, 0x40000000 and 0x00000004 combined, and expects the regions of all three to go while
// the running firmware stays.
const Case kToolbox[] = {
    {"CleanBackup", nullptr, Msg(ToolboxClean(0x08000000)), nullptr, 0, 0x0000,
     Erased({kivsim::kRegBackup}, {kivsim::kRegFirmware, kivsim::kRegBoot, kivsim::kRegMpb})},
    {"CleanCurrentFirmware", nullptr, Msg(ToolboxClean(0x10000000)), nullptr, 0, 0x0000,
     Erased({kivsim::kRegFirmware}, {kivsim::kRegBackup, kivsim::kRegRunning})},
    {"CleanBootServices", nullptr, Msg(ToolboxClean(0x80000000)), nullptr, 0, 0x0000,
     Erased({kivsim::kRegBoot}, {kivsim::kRegFirmware, kivsim::kRegMpb})},
    {"CleanFlashKeepsManufacturingData", EditNvram, Msg(ToolboxClean(0x00000004)), nullptr, 0,
     0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes& in) {
       // Erased returns a check, so it can be called directly here and followed by the page
       // checks.
       Erased({kivsim::kRegFirmware, kivsim::kRegBackup, kivsim::kRegBoot}, {kivsim::kRegMpb})(
           b, a, ex, in);
       EXPECT_EQ(Page(a, "bios3", kivsim::kCopyNvram), Page(a, "bios3", kivsim::kCopyDefault));
       // The manufacturing page keeps its edit, while the other page above went back to its
       // default.
       EXPECT_EQ(Page(a, "man5", kivsim::kCopyNvram)[16], 0x66);
     }},
    {"CleanOtherPersistentPages", EditNvram, Msg(ToolboxClean(0x20000000)), nullptr, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange&, const Bytes&) {
       EXPECT_EQ(Page(a, "bios3", kivsim::kCopyNvram), Page(a, "bios3", kivsim::kCopyDefault));
       EXPECT_EQ(Page(a, "man5", kivsim::kCopyNvram), Page(b, "man5", kivsim::kCopyNvram));
       EXPECT_EQ(Page(a, "bios3"), Page(b, "bios3")) << "current copies wait for a reset";
     }},
    {"CleanManufacturingPages", EditNvram, Msg(ToolboxClean(0x40000000)), nullptr, 0, 0x0000,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes& in) {
       Erased({kivsim::kRegMpb}, {kivsim::kRegFirmware, kivsim::kRegBoot})(b, a, ex, in);
       EXPECT_EQ(Page(a, "man5", kivsim::kCopyNvram), Page(a, "man5", kivsim::kCopyDefault));
       // The reverse of the flash clean: the manufacturing page is reset and the other page keeps
       // its edit.
       EXPECT_EQ(Page(a, "bios3", kivsim::kCopyNvram)[8], 0x55);
     }},
    {"CleanEverythingAtOnce", nullptr, Msg(ToolboxClean(0xC0000004)), nullptr, 0, 0x0000,
     Erased({kivsim::kRegFirmware, kivsim::kRegBackup, kivsim::kRegBoot, kivsim::kRegMpb},
            {kivsim::kRegRunning})},
    {"CleanNvsramKeepsRegions", nullptr, Msg(ToolboxClean(0x00000001)), nullptr, 0, 0x0000,
     Erased({}, {kivsim::kRegFirmware, kivsim::kRegBackup, kivsim::kRegBoot, kivsim::kRegMpb})},
    {"OtherTool", nullptr, Msg([] {
       Bytes m = ToolboxClean(0x08000000);
       // The flags still name the backup region, so its survival shows that the tool number is
       // checked before they are acted on.
       m[0] = 0x03;
       return m;
     }()),
     nullptr, 0, 0x0007,
     [](const Adapter& b, const Adapter& a, const Exchange&, const Bytes&) {
       EXPECT_EQ(a.regions[kivsim::kRegBackup], b.regions[kivsim::kRegBackup]);
     }},
};
INSTANTIATE_TEST_SUITE_P(Toolbox, Messages, ::testing::ValuesIn(kToolbox), Name);

// ---- Fault rules at the message level
// ------------------------------------------------------------

auto Rule(const char* text) {
  // Parses the rule when setup runs, inside the test, and not while the table is being built.
  return [text](Adapter& a) { a.faults.push_back(kivsim::ParseFaultRule(text)); };
}

// A status rule reads function, optional action, status and optional log information. For example
// "status=0x04/0x06:0x0022:0x31120303" hits only function 4 with action 6, and the reply status is
// 0x8022: 0x0022 with bit 15 added for the log information.
const Case kFaults[] = {
    {"StatusRuleForFunction", Rule("status=0x03:0x0004"), Msg(Facts()), nullptr, 0, 0x0004,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       // Without log information in the rule the reply field stays zero and bit 15 of the status
       // stays clear.
       EXPECT_EQ(Get32(ex.reply, 16), 0u);
     }},
    {"StatusRuleWithLogInfo", Rule("status=0x04/0x06:0x0022:0x31120303"),
     Msg(ConfigMsg(0x06, 0x09, 0)), nullptr, 76, 0x8022,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes& in) {
       EXPECT_EQ(Get32(ex.reply, 16), 0x31120303u);
       EXPECT_EQ(in, Bytes(76, 0xEE)) << "a refused request moves no data";
     }},
    {"StatusRuleOtherActionPasses", Rule("status=0x04/0x06:0x0022"), Msg(ConfigMsg(0x01, 0x09, 0)),
     nullptr, 76, 0x0000, nullptr},
    {"StatusRuleOnDownloadChangesNothing", Rule("status=0x09/0x01:0x0004"),
     Download(0x01, kImage).first, Download(0x01, kImage).second, 0, 0x0004,
     [](const Adapter& b, const Adapter& a, const Exchange& ex, const Bytes&) {
       // The pointer is unchanged, so the region was not even rewritten.
       EXPECT_EQ(a.regions[kivsim::kRegFirmware], b.regions[kivsim::kRegFirmware]);
       EXPECT_FALSE(ex.changed);
     }},
    {"UploadSizeRule", Rule("upload-size=boot:4096"), Msg(TransferMsg(0x12, 0x02, 0, 0)), nullptr,
     0, 0x0000,
     [](const Adapter&, const Adapter&, const Exchange& ex, const Bytes&) {
       // The rule overrides the reported size alone; the row below shows that reading past the
       // real end is still refused.
       EXPECT_EQ(Get32(ex.reply, 20), 4096u);
     }},
    {"UploadSizeRuleDoesNotStretchTheRegion", Rule("upload-size=mpb:1000000"),
     Msg(TransferMsg(0x12, 0x06, 0x10000, 0x10000)), nullptr, 0x10000, 0x0007, nullptr},
    {"CorruptBackupFlipsOneByte", Rule("corrupt-backup"), Download(0x01, kImage).first,
     Download(0x01, kImage).second, 0, 0x0000,
     [](const Adapter&, const Adapter& a, const Exchange&, const Bytes&) {
       EXPECT_EQ(RegionBytes(a, kivsim::kRegFirmware), kImage);
       Bytes backup = RegionBytes(a, kivsim::kRegBackup);
       // Fatal on a mismatch, since the loop indexes both buffers by the backup's size.
       ASSERT_EQ(backup.size(), kImage.size());
       size_t differ = 0;
       // The comparison adds 1 for each byte that differs, giving the number of corrupted
       // positions.
       for (size_t i = 0; i < backup.size(); ++i) differ += backup[i] != kImage[i];
       EXPECT_EQ(differ, 1u);
     }},
};
INSTANTIATE_TEST_SUITE_P(Faults, Messages, ::testing::ValuesIn(kFaults), Name);

// ---- Hard reset ---------------------------------------------------------------------------------

TEST(HardReset, CurrentPagesTakeNvramAndFirmwareStartsRunning) {
  Adapter a = Fresh();
  SetPage(a, "man5", kivsim::kCopyNvram, Edited(a, "man5", 16, 0x66));
  Bytes fw = RegionBytes(a, kivsim::kRegFirmware);
  // Patches version fields into the stored image, so the values expected below can only come from
  // reading the firmware's header at reset.
  Put32(fw, 20, 0x0C010203);  // FWVersion
  Put16(fw, 34, 0x2713);      // ProductID
  Put32(fw, 24, 0x0D000100);  // NVDATAVersion
  a.regions[kivsim::kRegFirmware] = kivsim::Blob::FromBytes(fw);
  ASSERT_TRUE(kivsim::HardReset(a));
  EXPECT_EQ(Page(a, "man5")[16], 0x66);
  // The running region takes over the same blob, not just equal bytes.
  EXPECT_EQ(a.regions[kivsim::kRegRunning], a.regions[kivsim::kRegFirmware]);
  EXPECT_EQ(a.fwVersion, 0x0C010203u);
  EXPECT_EQ(a.productId, 0x2713u);
  // The NVDATA version from the image shows up in two fields of this page, at offsets 12 and 16.
  EXPECT_EQ(Get32(Page(a, "iounit0"), 12), 0x0D000100u);
  EXPECT_EQ(Get32(Page(a, "iounit0"), 16), 0x0D000100u);
}

TEST(HardReset, ErasedFirmwareRunsNothing) {
  Adapter a = Fresh();
  a.regions[kivsim::kRegFirmware] = nullptr;
  // Having no firmware does not make the reset itself fail; the adapter comes back reporting zero
  // for version and product.
  ASSERT_TRUE(kivsim::HardReset(a));
  EXPECT_EQ(a.fwVersion, 0u);
  EXPECT_EQ(a.productId, 0u);
}

TEST(HardReset, ResetFailRuleRefusesAndKeepsState) {
  Adapter a = Fresh();
  a.faults.push_back(kivsim::ParseFaultRule("reset-fail"));
  // Two pending changes, an NVRAM edit and erased firmware, that a successful reset would make
  // visible in the current page and the version.
  SetPage(a, "man5", kivsim::kCopyNvram, Edited(a, "man5", 16, 0x66));
  a.regions[kivsim::kRegFirmware] = nullptr;
  EXPECT_FALSE(kivsim::HardReset(a));
  // Both values must still be the old ones, so the refusal has to come before any step of the
  // reset takes effect.
  EXPECT_NE(Page(a, "man5")[16], 0x66);
  EXPECT_NE(a.fwVersion, 0u);
}

}  // namespace
