// SPDX-License-Identifier: Apache-2.0
// Firmware transfer, facts and tool requests against kivsim: the download and upload request
// bytes in both forms, the size query and short reply buffers, the controller's verdict in the
// status record, the toolbox flags check, the version check and SAS IO unit control.
#include "kivlib2_fixture.h"

namespace kivlib2test {
namespace {

// Sends firmware, facts, toolbox and SAS control requests through the library and compares the
// traced message bytes, lengths and timeouts with the expected layout. Results arrive on two
// levels: the return value tells whether the library sent the request, and the controller's own
// verdict is in the status record, so both are checked. Most tests share the handle and index of a
// fixture with one adapter, while the last two add adapters of other kinds to KivLib2Sim. Where a
// test counts or indexes traced calls after earlier ones, it clears the trace first.
class KivLib2Firmware : public KivLib2OneAdapter {};

TEST_F(KivLib2Firmware, DownloadRequestBytes) {
  struct Case {
    U8 imageType;
    U32 lastSegment;
    U32 offset;
    U8 msgFlags;
  } cases[] = {
      {ZPI2_FW_DOWNLOAD_ITYPE_COMPLETE, 1, 0, 0x01},
      {ZPI2_FW_DOWNLOAD_ITYPE_BIOS, 0, 0x10000, 0x00},
      {ZPI2_FW_DOWNLOAD_ITYPE_FW, 2, 0x200, 0x00},  // only 1 sets the last-segment flag
  };
  std::vector<U8> data(1000, 0xA5);
  for (const Case& c : cases) {
    // The trace grows with each call, so it is emptied to keep this download at indexes 0 to 2.
    kivsim::testing::ClearTrace();
    U8 reply[20] = {};
    U32 replyLength = sizeof(reply);
    ASSERT_EQ(KivLib2FirmwareDownload(&handle, data.data(), static_cast<U32>(data.size()), c.offset,
                                      c.imageType, c.lastSegment, reply, &replyLength, nullptr),
              VANTIX_STATUS_SUCCESS);
    std::vector<json> trace = Trace();
    ExpectOpenIoctlClose(trace, 1, "/dev/kiv2ctl");
    const json& cmd = trace.at(1);
    std::vector<U8> m = HexBytes(cmd["message"]);
    // The long form is a 24-byte header followed by a 12-byte details part, whose length appears
    // in byte 22. Offset and size are its last two words, at bytes 28 and 32.
    ASSERT_EQ(m.size(), 36u);
    EXPECT_EQ(m[0], c.imageType);
    EXPECT_EQ(m[3], ZPI2_FUNCTION_FW_DOWNLOAD);
    EXPECT_EQ(m[7], c.msgFlags);
    // The total is the length of this call's data, not offset plus length: the row with offset
    // 0x10000 also sends 1000.
    EXPECT_EQ(Le32(m, 12), 1000u) << "total image size";
    EXPECT_EQ(m[22], 12) << "details length";
    EXPECT_EQ(Le32(m, 28), c.offset);
    EXPECT_EQ(Le32(m, 32), 1000u) << "image size";
    // Together with the fields checked above and below, these 20 positions cover the whole 36-byte
    // message, so a stray value anywhere in it is noticed.
    for (size_t i : {1u,  2u,  4u,  5u,  6u,  8u,  9u,  10u, 11u, 16u,
                     17u, 18u, 19u, 20u, 21u, 23u, 24u, 25u, 26u, 27u}) {
      EXPECT_EQ(m[i], 0) << "byte " << i;
    }
    EXPECT_EQ(cmd["data_out_length"], 1000);
    EXPECT_EQ(cmd["data_in_length"], 0);
    EXPECT_EQ(cmd["reply_length"], 20);
    EXPECT_EQ(cmd["timeout"], 60);
    EXPECT_EQ(replyLength, 20u);
  }
}

TEST_F(KivLib2Firmware, DownloadVerdictTravelsInTheStatusRecord) {
  // Makes the simulated controller answer function 9, the download, with status 4.
  Verb({"fault", "@", index, "status=9:0x0004"});
  std::vector<U8> data(64, 1);
  U8 reply[20] = {};
  // Shorter than the 20-byte reply but long enough for the function code at byte 3, which is
  // checked at the end.
  U32 replyLength = 12;
  KIVLIB2_IOC_STATUS status = {};
  EXPECT_EQ(KivLib2FirmwareDownload(&handle, data.data(), 64, 0, ZPI2_FW_DOWNLOAD_ITYPE_FW, 1,
                                    reply, &replyLength, &status),
            VANTIX_STATUS_SUCCESS);
  // Flag value 1 means that the status is valid and no log info came with it. The call itself
  // still returned success, so a caller that ignores the record would miss the rejection.
  EXPECT_EQ(status.Flags, 1u);
  EXPECT_EQ(status.IocStatus, 4);
  EXPECT_EQ(replyLength, 12u) << "no more than the caller's buffer";
  EXPECT_EQ(reply[3], ZPI2_FUNCTION_FW_DOWNLOAD);
}

TEST_F(KivLib2Firmware, UploadSizeQueryAndShortReply) {
  std::vector<U8> region = SavedRegion(index, "boot");
  ASSERT_FALSE(region.empty());
  U8 reply[24];
  memset(reply, 0xCC, sizeof(reply));
  U32 replyLength = sizeof(reply);
  // A null buffer with length 0 asks for the size of the region instead of its data. The answer is
  // in bytes 20 to 23 of the reply, so the caller has to offer the full 24 bytes.
  ASSERT_EQ(KivLib2FirmwareUpload(&handle, nullptr, 0, 0, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, reply,
                                  &replyLength, nullptr),
            VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(replyLength, 24u);
  std::vector<U8> got(reply, reply + 24);
  EXPECT_EQ(Le32(got, 20), region.size());
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  std::vector<U8> m = HexBytes(commands[0]["message"]);
  ASSERT_EQ(m.size(), 36u);
  EXPECT_EQ(m[0], ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH);
  EXPECT_EQ(m[3], ZPI2_FUNCTION_FW_UPLOAD);
  EXPECT_EQ(m[7], 0);
  EXPECT_EQ(Le32(m, 12), 0u) << "uploads carry no total size";
  EXPECT_EQ(m[22], 12);
  EXPECT_EQ(Le32(m, 32), 0u);
  EXPECT_EQ(commands[0]["data_in_length"], 0);
  EXPECT_EQ(commands[0]["reply_length"], 24);

  memset(reply, 0xCC, sizeof(reply));
  // A reply buffer of 16 bytes is accepted and the call succeeds, yet the size field lies beyond
  // it. The 0xCC bytes show that nothing is written past the length given.
  replyLength = 16;
  ASSERT_EQ(KivLib2FirmwareUpload(&handle, nullptr, 0, 0, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, reply,
                                  &replyLength, nullptr),
            VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(replyLength, 16u);
  for (size_t i = 16; i < 24; i++)
    EXPECT_EQ(reply[i], 0xCC) << "the size is lost with a 16-byte reply";
}

TEST_F(KivLib2Firmware, UploadInPiecesReturnsTheRegion) {
  std::vector<U8> region = SavedRegion(index, "firmware");
  // The region must exceed one piece of 0x10000 bytes, or the loop would never test a non-zero
  // offset.
  ASSERT_GT(region.size(), 0x10000u);
  std::vector<U8> image(region.size(), 0);
  U32 pieces = 0;
  for (U32 offset = 0; offset < image.size(); pieces++) {
    // The last piece is cut to what is left, which keeps the upload inside the image. A region of
    // 0x18000 bytes would be read as 0x10000 and then 0x8000.
    U32 piece = std::min<U32>(0x10000, static_cast<U32>(image.size()) - offset);
    U8 reply[24] = {};
    U32 replyLength = sizeof(reply);
    KIVLIB2_IOC_STATUS status = {};
    ASSERT_EQ(KivLib2FirmwareUpload(&handle, image.data() + offset, piece, offset,
                                    ZPI2_FW_UPLOAD_ITYPE_FW_FLASH, reply, &replyLength, &status),
              VANTIX_STATUS_SUCCESS);
    // Checked apart from the return value, because a piece refused by the controller would also
    // return success.
    ASSERT_EQ(status.Flags, 0u);
    offset += piece;
  }
  EXPECT_EQ(image, region);
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), pieces);
  std::vector<U8> last = HexBytes(commands.back()["message"]);
  // The last piece starts after the pieces - 1 full ones, and its length is the remainder.
  EXPECT_EQ(Le32(last, 28), (pieces - 1) * 0x10000u);
  EXPECT_EQ(commands.back()["data_in_length"], region.size() - (pieces - 1) * 0x10000u);
}

TEST_F(KivLib2Firmware, FactsRepliesAreCutToTheCallersBuffer) {
  Verb({"set", "@", index, "msg_version=0x0205", "product_id=0x2213", "number_of_ports=2"});
  U8 reply[64];
  memset(reply, 0xCC, sizeof(reply));
  // 30 bytes end shortly after the product ID at bytes 26 and 27, so both checked fields arrive
  // and byte 30 is the first that must keep its fill.
  U32 replyLength = 30;
  ASSERT_EQ(KivLib2GetIocFacts(&handle, reply, &replyLength, nullptr), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(replyLength, 30u);
  std::vector<U8> got(reply, reply + 64);
  EXPECT_EQ(got[0] | (got[1] << 8), 0x0205);
  EXPECT_EQ(got[22], 2) << "NumberOfPorts";
  EXPECT_EQ(got[26] | (got[27] << 8), 0x2213) << "ProductID";
  EXPECT_EQ(got[30], 0xCC);

  kivsim::testing::ClearTrace();
  U8 port[28] = {};
  // The length is updated in both directions of use: it is the room offered on entry and the
  // number of bytes returned afterwards.
  U32 portLength = 100;  // larger than the reply: only 28 bytes come back
  ASSERT_EQ(KivLib2GetPortFacts(&handle, 3, port, &portLength, nullptr), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(portLength, 28u);
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  // Twelve bytes in hex: function 0x05 is at byte 3 and port number 3 at byte 6.
  EXPECT_EQ(commands[0]["message"], "000000050000030000000000");
  EXPECT_EQ(commands[0]["reply_length"], 28);
}

TEST_F(KivLib2Firmware, ToolboxCleanAcceptsOnlyOtherPersistentPages) {
  // The value 0x20000001 contains the accepted flag plus another one and is refused too, so the
  // flags must match exactly rather than merely include it.
  for (U32 flags : {0x00000001u, 0x40000000u, 0xC0000004u, 0x20000001u, 0x00000000u}) {
    ZPI2_TOOLBOX_REPLY reply;
    memset(&reply, 0xCC, sizeof(reply));
    // Values of 7 and the 0xCC fill reveal any write to the caller's records on the refused path.
    KIVLIB2_IOC_STATUS status = {7, 7, 7, 7};
    EXPECT_EQ(KivLib2ToolBoxClean(&handle, flags, &reply, &status),
              VANTIX_STATUS_ZPI_OP_NOT_SUPPORTED)
        << flags;
    EXPECT_EQ(status.Size, 7u) << "refused before anything is sent";
    EXPECT_EQ(reply.Tool, 0xCC);
  }
  EXPECT_TRUE(Trace().empty()) << "the control device is never opened";

  ZPI2_TOOLBOX_REPLY reply = {};
  KIVLIB2_IOC_STATUS status = {};
  EXPECT_EQ(KivLib2ToolBoxClean(&handle, ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES, &reply, &status),
            VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(status.Size, 16u);
  EXPECT_EQ(reply.Function, ZPI2_FUNCTION_TOOLBOX);
  std::vector<json> trace = Trace();
  ExpectOpenIoctlClose(trace, 1, "/dev/kiv2ctl");
  // Byte 3 is function 0x17, and the last four bytes hold the flag 0x20000000 with the low byte
  // first.
  EXPECT_EQ(trace[1]["message"], "00000017000000000000000000000020");
  EXPECT_EQ(trace[1]["timeout"], 512);
  EXPECT_EQ(trace[1]["reply_length"], 20);

  // Null reply and status are simply not filled; a rejection still answers 0.
  Verb({"fault", "@", index, "status=0x17:0x0007"});
  EXPECT_EQ(KivLib2ToolBoxClean(&handle, ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES, nullptr, nullptr),
            VANTIX_STATUS_SUCCESS);
  // The library keeps the last status itself, so the rejection can still be fetched when the call
  // was given no record.
  KIVLIB2_IOC_STATUS last = {};
  KivLib2GetLastError(&last);
  EXPECT_EQ(last.IocStatus, 7);
}

TEST_F(KivLib2Firmware, SasIoUnitControlReportsTheControllersStatus) {
  KIVLIB2_IOC_STATUS status = {};
  EXPECT_EQ(
      KivLib2SendSasIoUnitControl(&handle, nullptr, ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT, 0, &status),
      VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(status.Flags, 0u);
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 1u);
  // Byte 0 is the operation, 2, and byte 3 the function, 0x1B. The 32 zero digits are 16 bytes,
  // which makes 20 in total.
  EXPECT_EQ(commands[0]["message"], "0200001b" + std::string(32, '0'));
  EXPECT_EQ(HexBytes(commands[0]["message"]).size(), 20u);
  EXPECT_EQ(commands[0]["reply_length"], 20);
  EXPECT_EQ(commands[0]["timeout"], 10);

  // The third part of the fault adds log info 5, so both valid-item bits are set and the flags
  // read 3.
  Verb({"fault", "@", index, "status=0x1B:0x0007:0x5"});
  EXPECT_EQ(
      KivLib2SendSasIoUnitControl(&handle, nullptr, ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT, 0, &status),
      VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(status.Flags, 3u);
  EXPECT_EQ(status.IocStatus, 7);
  EXPECT_EQ(status.IocLogInfo, 5u);

  kivsim::testing::ClearTrace();
  // The two handles fail for different reasons: type 0x02 is the expected one but has no entry,
  // while 0x01000001 names an adapter where a device is required.
  KIVLIB2_HANDLE device = 0x02000001;
  KIVLIB2_HANDLE notDevice = 0x01000001;
  EXPECT_EQ(
      KivLib2SendSasIoUnitControl(&handle, &device, ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT, 0, &status),
      VANTIX_STATUS_ADAPTER_NOT_FOUND)
      << "no device list is built under the tool's flags";
  EXPECT_EQ(KivLib2SendSasIoUnitControl(&handle, &notDevice, ZPI2_SAS_OP_CLEAR_ALL_PERSISTENT, 0,
                                        &status),
            VANTIX_STATUS_INVALID_HANDLE);
  EXPECT_TRUE(Trace().empty());
}

// A null data buffer is refused when the length is not 0. The third call has length 0, which is
// allowed with null data, so there it is the missing reply buffer that is refused.
TEST_F(KivLib2Firmware, MissingBuffersAreRefusedBeforeSending) {
  U8 reply[24] = {};
  U32 replyLength = sizeof(reply);
  EXPECT_EQ(KivLib2FirmwareDownload(&handle, nullptr, 16, 0, 1, 1, reply, &replyLength, nullptr),
            VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_EQ(KivLib2FirmwareUpload(&handle, nullptr, 16, 0, 1, reply, &replyLength, nullptr),
            VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_EQ(KivLib2FirmwareUpload(&handle, nullptr, 0, 0, 1, nullptr, &replyLength, nullptr),
            VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_EQ(KivLib2GetIocFacts(&handle, reply, nullptr, nullptr), VANTIX_STATUS_ILLEGAL_REQUEST);
  EXPECT_EQ(KivLib2FirmwareDownloadBoot(&handle, reply, 4, 1, reply, &replyLength, nullptr),
            VANTIX_STATUS_FAILED);
  // Covers the whole group at once: a request that reached the driver would have left at least an
  // open in the trace.
  EXPECT_TRUE(Trace().empty());
}

// Adapters whose IOC facts failed at discovery, or that speak an older interface, are listed but
// refused by the requests that need the interface version.
TEST_F(KivLib2Sim, VersionCheckRefusesOldOrFactlessAdapters) {
  // Failed facts leave the stored interface version at 0, so this adapter fails the same
  // comparison as the one reporting 0x0105.
  AddAdapter({"facts_fail=1"});
  AddAdapter({"adapter_number=1", "msg_version=0x0105"});
  ASSERT_EQ(Start(), 2u);
  for (KIVLIB2_HANDLE h : {0x01000001u, 0x01000002u}) {
    U8 data[16] = {};
    U8 reply[24] = {};
    U32 replyLength = sizeof(reply);
    EXPECT_EQ(KivLib2ToolBoxClean(&h, ZPI2_TOOLBOX_CLEAN_OTHER_PERSIST_PAGES, nullptr, nullptr),
              VANTIX_STATUS_ZPI_VERSION_TOO_OLD);
    EXPECT_EQ(KivLib2FirmwareDownload(&h, data, 16, 0, 1, 1, reply, &replyLength, nullptr),
              VANTIX_STATUS_ZPI_VERSION_TOO_OLD);
    EXPECT_EQ(KivLib2FirmwareUpload(&h, nullptr, 0, 0, 1, reply, &replyLength, nullptr),
              VANTIX_STATUS_ZPI_VERSION_TOO_OLD);
    // The length keeps its input value of 24 on refusal, so a caller must look at the status
    // before treating it as a reply length.
    EXPECT_EQ(replyLength, sizeof(reply));
  }
  EXPECT_TRUE(Trace().empty());
}

// Without the family filter a third-generation adapter is listed and gets the short forms.
TEST_F(KivLib2Sim, Zpi25AdaptersGetTheShortRequestForms) {
  AddAdapter({"device_id=0x90"});
  // These flags have bit 31 clear; under the tool's own flags device ID 0x90 would be filtered out
  // and nothing could be tested.
  ASSERT_EQ(Start(0x0200000F), 1u);
  KIVLIB2_HANDLE h = 0x01000001;
  U8 data[32] = {};
  U8 reply[24] = {};
  U32 replyLength = sizeof(reply);
  ASSERT_EQ(KivLib2FirmwareDownload(&h, data, 32, 0x40, ZPI2_FW_DOWNLOAD_ITYPE_BIOS, 1, reply,
                                    &replyLength, nullptr),
            VANTIX_STATUS_SUCCESS);
  // The download has stored the length of its own reply here, so the full room has to be offered
  // again for the upload.
  replyLength = sizeof(reply);
  ASSERT_EQ(KivLib2FirmwareUpload(&h, data, 16, 0x80, ZPI2_FW_UPLOAD_ITYPE_BIOS_FLASH, reply,
                                  &replyLength, nullptr),
            VANTIX_STATUS_SUCCESS);
  std::vector<json> commands = Commands();
  ASSERT_EQ(commands.size(), 2u);
  std::vector<U8> down = HexBytes(commands[0]["message"]);
  std::vector<U8> up = HexBytes(commands[1]["message"]);
  // The short form is 32 bytes: the 12-byte details part is gone, and offset and size follow the
  // 24-byte header directly at bytes 24 and 28, four lower than in the long form.
  ASSERT_EQ(down.size(), 32u);
  ASSERT_EQ(up.size(), 32u);
  EXPECT_EQ(down[0], ZPI2_FW_DOWNLOAD_ITYPE_BIOS);
  EXPECT_EQ(down[3], ZPI2_FUNCTION_FW_DOWNLOAD);
  EXPECT_EQ(down[7], 1);
  EXPECT_EQ(Le32(down, 12), 32u);
  EXPECT_EQ(Le32(down, 16), 0u);
  // This word includes byte 22, where the long form has its details length of 12.
  EXPECT_EQ(Le32(down, 20), 0u);
  EXPECT_EQ(Le32(down, 24), 0x40u);
  EXPECT_EQ(Le32(down, 28), 32u);
  EXPECT_EQ(up[3], ZPI2_FUNCTION_FW_UPLOAD);
  EXPECT_EQ(Le32(up, 12), 0u);
  EXPECT_EQ(Le32(up, 24), 0x80u);
  EXPECT_EQ(Le32(up, 28), 16u);
  EXPECT_EQ(commands[1]["data_in_length"], 16);
}

}  // namespace
}  // namespace kivlib2test
