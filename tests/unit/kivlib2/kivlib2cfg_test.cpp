// SPDX-License-Identifier: Apache-2.0
// Configuration pages against kivsim: the two requests of a page read and write and their bytes,
// the status mapping of controller rejections, buffers smaller than the page, and the platform
// wrappers and page accessors with the shared status folding.
#include "kivlib2_fixture.h"
#include "palcfg.h"
#include "palmemio.h"

namespace kivlib2test {
namespace {

// Drives configuration page reads and writes through the library calls, the platform wrappers and
// the page accessors, against one simulated adapter. Each test starts with the library running and
// an empty trace. Returned bytes are compared with the copy kivsim saves to a file, and the trace
// shows how many requests went out and what they carried. A page access is a header request, which
// yields the size, followed by a request for the page itself, so the request count tells at which
// step a call was refused. Fault rules and erased or enlarged pages provoke the failures.
class KivLib2Config : public KivLib2OneAdapter {};

TEST_F(KivLib2Config, ReadCostsHeaderThenPageRequest) {
  std::vector<U8> expected = SavedPage(index, "man0", "nvram");
  ASSERT_EQ(expected.size(), 76u);
  // Saving the reference copy ran a kivsim verb; clearing here leaves only the read under test in
  // the trace.
  kivsim::testing::ClearTrace();
  U8 page[76] = {};
  U32 length = sizeof(page);
  ASSERT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                                 KivLib2ConfigActionNVRAM, page, &length),
            VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(length, 76u);
  EXPECT_EQ(std::vector<U8>(page, page + 76), expected);

  std::vector<json> trace = Trace();
  ExpectOpenIoctlClose(trace, 2, "/dev/kiv2ctl");
  // Each request leaves three trace entries, open, ioctl and close, so the two ioctls sit at
  // indexes 1 and 4.
  std::vector<U8> header = HexBytes(trace[1]["message"]);
  std::vector<U8> read = HexBytes(trace[4]["message"]);
  ASSERT_EQ(header.size(), 28u);
  ASSERT_EQ(read.size(), 28u);
  EXPECT_EQ(header[0], ZPI2_CONFIG_ACTION_PAGE_HEADER);
  EXPECT_EQ(header[3], ZPI2_FUNCTION_CONFIG);
  // Bytes 20 to 23 are the page header and 24 to 27 the page address. Before the controller has
  // answered, only page number 0 and type 9 are known, so the length byte is still zero.
  EXPECT_EQ(std::vector<U8>(header.begin() + 20, header.end()),
            (std::vector<U8>{0, 0, 0, 9, 0, 0, 0, 0}));
  // The header request moves no page data; the size comes back in the 24-byte reply alone.
  EXPECT_EQ(trace[1]["data_in_length"], 0);
  EXPECT_EQ(trace[1]["reply_length"], 24);
  EXPECT_EQ(read[0], ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM);
  // the page request carries the header the controller answered
  EXPECT_EQ(std::vector<U8>(read.begin() + 20, read.begin() + 24),
            std::vector<U8>(expected.begin(), expected.begin() + 4));
  // The transfer length follows from the answered header: its length byte counts 4-byte words, and
  // 19 words are 76 bytes.
  EXPECT_EQ(trace[4]["data_in_length"], 76);
  EXPECT_EQ(trace[4]["timeout"], 10);
}

TEST_F(KivLib2Config, CopiesTheSmallerOfBufferAndPage) {
  std::vector<U8> expected = SavedPage(index, "man5", "nvram");
  ASSERT_EQ(expected.size(), 144u);
  // The length goes in as the buffer's capacity, and the same variable comes back as the page's
  // size.
  for (U32 bufferLength : {20u, 143u, 144u, 200u}) {
    // Eight spare bytes past the announced capacity show a write beyond it. With a capacity of 20,
    // bytes 20 to 27 must stay 0xCC; with 200, everything from byte 144 on must.
    std::vector<U8> buffer(bufferLength + 8, 0xCC);
    U32 length = bufferLength;
    ASSERT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 5, 0,
                                   KivLib2ConfigActionNVRAM, buffer.data(), &length),
              VANTIX_STATUS_SUCCESS);
    EXPECT_EQ(length, 144u) << "the page size comes back";
    size_t copied = std::min<size_t>(bufferLength, 144);
    EXPECT_EQ(std::vector<U8>(buffer.begin(), buffer.begin() + copied),
              std::vector<U8>(expected.begin(), expected.begin() + copied))
        << bufferLength;
    for (size_t i = copied; i < buffer.size(); i++)
      ASSERT_EQ(buffer[i], 0xCC) << bufferLength << " byte " << i;
  }
}

// The header action succeeds with or without a buffer, even one of 8 bytes for a 176-byte page. A
// page action without a buffer fails, but still reports the size, so a caller can allocate and ask
// again.
TEST_F(KivLib2Config, SizeQueriesWithoutBuffer) {
  struct Case {
    KIVLIB2_CONFIG_ACTION action;
    bool withBuffer;
    VANTIX_STATUS expected;
  } cases[] = {
      {KivLib2ConfigActionHeader, false, VANTIX_STATUS_SUCCESS},
      {KivLib2ConfigActionHeader, true, VANTIX_STATUS_SUCCESS},
      {KivLib2ConfigActionCurrent, false, VANTIX_STATUS_INSUFFICIENT_BUFFER},
  };
  for (const Case& c : cases) {
    kivsim::testing::ClearTrace();
    U8 buffer[8] = {};
    U32 length = c.withBuffer ? sizeof(buffer) : 0;
    EXPECT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_EXTENDED, 0,
                                   ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT, c.action,
                                   c.withBuffer ? buffer : nullptr, &length),
              c.expected);
    // Extended pages count their length in 4-byte words too: 44 words make 176 bytes.
    EXPECT_EQ(length, 176u) << "extended page size from ExtPageLength";
    EXPECT_EQ(Commands().size(), 1u) << "only the header request";
  }
  // Without this the requests of the last case would still be in the trace, and the check that
  // nothing was sent would fail.
  kivsim::testing::ClearTrace();
  U32 length = 0;
  EXPECT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_EXTENDED, 0, 0,
                                 KivLib2ConfigActionHeader, nullptr, &length),
            VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_EQ(KivLib2ConfigSetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_EXTENDED, 1, 0,
                                 KivLib2ConfigActionNVRAM, nullptr, &length),
            VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_TRUE(Trace().empty())
      << "an extended page without extended type is refused before sending";
}

// Controller rejections: the library result is mapped, the exact IOCStatus stays in the last
// status.
TEST_F(KivLib2Config, RejectionsMapToLibraryStatus) {
  // In a rule, a number after the slash limits it to one configuration action. "4/6" therefore
  // lets the header request pass and hits the NVRAM read, giving two requests; the other rules
  // already reject the header request, giving one.
  struct Case {
    const char* rule;
    VANTIX_STATUS expected;
    U16 iocStatus;
    size_t requests;
  } cases[] = {
      {"status=4:0x0020", VANTIX_STATUS_CONFIG_INVALID_ACTION, 0x0020, 1},
      {"status=4:0x0021", VANTIX_STATUS_CONFIG_INVALID_TYPE, 0x0021, 1},
      {"status=4:0x0022:0x77", VANTIX_STATUS_CONFIG_INVALID_PAGE, 0x0022, 1},
      {"status=4:0x0001", VANTIX_STATUS_CONFIG_INVALID_PAGE, 0x0001, 1},
      {"status=4:0x0023", VANTIX_STATUS_FAILED, 0x0023, 1},
      {"status=4:0x0004", VANTIX_STATUS_FAILED, 0x0004, 1},
      {"status=4/6:0x0022", VANTIX_STATUS_CONFIG_INVALID_PAGE, 0x0022,
       2},  // header passes, page read fails
  };
  for (const Case& c : cases) {
    // An older rule left in place could reject the header request before the new rule is reached,
    // which would spoil the last case's count of two.
    Verb({"fault", "@", index, "--clear"});
    Verb({"fault", "@", index, c.rule});
    kivsim::testing::ClearTrace();
    U8 page[76];
    memset(page, 0xCC, sizeof(page));
    U32 length = sizeof(page);
    EXPECT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                                   KivLib2ConfigActionNVRAM, page, &length),
              c.expected)
        << c.rule;
    KIVLIB2_IOC_STATUS last = {};
    KivLib2GetLastError(&last);
    // 0x0022 and 0x0001 both map to CONFIG_INVALID_PAGE, and 0x0023 and 0x0004 both to FAILED;
    // only the last status tells them apart.
    EXPECT_EQ(last.IocStatus, c.iocStatus) << c.rule;
    EXPECT_EQ(Commands().size(), c.requests) << c.rule;
    EXPECT_EQ(length, 76u) << "a failed read leaves the size alone";
    EXPECT_EQ(page[0], 0xCC) << "a failed read copies nothing";
  }
  // With the rules gone, the failure below can only come from the erased page.
  Verb({"fault", "@", index, "--clear"});
  Verb({"page", "@", index, "man1", "--erase"});
  U32 length = 0;
  EXPECT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 1, 0,
                                 KivLib2ConfigActionHeader, nullptr, &length),
            VANTIX_STATUS_CONFIG_INVALID_PAGE)
      << "an erased page";
}

TEST_F(KivLib2Config, WriteSendsHeaderThenPageAndReachesNvram) {
  std::vector<U8> page = SavedPage(index, "man0", "nvram");
  ASSERT_EQ(page.size(), 76u);
  // The text is padded with blanks to exactly 16 characters, so the copy overwrites the whole span
  // and brings no terminator along.
  memcpy(&page[44], "ASSEMBLY-0042   ", 16);
  kivsim::testing::ClearTrace();
  U32 length = 76;
  ASSERT_EQ(KivLib2ConfigSetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                                 KivLib2ConfigActionNVRAM, page.data(), &length),
            VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(length, 76u);
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(HexBytes(commands[0]["message"])[0], ZPI2_CONFIG_ACTION_PAGE_HEADER);
  EXPECT_EQ(HexBytes(commands[1]["message"])[0], ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM);
  // The page travels towards the controller here, so the 76 bytes are counted as data out and
  // nothing comes in.
  EXPECT_EQ(commands[1]["data_out_length"], 76);
  EXPECT_EQ(commands[1]["data_in_length"], 0);
  // The stored copy is fetched through kivsim, not through the library, so a fault shared by the
  // library's read and write could not hide itself.
  EXPECT_EQ(SavedPage(index, "man0", "nvram"), page);

  // The header action cannot write: refused after the header request went out.
  kivsim::testing::ClearTrace();
  EXPECT_EQ(KivLib2ConfigSetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0,
                                 KivLib2ConfigActionHeader, page.data(), &length),
            VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_EQ(Commands().size(), 1u);
}

// ---- Platform wrappers ----
TEST_F(KivLib2Config, HeaderWrapperReportsSizeAndVersionZero) {
  // The outputs start with values other than the expected ones, so each zero below proves that the
  // wrapper wrote it.
  U8 version = 0x55;
  U16 size = 0;
  U16 status = 9;
  U32 logInfo = 9;
  EXPECT_TRUE(ConfigReadHeader(handle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 5, &version, 0, 0x1234,
                               &size, &status, &logInfo));
  EXPECT_EQ(size, 144) << "manufacturing page 5 with 8 phys";
  EXPECT_EQ(version, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
  // The fixture's start cleared the trace, so command 0 is this wrapper's header request. The
  // caller passed address 0x1234, yet the message must carry 0.
  std::vector<U8> header = HexBytes(Commands().at(0)["message"]);
  EXPECT_EQ(Le32(header, 24), 0u) << "header reads use page address 0";
}

TEST_F(KivLib2Config, HeaderWrapperRefusesSizesBeyondItsOutput) {
  std::vector<U8> page = SavedPage(index, "sasiounit0", "current");
  ASSERT_GE(page.size(), 16u);
  page.resize(0x10004, 0);  // 65540 bytes: ExtPageLength 16385 words
  // Bytes 4 and 5 hold ExtPageLength, low byte first: 0x4001 is 16385 words, or 65540 bytes. That
  // exceeds a 16-bit size, which would wrap to 4.
  page[4] = 0x01;
  page[5] = 0x40;
  std::string file = dir + "/sas0-huge.bin";
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(page.data(), 1, page.size(), f);
  fclose(f);
  std::string err;
  // Kivsim is called directly because Verb expects success, while a refusal here must only skip
  // the test. The folder name and the reload, which Verb would supply, are therefore handled by
  // hand.
  if (kivsim::testing::Kivsim({"page", dir, index, "sasiounit0", "--load", file}, nullptr, &err) !=
      0) {
    GTEST_SKIP() << "kivsim refuses the page: " << err;
  }
  ASSERT_EQ(kivsim::testing::ReloadState(), "");
  U32 length = 0;
  ASSERT_EQ(KivLib2ConfigGetPage(&handle, 0, ZPI2_CONFIG_PAGETYPE_EXTENDED, 0,
                                 ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT, KivLib2ConfigActionHeader,
                                 nullptr, &length),
            VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(length, 0x10004u) << "the library reports the whole size";
  U8 version = 0;
  // A starting value that is neither the true size nor the wrapped 4 shows that the refused call
  // left the output untouched.
  U16 size = 0x1234;
  U16 status = 0;
  U32 logInfo = 0;
  EXPECT_FALSE(ConfigReadHeader(handle, ZPI2_CONFIG_PAGETYPE_EXTENDED, 0, &version,
                                ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT, 0, &size, &status, &logInfo));
  EXPECT_EQ(size, 0x1234) << "no wrapped size";
  ZPI2_CONFIG_PAGE_SASIOUNIT_0* sas0 = nullptr;
  // The accessor meets the same oversized page and has to fail as well, leaving no page for the
  // caller to free.
  EXPECT_FALSE(readSasIoUnit0(handle, &sas0, &status, &logInfo));
  EXPECT_EQ(sas0, nullptr);
}

TEST_F(KivLib2Config, WrappersRefuseForeignActionsWithoutSending) {
  U8 page[156] = {};
  U16 status = 9;
  U32 logInfo = 9;
  EXPECT_FALSE(ConfigReadPage(handle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0, 0, 76,
                              ZPI2_CONFIG_ACTION_PAGE_WRITE_CURRENT, page, 0, &status, &logInfo));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
  // Type and length bytes describe a proper 76-byte manufacturing page, 19 words, so the writes
  // below can be refused only for their action.
  page[3] = ZPI2_CONFIG_PAGETYPE_MANUFACTURING;
  page[1] = 19;
  for (U8 action : {ZPI2_CONFIG_ACTION_PAGE_READ_NVRAM, ZPI2_CONFIG_ACTION_PAGE_DEFAULT,
                    ZPI2_CONFIG_ACTION_PAGE_HEADER}) {
    EXPECT_FALSE(ConfigWritePage(handle, action, 0, page, &status, &logInfo)) << int(action);
  }
  EXPECT_TRUE(Trace().empty());
}

// ConfigWritePage gets no length, type or page number from its caller, so all of them must be
// right in the buffer: bytes 4 and 5 give 39 words, or 156 bytes, and the header bytes select the
// extended ethernet page 1.
TEST_F(KivLib2Config, WriteWrapperTakesLengthAndTypeFromThePage) {
  std::vector<U8> eth1 = SavedPage(index, "eth1", "nvram");
  ASSERT_EQ(eth1.size(), 156u);
  ASSERT_EQ(eth1[4] | (eth1[5] << 8), 39);
  // The 16 characters cover bytes 124 to 139, inside the 156-byte page and clear of its header.
  memcpy(&eth1[124], "ferrox-test-host", 16);
  eth1[3] &= ZPI2_CONFIG_PAGETYPE_MASK;  // writers clear the attribute bits first
  kivsim::testing::ClearTrace();
  U16 status = 9;
  U32 logInfo = 9;
  EXPECT_TRUE(ConfigWritePage(handle, ZPI2_CONFIG_ACTION_PAGE_WRITE_NVRAM, 0, eth1.data(), &status,
                              &logInfo));
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  std::vector<U8> write = HexBytes(commands[1]["message"]);
  EXPECT_EQ(commands[1]["data_out_length"], 156);
  EXPECT_EQ(write[6], ZPI2_CONFIG_EXTPAGETYPE_ETHERNET);
  // Byte 23 may carry attribute bits next to the type, so only the masked part is compared.
  EXPECT_EQ(write[23] & ZPI2_CONFIG_PAGETYPE_MASK, ZPI2_CONFIG_PAGETYPE_EXTENDED);
  EXPECT_EQ(write[22], 1);
  std::vector<U8> stored = SavedPage(index, "eth1", "nvram");
  ASSERT_EQ(stored.size(), 156u);
  eth1[3] = stored[3];  // the controller keeps its own attribute bits
  EXPECT_EQ(stored, eth1);
}

TEST_F(KivLib2Config, RejectedPageIsFalseWithZeroOutputsButExactLastStatus) {
  Verb({"fault", "@", index, "status=4/5:0x0022:0x1234"});  // READ_DEFAULT pages only
  U8 page[76] = {};
  U16 status = 9;
  U32 logInfo = 9;
  EXPECT_FALSE(ConfigReadPage(handle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0, 0, 76,
                              ZPI2_CONFIG_ACTION_PAGE_READ_DEFAULT, page, 0, &status, &logInfo));
  // The wrapper reports the rejection by its FALSE result alone and zeroes both outputs; a caller
  // that needs the controller's code must take it from KivLib2GetLastError.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
  KIVLIB2_IOC_STATUS last = {};
  KivLib2GetLastError(&last);
  EXPECT_EQ(last.IocStatus, 0x0022);
  EXPECT_EQ(last.IocLogInfo, 0x1234u);
  // The rule is still active, but it matches only the default read, so reading the current copy
  // succeeds.
  EXPECT_TRUE(ConfigReadPage(handle, ZPI2_CONFIG_PAGETYPE_MANUFACTURING, 0, 0, 0, 76,
                             ZPI2_CONFIG_ACTION_PAGE_READ_CURRENT, page, 0, &status, &logInfo));
}

// ---- Page accessors ----
TEST_F(KivLib2Config, FixedSizeAccessorsFillTheirLength) {
  struct Case {
    const char* page;
    // The accessors share one signature and take no buffer length, so the caller must know each
    // page's fixed size and supply at least that much.
    BOOLEAN (*read)(U32, VOID*, U16*, U32*);
    const char* copy;
    size_t length;
  } cases[] = {
      {"man0", readManPage0, "nvram", 76},
      {"man1", readManPage1, "nvram", 260},
      {"iounit0", readIoUnitPage0, "current", 20},
      {"bios3", readBiosPage3, "nvram", 32},
  };
  for (const Case& c : cases) {
    std::vector<U8> expected = SavedPage(index, c.page, c.copy);
    // The stored page may be longer than the accessor's fixed length; only the first part is then
    // compared.
    ASSERT_GE(expected.size(), c.length) << c.page;
    std::vector<U8> buffer(c.length + 8, 0xCC);
    U16 status = 9;
    U32 logInfo = 9;
    EXPECT_TRUE(c.read(handle, buffer.data(), &status, &logInfo)) << c.page;
    EXPECT_EQ(std::vector<U8>(buffer.begin(), buffer.begin() + c.length),
              std::vector<U8>(expected.begin(), expected.begin() + c.length))
        << c.page;
    EXPECT_EQ(buffer[c.length], 0xCC) << c.page << ": nothing past the fixed length";
  }
}

TEST_F(KivLib2Config, LongerManPage0FillsOnlyItsBuffer) {
  std::vector<U8> longer = SavedPage(index, "man0", "nvram");
  longer.resize(96, 0x5A);
  // The length byte must match the grown page: 24 words are 96 bytes.
  longer[1] = 24;
  std::string file = dir + "/man0-long.bin";
  FILE* f = fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(longer.data(), 1, longer.size(), f);
  fclose(f);
  std::string out, err;
  if (kivsim::testing::Kivsim({"page", dir, index, "man0", "--load", file}, &out, &err) != 0) {
    GTEST_SKIP() << "kivsim keeps manufacturing page 0 at its catalogue size: " << err;
  }
  ASSERT_EQ(kivsim::testing::ReloadState(), "");
  // The buffer holds all 96 bytes, so an overlong copy would show up as 0x5A at byte 76 instead of
  // running past the allocation.
  std::vector<U8> buffer(96, 0xCC);
  U16 status = 0;
  U32 logInfo = 0;
  EXPECT_TRUE(readManPage0(handle, buffer.data(), &status, &logInfo));
  EXPECT_EQ(std::vector<U8>(buffer.begin(), buffer.begin() + 76),
            std::vector<U8>(longer.begin(), longer.begin() + 76));
  EXPECT_EQ(buffer[76], 0xCC);
}

// These pages vary in size, so the accessor allocates the buffer and passes ownership to the
// caller, who releases it with MemFree.
TEST_F(KivLib2Config, AllocatingAccessorsHandBackThePage) {
  ZPI2_CONFIG_PAGE_MAN_5* man5 = nullptr;
  ZPI2_CONFIG_PAGE_SASIOUNIT_0* sas0 = nullptr;
  ZPI2_CONFIG_PAGE_SASIOUNIT_1* sas1 = nullptr;
  U16 status = 0;
  U32 logInfo = 0;
  ASSERT_TRUE(readManPage5(handle, &man5, &status, &logInfo));
  ASSERT_TRUE(readSasIoUnit0(handle, &sas0, &status, &logInfo));
  ASSERT_TRUE(readSasIoUnit1(handle, &sas1, &status, &logInfo));
  std::vector<U8> man5Bytes = SavedPage(index, "man5", "nvram");
  std::vector<U8> sas0Bytes = SavedPage(index, "sasiounit0", "current");
  EXPECT_EQ(memcmp(man5, man5Bytes.data(), man5Bytes.size()), 0);
  EXPECT_EQ(memcmp(sas0, sas0Bytes.data(), sas0Bytes.size()), 0);
  EXPECT_EQ(man5->NumPhys, 8);
  EXPECT_EQ(sas0->NumPhys, 8);
  EXPECT_EQ(sas1->NumPhys, 8);
  EXPECT_EQ(sas0->Header.ExtPageType, ZPI2_CONFIG_EXTPAGETYPE_SAS_IO_UNIT);
  MemFree(man5);
  MemFree(sas0);
  MemFree(sas1);
}

TEST_F(KivLib2Config, FailedSasIoUnitReadLeavesNoPage) {
  Verb({"fault", "@", index, "status=4/1:0x0022"});  // header passes, READ_CURRENT fails
  // Both pointers start as a non-null address that is not meant to be read, so the null checks
  // prove that the accessors cleared them.
  ZPI2_CONFIG_PAGE_SASIOUNIT_0* sas0 =
      reinterpret_cast<ZPI2_CONFIG_PAGE_SASIOUNIT_0*>(&handle);  // overwritten
  ZPI2_CONFIG_PAGE_SASIOUNIT_1* sas1 = reinterpret_cast<ZPI2_CONFIG_PAGE_SASIOUNIT_1*>(&handle);
  U16 status = 0;
  U32 logInfo = 0;
  EXPECT_FALSE(readSasIoUnit0(handle, &sas0, &status, &logInfo));
  EXPECT_EQ(sas0, nullptr);
  EXPECT_FALSE(readSasIoUnit1(handle, &sas1, &status, &logInfo));
  EXPECT_EQ(sas1, nullptr);
  EXPECT_EQ(Commands().size(), 6u) << "each: the size header, then the page read's header and page";

  Verb({"fault", "@", index, "--clear"});
  // An erased page already fails at the header request, before there is a size to allocate for.
  Verb({"page", "@", index, "man5", "--erase"});
  ZPI2_CONFIG_PAGE_MAN_5* man5 = nullptr;
  EXPECT_FALSE(readManPage5(handle, &man5, &status, &logInfo));
  EXPECT_EQ(man5, nullptr) << "no header, no buffer";
}

}  // namespace
}  // namespace kivlib2test
