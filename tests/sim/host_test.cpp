// SPDX-License-Identifier: Apache-2.0
// Driver-level tests of the host: the three requests with records laid out by hand, the record
// checks (EINVAL), adapter lookup per control device, driver-side fault rules, the complete flash
// layout and the fault rule syntax.
#include <algorithm>
#include <cerrno>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "kivsim_model.h"
#include "kivsim_presets.h"
#include "sim_records.h"

namespace {

using namespace simtest;

// Device numbers as Host::Ioctl takes them. An adapter whose controlDevice is /dev/kiv2ctl_sv
// answers on 0, and the preset's adapters 0 and 1 answer on 1.
constexpr int kKiv2 = 1, kKiv2Sv = 0;

class HostTest : public ::testing::Test {
 protected:
  // Each test starts from a newly built preset. A failed ASSERT here makes googletest skip the
  // test body, so no test runs on a half-built host.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(kivsim::MakePreset("default", host_, error)) << error;
  }
  // Returns what the ioctl would: 0 or a negative errno. changed_ is cleared first, so after the
  // call it speaks for this request alone and not for an earlier one in the same test. The record
  // is passed as writable memory because requests such as kIocInfo are answered in place.
  int Send(int device, unsigned long request, Bytes& record) {
    kivsim::CallRecord call;
    changed_ = false;
    return host_.Ioctl(device, request, record.data(), call, changed_);
  }
  kivsim::Host host_;
  bool changed_ = false;
};

TEST_F(HostTest, IocInfoFillsTheRecord) {
  // Values set here rather than taken from the preset, so the checks at offsets 48 and 81 prove
  // that the record is filled from this adapter's fields.
  host_.adapters[1].driverVersion = "kiv2sas 99.1";
  host_.adapters[1].hostScsiId = 9;
  Bytes r = IocInfoRecord(1);
  ASSERT_EQ(Send(kKiv2, kIocInfo, r), 0);
  EXPECT_EQ(Get32(r, 0), 1u);
  EXPECT_EQ(Get32(r, 8), 92u);
  EXPECT_EQ(Get32(r, 12), 2u);       // adapter type
  EXPECT_EQ(Get32(r, 20), 0x0087u);  // device
  EXPECT_EQ(Get32(r, 24), 5u);       // revision
  EXPECT_EQ(Get32(r, 28), 0x3050u);  // subsystem
  EXPECT_EQ(Get32(r, 32), 0x1000u);  // subsystem vendor
  EXPECT_EQ(Get32(r, 40), 0x0200u);  // ZPI version
  // Built from a bare pointer, so the text in the record must end in a zero byte; the comparison
  // also fails if anything follows the version.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&r[48])), "kiv2sas 99.1");
  EXPECT_EQ(r[81], 9);
  EXPECT_EQ(Get32(r, 84), 0x00000300u);
}

TEST_F(HostTest, AdaptersAreFoundOnTheirOwnControlDevice) {
  host_.adapters[1].controlDevice = "/dev/kiv2ctl_sv";
  // Both adapters now have number 0 and differ only in their control device. The device values
  // 0x0072 and 0x0087 show which of them answered.
  host_.adapters[1].adapterNumber = 0;
  Bytes a = IocInfoRecord(0), b = IocInfoRecord(0), c = IocInfoRecord(1);
  ASSERT_EQ(Send(kKiv2, kIocInfo, a), 0);
  ASSERT_EQ(Send(kKiv2Sv, kIocInfo, b), 0);
  EXPECT_EQ(Get32(a, 20), 0x0072u);
  EXPECT_EQ(Get32(b, 20), 0x0087u);
  // Number 1 was free to find on this device until the adapter moved away, so the lookup must not
  // fall back to an adapter on another device.
  EXPECT_EQ(Send(kKiv2, kIocInfo, c), -ENODEV);
  EXPECT_FALSE(host_.HasDevice(3));
}

struct RecordCase {
  const char* name;
  // Damages one aspect of a record that is otherwise acceptable, so the result can be put down to
  // that change.
  std::function<void(Bytes&)> spoil;
  int result;
};
// googletest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) {
  *os << c.name;
}

class RecordChecks : public HostTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordChecks, MalformedRecordIsRefused) {
  Command cmd(0, Facts(), 64);
  GetParam().spoil(cmd.record);
  EXPECT_EQ(Send(kKiv2, kCommand, cmd.record), GetParam().result);
  EXPECT_EQ(cmd.reply, Bytes(64, 0)) << "nothing written on a refused record";
}

// Offsets used here: 0 adapter number, 4 port, 8 record size, 24 and 32 data-in and data-out
// addresses, 48, 52 and 60 reply, data-in and sense lengths, 64 request words. An address and its
// length must be given together. The mapping case asks for 64 MiB plus one byte. The address
// 0x1000 is not real memory, so these records must be refused before any data is touched.
const RecordCase kRecordCases[] = {
    {"RecordSizeOf32BitForm", [](Bytes& r) { Put32(r, 8, 56); }, -EINVAL},
    {"PortNumberNotZero", [](Bytes& r) { Put32(r, 4, 1); }, -EINVAL},
    {"NoRequestWords", [](Bytes& r) { Put32(r, 64, 0); }, -EINVAL},
    {"MoreWordsThanAFrame", [](Bytes& r) { Put32(r, 64, 33); }, -EINVAL},
    {"ReplyAddressWithoutLength", [](Bytes& r) { Put32(r, 48, 0); }, -EINVAL},
    {"DataInLengthWithoutAddress", [](Bytes& r) { Put32(r, 52, 16); }, -EINVAL},
    {"DataOutAddressWithoutLength", [](Bytes& r) { Put64(r, 32, 0x1000); }, -EINVAL},
    {"SenseLengthWithoutAddress", [](Bytes& r) { Put32(r, 60, 18); }, -EINVAL},
    {"TransferBeyondWhatTheDriverMaps",
     [](Bytes& r) { Put64(r, 24, 0x1000), Put32(r, 52, (64u << 20) + 1); }, -EINVAL},
    {"AdapterNotOnThisDevice", [](Bytes& r) { Put32(r, 0, 7); }, -ENODEV},
};
// The case name becomes part of the test name, which googletest limits to letters, digits and
// underscores; names must also be unique within the table.
INSTANTIATE_TEST_SUITE_P(Host, RecordChecks, ::testing::ValuesIn(kRecordCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HostTest, OtherRequestNumbersAreUnknown) {
  Command cmd(0, Facts(), 64);
  // A Linux ioctl number carries the record size in its upper half: 0x0038 is 56 bytes, the same
  // size that the record checks refuse in the size field. Here the number itself is unknown, so
  // the answer is ENOTTY and not EINVAL.
  EXPECT_EQ(Send(kKiv2, 0xC0384C14UL, cmd.record), -ENOTTY);  // the 32-bit command record
  Bytes info = IocInfoRecord(0);
  // The request number is right but the record claims 88 bytes instead of 92, which counts as a
  // malformed record.
  Put32(info, 8, 88);
  EXPECT_EQ(Send(kKiv2, kIocInfo, info), -EINVAL);
}

TEST_F(HostTest, ReplyIsCutAtTheMaximumReplyBytes) {
  Command cmd(0, Facts(), 16);
  ASSERT_EQ(Send(kKiv2, kCommand, cmd.record), 0);
  EXPECT_EQ(cmd.reply[3], 0x03);
  // The length byte counts 32-bit words: 16 words are 64 bytes, although the caller received 16
  // bytes. A short reply buffer is no error, and the header still tells the full length.
  EXPECT_EQ(cmd.reply[2], 16) << "MsgLength of the full 64-byte reply";
  EXPECT_EQ(cmd.reply.size(), 16u);
}

TEST_F(HostTest, DataMovesThroughTheAddressesGiven) {
  Bytes page(32, 0);
  Command read(0, ConfigMsg(0x06, 0x02, 3), 24, page.data(), 32);
  // A result of 0 means only that the driver carried the request. Whether the controller accepted
  // it is in the reply, hence the separate Status() check.
  ASSERT_EQ(Send(kKiv2, kCommand, read.record), 0);
  EXPECT_EQ(read.Status(), 0);
  EXPECT_EQ(page[2], 3);
  // The page just read is sent back with one byte altered, so the write carries a complete page
  // whose other bytes are already valid.
  page[8] = 0x5A;
  Command write(0, ConfigMsg(0x04, 0x02, 3), 24, nullptr, 0, page.data(), 32);
  ASSERT_EQ(Send(kKiv2, kCommand, write.record), 0);
  EXPECT_EQ(write.Status(), 0);
  EXPECT_TRUE(changed_) << "a page write must be saved before the request returns";
  EXPECT_EQ((*host_.adapters[0].pages[kivsim::FindPageKind("bios3")][kivsim::kCopyNvram])[8], 0x5A);
}

TEST_F(HostTest, FailIoctlFailsOnlyTheKthCommandOfThatAdapter) {
  host_.adapters[0].faults.push_back(kivsim::ParseFaultRule("fail-ioctl=2"));
  std::vector<int> results;
  // The request to adapter 1 comes between the first and second to adapter 0. A count shared by
  // both adapters would fail it instead of the third request. The fourth passes because the rule
  // fires once.
  for (uint32_t adapter : {0u, 1u, 0u, 0u}) {
    Command cmd(adapter, Facts(), 64);
    results.push_back(Send(kKiv2, kCommand, cmd.record));
  }
  EXPECT_EQ(results, (std::vector<int>{0, 0, -EIO, 0}));
}

// Delay rules hold the requests of their function only, on their adapter only, and add up; a
// request that a driver-side rule fails is not held. Asking counts nothing: the request that
// follows is still the first the rules count.
TEST_F(HostTest, DelayHoldsOnlyTheRequestsOfItsFunction) {
  auto& faults = host_.adapters[0].faults;
  faults = {kivsim::ParseFaultRule("delay=0x05:1000"), kivsim::ParseFaultRule("delay=0x05:250")};
  // Builds a fresh command and asks how many milliseconds it would be held, without sending it.
  const auto holdFor = [this](uint32_t adapter, const Bytes& message) {
    Command cmd(adapter, message, 64);
    return host_.HoldFor(kKiv2, kCommand, cmd.record.data());
  };
  EXPECT_EQ(holdFor(0, PortFactsMsg(0)), 1250u);
  EXPECT_EQ(holdFor(0, Facts()), 0u) << "another function";
  EXPECT_EQ(holdFor(1, PortFactsMsg(0)), 0u) << "another adapter";
  Bytes reset = HardResetRecord(0);
  EXPECT_EQ(host_.HoldFor(kKiv2, kHardReset, reset.data()), 0u);
  faults.push_back(kivsim::ParseFaultRule("fail-ioctl=1"));
  EXPECT_EQ(holdFor(0, PortFactsMsg(0)), 0u) << "failed in the driver, so not held";
  // Asked twice on purpose: if the first question had used up fail-ioctl=1, this one would return
  // 1250.
  EXPECT_EQ(holdFor(0, PortFactsMsg(0)), 0u);
  Command port(0, PortFactsMsg(0), 28);
  EXPECT_EQ(Send(kKiv2, kCommand, port.record), -EIO) << "still the first command counted";
  // The send above used up the fail-ioctl rule, so the two delays apply again: 1000 + 250.
  EXPECT_EQ(holdFor(0, PortFactsMsg(0)), 1250u);
}

// The driver serves a request under the folder's shared lock unless MayChange says it may change
// the state: a request that does change it must say so beforehand, and reads must not.
TEST_F(HostTest, EveryRequestThatChangesTheStateIsKnownToBeforehand) {
  Bytes page(32, 0), in(0x10000, 0), image(0x100, 0xA5);
  // Fetches real page contents first, because the write cases below send this buffer back and are
  // expected to succeed.
  Command read(0, ConfigMsg(0x06, 0x02, 3), 24, page.data(), 32);
  ASSERT_EQ(Send(kKiv2, kCommand, read.record), 0);
  // The cases run in order against one host. The second download segment, at offset 0x80,
  // continues the first, so these two must stay together and in this order.
  const struct {
    const char* name;
    Bytes message;
    const void* dataOut;
    uint32_t dataOutLength;
    bool mayChange;
  } cases[] = {
      {"facts", Facts(), nullptr, 0, false},
      {"port facts", PortFactsMsg(0), nullptr, 0, false},
      {"page header", ConfigMsg(0x00, 0x02, 3), nullptr, 0, false},
      {"page read", ConfigMsg(0x01, 0x02, 3), nullptr, 0, false},
      {"page write current", ConfigMsg(0x02, 0x02, 3), page.data(), 32, true},
      {"page write nvram", ConfigMsg(0x04, 0x02, 3), page.data(), 32, true},
      {"restore defaults", ConfigMsg(0x03, 0x02, 3), nullptr, 0, true},
      {"upload size query", TransferMsg(0x12, 0x02, 0, 0), nullptr, 0, false},
      {"download, first of two segments", TransferMsg(0x09, 0x02, 0, 0x80), image.data(), 0x80,
       true},
      {"download, last segment", TransferMsg(0x09, 0x02, 0x80, 0x80, true), image.data() + 0x80,
       0x80, true},
      {"toolbox clean", ToolboxClean(0x80000000), nullptr, 0, true},
      {"clear persistent mappings", SasIoUnitControl(0x02), nullptr, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Command cmd(0, c.message, 64, in.data(), 64, c.dataOut, c.dataOutLength);
    // MayChange is static and sees just the request number and the record, so it has to decide
    // without the adapter's state. It is asked before sending, as the choice of lock must be made
    // by then.
    EXPECT_EQ(kivsim::Host::MayChange(kCommand, cmd.record.data()), c.mayChange);
    ASSERT_EQ(Send(kKiv2, kCommand, cmd.record), 0);
    EXPECT_EQ(cmd.Status(), 0);
    // Checked in one direction: a request may announce a change and then make none, which costs
    // only a stricter lock. A change without the announcement would happen under the shared lock.
    if (changed_) {
      EXPECT_TRUE(c.mayChange) << "changed the state unannounced";
    }
  }
  Bytes reset = HardResetRecord(0), info = IocInfoRecord(0);
  EXPECT_TRUE(kivsim::Host::MayChange(kHardReset, reset.data()));
  EXPECT_FALSE(kivsim::Host::MayChange(kIocInfo, info.data()));
  // The message is one that would change the state, so the false answer can come only from the
  // wrong record size.
  Command malformed(0, ToolboxClean(0x80000000), 64);
  Put32(malformed.record, 8, 56);
  EXPECT_FALSE(kivsim::Host::MayChange(kCommand, malformed.record.data()))
      << "refused before it reaches the controller";
}

// Each request is (adapter, function, byte 0); the rule fails the K-th request of its function
// (and image type or action) to its adapter, counting requests that another rule fails.
TEST_F(HostTest, FailFnFailsTheKthRequestOfItsFunction) {
  // Results are listed in sending order. Adapter 0 gets function 0x12 at positions 2 and 4, so
  // "fail-fn=0x12:2" fails position 4; position 3 goes to adapter 1 and is not counted. With
  // "fail-ioctl=2" added, position 2 fails by that rule but still counts as the first 0x12, so
  // position 4 fails as well.
  const struct {
    const char* rules;
    std::vector<int> results;
  } cases[] = {
      {"fail-fn=0x12", {0, -EIO, 0, 0, 0, 0}},
      {"fail-fn=0x12:2", {0, 0, 0, -EIO, 0, 0}},
      {"fail-fn=0x12/0x05:1", {0, 0, 0, -EIO, 0, 0}},
      {"fail-fn=0x12/0x02", {0, 0, 0, 0, 0, 0}},
      {"fail-fn=0x03:2", {0, 0, 0, 0, 0, -EIO}},
      {"fail-ioctl=2 fail-fn=0x12:2", {0, -EIO, 0, -EIO, 0, 0}},
  };
  for (const auto& c : cases) {
    std::string error;
    // Rebuilding the preset drops the rules and counts of the previous case.
    ASSERT_TRUE(kivsim::MakePreset("default", host_, error)) << error;
    std::istringstream rules(c.rules);
    for (std::string r; rules >> r;) host_.adapters[0].faults.push_back(kivsim::ParseFaultRule(r));
    std::vector<int> results;
    Bytes in(64);
    // The first element spells out std::pair so that the list's type can be deduced; the others
    // then need only braces.
    for (auto [adapter, msg] : {std::pair{0u, Facts()},
                                {0u, TransferMsg(0x12, 0x01, 0, 0)},
                                {1u, TransferMsg(0x12, 0x01, 0, 0)},
                                {0u, TransferMsg(0x12, 0x05, 0, 0)},
                                {1u, Facts()},
                                {0u, Facts()}}) {
      Command cmd(adapter, msg, 24, in.data(), 64);
      results.push_back(Send(kKiv2, kCommand, cmd.record));
    }
    EXPECT_EQ(results, c.results) << c.rules;
  }
}

TEST_F(HostTest, FactsFailFailsOnlyTheFactsRequest) {
  host_.adapters[0].factsFail = 1;
  Command facts(0, Facts(), 64), port(0, PortFactsMsg(0), 28);
  // The failure shows as the request's own result, not as a status inside a reply.
  EXPECT_EQ(Send(kKiv2, kCommand, facts.record), -EIO);
  EXPECT_EQ(Send(kKiv2, kCommand, port.record), 0);
}

TEST_F(HostTest, HardResetRecord) {
  Bytes r = HardResetRecord(1);
  EXPECT_EQ(Send(kKiv2, kHardReset, r), 0);
  EXPECT_TRUE(changed_);
  Bytes absent = HardResetRecord(4);
  EXPECT_EQ(Send(kKiv2, kHardReset, absent), -ENODEV);
  host_.adapters[1].faults.push_back(kivsim::ParseFaultRule("reset-fail"));
  // The same record succeeded above, so the new rule alone accounts for the error.
  EXPECT_EQ(Send(kKiv2, kHardReset, r), -EIO);
}

// ---- Complete flash layout ----------------------------------------------------------------------

TEST_F(HostTest, CompleteFlashRoundTrip) {
  kivsim::Adapter& a = host_.adapters[0];
  // A null region stands for an empty slot. Emptying the backup makes the round trip cover a slot
  // that must come back as null and not as a blob of erased bytes.
  a.regions[kivsim::kRegBackup] = nullptr;
  Bytes flash = kivsim::ComposeFlash(a);
  ASSERT_EQ(flash.size(), kivsim::kFlashSize);
  std::array<kivsim::BlobPtr, kivsim::kStoredRegionCount> regions{};
  // SplitFlash returns an empty string on success and otherwise an error text, so the array is
  // looked at only after this check.
  ASSERT_EQ(kivsim::SplitFlash(flash, regions), "");
  for (int r : {kivsim::kRegFirmware, kivsim::kRegBoot, kivsim::kRegMpb})
    EXPECT_EQ(regions[r]->bytes(), a.regions[r]->bytes()) << r;
  EXPECT_EQ(regions[kivsim::kRegBackup], nullptr);
  EXPECT_EQ(regions[kivsim::kRegRunning], nullptr) << "the running image is not in flash";
}

// Uploads of the complete flash compose only the piece asked for; every piece must be the same
// bytes as that range of the whole image, across slot edges, erased slots and the flash's end.
TEST_F(HostTest, CompleteFlashPiecesAreRangesOfTheWholeImage) {
  kivsim::Adapter& a = host_.adapters[0];
  a.regions[kivsim::kRegBackup] = nullptr;
  const Bytes whole = kivsim::ComposeFlash(a);
  // The MPB slot starts at 0x1000 and the firmware slot at 0x80000. The ends depend on the image
  // sizes, so they are computed and the boundary cases follow them.
  const size_t mpbEnd = 0x1000 + a.regions[kivsim::kRegMpb]->size();
  const size_t fwEnd = 0x80000 + a.regions[kivsim::kRegFirmware]->size();
  const struct {
    const char* what;
    size_t offset, length;
    uint16_t status;
  } cases[] = {
      {"directory header", 0, 16, 0x0000},
      {"directory end into the MPB", 0xFF0, 0x20, 0x0000},
      {"end of the MPB into erased bytes", mpbEnd - 8, 16, 0x0000},
      {"boot slot end into the firmware", 0x7FFF0, 0x20, 0x0000},
      {"end of the firmware", fwEnd - 3, 0x1000, 0x0000},
      {"erased backup slot", 0x23FFFC, 0x1000, 0x0000},
      {"one odd byte", 0x123457, 1, 0x0000},
      {"last bytes", kivsim::kFlashSize - 16, 16, 0x0000},
      {"the whole flash", 0, kivsim::kFlashSize, 0x0000},
      {"beyond the end", kivsim::kFlashSize - 16, 17, 0x0007},
  };
  for (const auto& c : cases) {
    // The fill differs from erased flash, which reads 0xFF, so bytes that were never written stand
    // out. A refused upload must leave the fill intact.
    Bytes in(c.length, 0xEE);
    Bytes msg =
        TransferMsg(0x12, 0x0A, static_cast<uint32_t>(c.offset), static_cast<uint32_t>(c.length));
    // Goes straight to the controller model, past the driver's record checks; the buffer's size is
    // the transfer length.
    kivsim::Exchange ex = kivsim::ProcessMessage(a, msg, {}, in);
    ASSERT_GE(ex.reply.size(), 24u) << c.what;
    EXPECT_EQ(Get16(ex.reply, 14), c.status) << c.what;
    if (c.status != 0) {
      EXPECT_EQ(in, Bytes(c.length, 0xEE)) << c.what;
      continue;
    }
    EXPECT_EQ(ex.dataInWritten, c.length) << c.what;
    EXPECT_TRUE(std::equal(in.begin(), in.end(), whole.begin() + static_cast<long>(c.offset)))
        << c.what;
  }
  Bytes fw = a.regions[kivsim::kRegFirmware]->bytes();
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), whole.begin() + 0x80000));
  // Confirms that an erased byte follows both images, so the cases crossing those ends really
  // cover erased flash.
  EXPECT_EQ(whole[fwEnd], 0xFF);
  EXPECT_EQ(whole[mpbEnd], 0xFF);
}

TEST_F(HostTest, MalformedCompleteFlashIsRefusedWhole) {
  const Bytes good = kivsim::ComposeFlash(host_.adapters[0]);
  // Each entry overwrites one 32-bit word of a good image. The header takes the first 16 bytes and
  // the first directory entry starts at 16.
  struct {
    const char* name;
    size_t at;
    uint32_t value;
  } spoils[] = {{"signature", 0, 0},
                {"version", 4, 2},
                {"count", 12, 17},
                {"unknown region", 16, 0x07},
                {"entry outside the image", 24, 0x400000}};
  for (const auto& s : spoils) {
    Bytes bad = good;
    Put32(bad, s.at, s.value);
    // The array starts with adapter 1's regions while the image comes from adapter 0. A split that
    // stored some entries before noticing the error would leave a difference.
    std::array<kivsim::BlobPtr, kivsim::kStoredRegionCount> regions = host_.adapters[1].regions;
    EXPECT_NE(kivsim::SplitFlash(bad, regions), "") << s.name;
    EXPECT_EQ(regions, host_.adapters[1].regions) << s.name;
  }
}

// ---- Fault rule syntax --------------------------------------------------------------------------

TEST(FaultRules, ParseAndFormatAgree) {
  // These are written exactly as the formatter writes them, with hexadecimal functions and an
  // explicit count, so the text must survive unchanged.
  const char* rules[] = {"fail-ioctl=3",
                         "fail-fn=0x12:1",
                         "fail-fn=0x07/0x02:4",
                         "status=0x04/0x06:0x0022",
                         "status=0x12:0x0004:0x31170000",
                         "reset-fail",
                         "corrupt-backup",
                         "upload-size=firmware:1024",
                         "delay=0x09:3000"};
  for (const char* text : rules)
    EXPECT_EQ(kivsim::FormatFaultRule(kivsim::ParseFaultRule(text)), text);
  // Numbers may also be decimal. The order is function, optional sub value after the slash,
  // status, then optional log info.
  kivsim::FaultRule r = kivsim::ParseFaultRule("status=18/5:34:16");
  EXPECT_EQ(r.function, 18u);
  EXPECT_EQ(*r.sub, 5u);
  EXPECT_EQ(r.iocStatus, 34u);
  EXPECT_EQ(*r.logInfo, 16u);
  kivsim::FaultRule d = kivsim::ParseFaultRule("delay=9:600000");
  EXPECT_EQ(d.function, 9u);
  EXPECT_EQ(d.milliseconds, 600000u);
  // A missing count means 1, and formatting turns decimal input into the canonical form.
  EXPECT_EQ(kivsim::FormatFaultRule(kivsim::ParseFaultRule("fail-fn=18/5")), "fail-fn=0x12/0x05:1");
}

TEST(FaultRules, MalformedRulesAreRefused) {
  // Limits shown here: counts start at 1, functions end at 0xFF, a status of 0x8000 is too large,
  // and a delay may be at most 600000, the value accepted above. Surplus fields and empty parts
  // are refused too, rather than ignored.
  const char* bad[] = {
      "fail-ioctl=0",     "fail-ioctl=x",     "status=0x04",   "status=0x100:1",
      "status=4:0x8000",  "status=4/1:1:2:3", "reset-fail=1",  "upload-size=nvram:5",
      "upload-size=boot", "delay=0x09",       "delay=0x100:5", "delay=9:600001",
      "delay=:5",         "delay=9:-1",       "fail-fn=",      "fail-fn=0x100",
      "fail-fn=4:0",      "fail-fn=4/1:2:3",  "fail-fn=4/",    "explode"};
  for (const char* text : bad)
    EXPECT_THROW(kivsim::ParseFaultRule(text), std::invalid_argument) << text;
}

}  // namespace
