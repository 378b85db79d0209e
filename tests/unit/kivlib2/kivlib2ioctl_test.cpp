// SPDX-License-Identifier: Apache-2.0
// Driver transport against kivsim: one open/ioctl/close per request on the adapter's own control
// device, the command record the driver receives, the IOC status extraction and the library's
// last IOC status, transport failures, refused handles and the hard reset.
#include "kivlib2_fixture.h"

namespace kivlib2test {
namespace {

class KivLib2Transport : public KivLib2Sim {};

// Each handle is put through six entry points that must agree on the status. The trace is checked
// once after the loop, so a single device open by any of these calls fails the test.
TEST_F(KivLib2Transport, RefusedHandlesNeverOpenTheDevice) {
  AddAdapter();
  ASSERT_EQ(Start(), 1u);
  // With one adapter added, 0x01000001 is the handle that works in the other tests. Changing the
  // top byte (0x02..., 0x08...) makes the handle invalid, while keeping it and asking for number 2
  // gives a well-formed handle with no adapter behind it.
  struct Case {
    KIVLIB2_HANDLE handle;
    VANTIX_STATUS expected;
  } cases[] = {
      {0x02000001, VANTIX_STATUS_INVALID_HANDLE},
      {0x08000001, VANTIX_STATUS_INVALID_HANDLE},
      {0x01000002, VANTIX_STATUS_ADAPTER_NOT_FOUND},
  };
  for (const Case& c : cases) {
    KIVLIB2_HANDLE h = c.handle;
    U8 reply[64] = {};
    U32 replyLength = sizeof(reply);
    U32 length = 0;
    ZPI2_TOOLBOX_REPLY toolReply = {};
    EXPECT_EQ(KivLib2GetIocFacts(&h, reply, &replyLength, nullptr), c.expected);
    EXPECT_EQ(replyLength, sizeof(reply)) << "outputs stay untouched";
    EXPECT_EQ(KivLib2FirmwareUpload(&h, nullptr, 0, 0, 1, reply, &replyLength, nullptr),
              c.expected);
    EXPECT_EQ(KivLib2ToolBoxClean(&h, ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES, &toolReply, nullptr),
              c.expected);
    EXPECT_EQ(KivLib2ConfigGetPage(&h, 0, 9, 0, 0, KivLib2ConfigActionHeader, nullptr, &length),
              c.expected);
    EXPECT_EQ(KivLib2SendAndReceiveDiagResetIoctl(&h), c.expected);
    EXPECT_EQ(
        KivLib2SendSasIoUnitControl(&h, nullptr, ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT, 0, nullptr),
        c.expected);
  }
  // A null handle pointer is answered as a missing adapter, not as an invalid handle, and the
  // other null arguments do no harm on this path.
  EXPECT_EQ(KivLib2GetIocFacts(nullptr, nullptr, nullptr, nullptr),
            VANTIX_STATUS_ADAPTER_NOT_FOUND);
  EXPECT_TRUE(Trace().empty());
}

TEST_F(KivLib2Transport, EachRequestIsOneOpenIoctlCloseWithItsCommandRecord) {
  AddAdapter();
  ASSERT_EQ(Start(), 1u);
  KIVLIB2_HANDLE h = 0x01000001;
  U8 reply[64] = {};
  U32 replyLength = sizeof(reply);
  // Preset to ones so that the Size and Flags checks below prove the library wrote the record.
  KIVLIB2_IOC_STATUS status = {1, 1, 1, 1};
  ASSERT_EQ(KivLib2GetIocFacts(&h, reply, &replyLength, &status), VANTIX_STATUS_SUCCESS);
  std::vector<json> trace = Trace();
  // The trace holds open, ioctl and close in that order, which is why the command record is read
  // from trace[1].
  ExpectOpenIoctlClose(trace, 1, "/dev/kiv2ctl");
  const json& cmd = trace[1];
  EXPECT_EQ(cmd["request"], "0xC0484C14");
  // The driver's adapter number is not the low part of the handle: handle 0x01000001 goes out as
  // adapter 0 here.
  EXPECT_EQ(cmd["adapter_number"], 0);
  EXPECT_EQ(cmd["function"], "0x03");
  EXPECT_EQ(cmd["message"], "000000030000000000000000");  // 12 bytes, Function at byte 3
  EXPECT_EQ(cmd["reply_length"], 64);
  // This request type sends the same 10 that a descriptor with TimeoutSeconds 0 gets.
  EXPECT_EQ(cmd["timeout"], 10);
  EXPECT_EQ(cmd["data_in_length"], 0);
  EXPECT_EQ(cmd["data_out_length"], 0);
  // The reply reached the caller whole, and a clean reply leaves an empty status record.
  std::vector<U8> wire = HexBytes(cmd["reply"]);
  ASSERT_EQ(wire.size(), 64u);
  EXPECT_EQ(replyLength, 64u);
  EXPECT_EQ(std::vector<U8>(reply, reply + 64), wire);
  // Size is filled in even when there is no status to report, so callers must test Flags, not
  // Size, to learn whether one came back.
  EXPECT_EQ(status.Size, 16u);
  EXPECT_EQ(status.Flags, 0u);
}

// IOC status of a port facts request answered with a chosen IOCStatus (and log information).
TEST_F(KivLib2Transport, IocStatusExtractionWithAndWithoutLogInfo) {
  std::string index = AddAdapter();
  ASSERT_EQ(Start(), 1u);
  // Bit 0 of flags marks a reported IOCStatus and bit 1 log information. A rule with a third field
  // gives 3; one without it gives 1 and a log value of 0.
  struct Case {
    const char* rule;
    U32 flags;
    U16 iocStatus;
    U32 logInfo;
  } cases[] = {
      {"status=5:0x0022:0x31120303", 3, 0x0022, 0x31120303},
      {"status=5:0x0022", 1, 0x0022, 0},
      {"status=5:0x0004", 1, 0x0004, 0},
      {"status=5:0x7FFF:0x1", 3, 0x7FFF, 1},
  };
  for (const Case& c : cases) {
    // Drops the previous case's rule first, so that a case without log information cannot inherit
    // it.
    Verb({"fault", "@", index, "--clear"});
    Verb({"fault", "@", index, c.rule});
    KIVLIB2_HANDLE h = 0x01000001;
    U8 reply[28] = {};
    U32 replyLength = sizeof(reply);
    KIVLIB2_IOC_STATUS status = {};
    // An IOC error does not fail the call: the transport worked, so the result is success and the
    // error is found in the status record alone.
    EXPECT_EQ(KivLib2GetPortFacts(&h, 0, reply, &replyLength, &status), VANTIX_STATUS_SUCCESS)
        << c.rule;
    EXPECT_EQ(status.Size, 16u);
    EXPECT_EQ(status.Flags, c.flags) << c.rule;
    EXPECT_EQ(status.IocStatus, c.iocStatus) << c.rule;
    EXPECT_EQ(status.IocLogInfo, c.logInfo) << c.rule;
    KIVLIB2_IOC_STATUS last = {};
    EXPECT_EQ(KivLib2GetLastError(&last), VANTIX_STATUS_SUCCESS);
    EXPECT_EQ(memcmp(&last, &status, sizeof(last)), 0) << c.rule;
  }
  // The next clean request clears the last IOC status.
  Verb({"fault", "@", index, "--clear"});
  KIVLIB2_HANDLE h = 0x01000001;
  U8 reply[28] = {};
  U32 replyLength = sizeof(reply);
  ASSERT_EQ(KivLib2GetPortFacts(&h, 0, reply, &replyLength, nullptr), VANTIX_STATUS_SUCCESS);
  // The nines must be overwritten. After a clean request the library's record is empty down to
  // Size 0, unlike the caller's own record, which keeps Size 16.
  KIVLIB2_IOC_STATUS last = {9, 9, 9, 9};
  KivLib2GetLastError(&last);
  EXPECT_EQ(last.Size, 0u);
  EXPECT_EQ(last.Flags, 0u);
}

// A descriptor whose reply buffer cannot hold IOCStatus never reports one, nor does an unsigned
// one.
TEST_F(KivLib2Transport, ShortOrUnsignedDescriptorsReportNoStatus) {
  std::string index = AddAdapter();
  ASSERT_EQ(Start(), 1u);
  Verb({"fault", "@", index, "status=5:0x0022:0x1234"});
  // The limit lies between 19 and 20 bytes: 19 reports nothing, 20 reports both IOCStatus and log
  // information. The last row has ample room but no signature, and following a row that does
  // report, it also shows that the stale last status is cleared.
  struct Case {
    U32 replyLength;
    U32 signature;
    U32 flags;
  } cases[] = {
      {16, IOCTL_REQUEST_SIGNATURE, 0},
      {19, IOCTL_REQUEST_SIGNATURE, 0},
      {20, IOCTL_REQUEST_SIGNATURE, 3},
      {28, 0, 0},
  };
  for (const Case& c : cases) {
    U8 message[ZPI2_PORT_FACTS_REQUEST_LENGTH] = {0, 0, 0, ZPI2_FUNCTION_PORT_FACTS};
    U8 reply[28] = {};
    IOCTL_REQUEST request = MessageRequest(message, reply);
    request.Signature = c.signature;
    // The table shrinks the stated length while the real buffer stays at 28 bytes.
    request.ReplyLength = c.replyLength;
    EXPECT_EQ(StartIoctlRequest(gPtrLibraryExtension, &request), VANTIX_STATUS_SUCCESS);
    EXPECT_EQ(request.IocStatus.Size, 16u);
    EXPECT_EQ(request.IocStatus.Flags, c.flags) << c.replyLength;
    KIVLIB2_IOC_STATUS last = {};
    KivLib2GetLastError(&last);
    EXPECT_EQ(last.Flags, c.flags) << c.replyLength;
  }
  std::vector<json> commands = Commands();
  // All four requests reach the driver, the unsigned one included; a missing signature suppresses
  // the status, not the command.
  ASSERT_EQ(commands.size(), 4u);
  EXPECT_EQ(commands[0]["reply_length"], 16);
  EXPECT_EQ(HexBytes(commands[0]["reply"]).size(), 16u)
      << "the driver writes at most the reply size";
}

TEST_F(KivLib2Transport, CommandRecordCarriesTimeoutAndBufferPairs) {
  AddAdapter();
  ASSERT_EQ(Start(), 1u);
  // A timeout of 0 is replaced by 10, and nonzero values such as 512 and 7 pass through unchanged.
  struct Case {
    U32 timeoutSeconds;
    U32 dataInLength;
    U32 expectedTimeout;
  } cases[] = {{0, 0, 10}, {512, 0, 512}, {7, 76, 7}};
  for (const Case& c : cases) {
    U8 message[ZPI2_CONFIG_REQUEST_LENGTH] = {ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM, 0, 0,
                                              ZPI2_FUNCTION_CONFIG};
    message[20] = 0;   // version
    // The page length is counted in four-byte words: 19 * 4 = 76, the size of the page buffer.
    message[21] = 19;  // 76 bytes
    message[22] = 0;   // page 0
    message[23] = ZPI2_CONFIG_PAGETYPE_MANUFACTURING;
    U8 reply[24] = {};
    U8 page[76] = {};
    IOCTL_REQUEST request = MessageRequest(message, reply);
    // The length alone decides whether data is announced to the driver; the buffer pointer is set
    // in every case, even with length 0.
    request.DataInLength = c.dataInLength;
    request.DataInBuffer = page;
    request.TimeoutSeconds = c.timeoutSeconds;
    EXPECT_EQ(StartIoctlRequest(gPtrLibraryExtension, &request), VANTIX_STATUS_SUCCESS);
  }
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 3u);
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(commands[i]["timeout"], cases[i].expectedTimeout);
    EXPECT_EQ(commands[i]["data_in_length"], cases[i].dataInLength);
    EXPECT_EQ(HexBytes(commands[i]["message"]).size(), 28u) << "RequestSizeInWords 7";
  }
}

TEST_F(KivLib2Transport, DriverFailureIsAnIoctlErrorWithClearedStatus) {
  std::string index = AddAdapter();
  ASSERT_EQ(Start(), 1u);
  // The failure is set for the second command, so the first can leave a last IOC status of 0x0022
  // for the failed one to clear.
  Verb({"fault", "@", index, "status=5:0x0022", "fail-ioctl=2"});
  KIVLIB2_HANDLE h = 0x01000001;
  U8 reply[28] = {};
  U32 replyLength = sizeof(reply);
  ASSERT_EQ(KivLib2GetPortFacts(&h, 0, reply, &replyLength, nullptr),
            VANTIX_STATUS_SUCCESS);  // command 1
  KIVLIB2_IOC_STATUS last = {};
  KivLib2GetLastError(&last);
  ASSERT_EQ(last.IocStatus, 0x0022);
  // The length is both input and output, so it is set again before the buffer is reused.
  replyLength = sizeof(reply);
  KIVLIB2_IOC_STATUS status = {5, 5, 5, 5};
  EXPECT_EQ(KivLib2GetPortFacts(&h, 0, reply, &replyLength, &status),
            VANTIX_STATUS_IOCTL_ERROR);  // command 2
  EXPECT_EQ(replyLength, 0u);
  EXPECT_EQ(status.Size, 5u) << "a failed transport hands back no status record";
  KivLib2GetLastError(&last);
  const KIVLIB2_IOC_STATUS zero = {};
  EXPECT_EQ(memcmp(&last, &zero, sizeof(last)), 0);
}

TEST_F(KivLib2Transport, AdapterWithoutItsControlDeviceIsADiscoveryFailure) {
  AddAdapter();
  ASSERT_EQ(Start(), 1u);
  // The driver goes away after start-up, so the handle still resolves and the failure arises at
  // the device. Unlike a refused handle, this sets the reply length to 0.
  kivsim::testing::UseNoDriver();
  KIVLIB2_HANDLE h = 0x01000001;
  U8 reply[64] = {};
  U32 replyLength = sizeof(reply);
  EXPECT_EQ(KivLib2GetIocFacts(&h, reply, &replyLength, nullptr), VANTIX_STATUS_DISCOVERY_FAILURE);
  EXPECT_EQ(replyLength, 0u);
  EXPECT_EQ(KivLib2SendAndReceiveDiagResetIoctl(&h), VANTIX_STATUS_DISCOVERY_FAILURE);
  // The checks above are non-fatal, so this restore runs even when one of them fails.
  kivsim::testing::UseStateFolder(dir);
}

TEST_F(KivLib2Transport, HardResetSendsTheResetRecord) {
  // A number other than 0 shows that the reset record carries the driver's number, 5, while the
  // handle still ends in 1.
  std::string index = AddAdapter({"adapter_number=5"});
  ASSERT_EQ(Start(), 1u);
  KIVLIB2_HANDLE h = 0x01000001;
  EXPECT_EQ(KivLib2SendAndReceiveDiagResetIoctl(&h), 0u);
  std::vector<json> trace = Trace();
  ExpectOpenIoctlClose(trace, 1, "/dev/kiv2ctl");
  EXPECT_EQ(trace[1]["request"], "0xC00C4C18");
  EXPECT_EQ(trace[1]["adapter_number"], 5);

  Verb({"fault", "@", index, "reset-fail"});
  // Without this the first reset's three records would still be in the trace and the count of one
  // below would fail.
  kivsim::testing::ClearTrace();
  VANTIX_STATUS refused = KivLib2SendAndReceiveDiagResetIoctl(&h);
  // The cast makes the sign of the status visible. The device must be closed after a refused reset
  // as well, which the next check covers.
  EXPECT_LT(static_cast<S32>(refused), 0) << "the driver's negative result is passed on";
  ExpectOpenIoctlClose(Trace(), 1, "/dev/kiv2ctl");
}

}  // namespace
}  // namespace kivlib2test
