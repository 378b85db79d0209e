// SPDX-License-Identifier: Apache-2.0
// Host-boot side of the firmware flash, with the IOC state set by the test (this platform's driver
// never reports reset or fault): the per-adapter count table, both limit paths with the NVSRAM
// fault code, the host-boot-only operation, the command file checks of the entry, and the flags.
#include <fstream>

#include "firmware_fixture.h"
#include "pal_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "palprint.h"
#include "palzpi.h"

namespace {

const std::string kHostBootFailed = "\t\tERROR: Firmware Host Boot Failed!\n\n";
const std::string kNoNvsram = "\t\tERROR: No NVSRAM Present! NVSRAM is Required for IR Firmware.\n";

class HostBootTest : public FirmwareTest {
 protected:
  void SetIocState(U32 state) {
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == kHandle) slot.iocState = state;
    }
  }
  void SetCount(U32 handle, int count) {
    for (int i = 0; i < count; ++i) HostBootLimitInc(handle);
  }
  // Queues a command whose first file holds these bytes, as the command line would.
  void CommandWithFile(const testkit::Bytes& bytes) {
    const std::string path = TempPath("fw.bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(CreateCommand(OP_CODE_FW_FLASH), 0);
    ASSERT_TRUE(SetFileOne(path.c_str(), "rb"));
    NewOutput();
  }
  BOOLEAN Flash(const testkit::Bytes& image) {
    testkit::Bytes copy(image);
    return FlashFirmware(kHandle, copy.data(), static_cast<U32>(copy.size()), &status_, &logInfo_);
  }
  U16 status_ = 0;
  U32 logInfo_ = 0;
};

TEST_F(HostBootTest, CountsPerHandleInTheFirstFreeRecord) {
  EXPECT_EQ(HostBootLimitGet(0x01000002), 0);
  HostBootLimitInc(0x01000002);
  HostBootLimitInc(0x01000003);
  HostBootLimitInc(0x01000002);
  int index = -1;
  ASSERT_TRUE(HostBootLimitFind(0x01000002, &index));
  EXPECT_EQ(index, 0);
  ASSERT_TRUE(HostBootLimitFind(0x01000003, &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(HostBootLimitGet(0x01000002), 2);
  EXPECT_EQ(HostBootLimitGet(0x01000003), 1);
  EXPECT_FALSE(HostBootLimitFind(0x01000004, &index));
  // The free-record mark is never counted as a handle.
  HostBootLimitInc(HOST_BOOT_LIMIT_HANDLE_INVALID);
  EXPECT_EQ(HostBootLimitGet(HOST_BOOT_LIMIT_HANDLE_INVALID), 0);
}

TEST_F(HostBootTest, WhenAllRecordsAreTakenANewAdapterIsNotCounted) {
  for (U32 i = 0; i < HOST_BOOT_LIMIT_MAX_HANDLES; ++i) HostBootLimitInc(0x02000000 + i);
  HostBootLimitInc(0x03000000);
  EXPECT_EQ(HostBootLimitGet(0x03000000), 0);
  EXPECT_EQ(HostBootLimitGet(0x02000000 + HOST_BOOT_LIMIT_MAX_HANDLES - 1), 1);
}

struct LimitCase {
  const char* name;
  U32 state;
  int countBefore;
  U16 hostBootStatus;  // the host boot's answer (TRUE with this IOCStatus); 1 is this platform's
  std::string output;  // after the validation lines
  int countAfter;
};

TEST_F(HostBootTest, FirstHostBootPathsOnAResetOrFaultedAdapter) {
  // This unit test has no controller behind the handle, so the page 2 check after a successful
  // host boot cannot read the page header: that ends the flash before any download.
  const std::string pageFail =
      "\t\tFailed to Read Mfg Page2 Header!\n\t\tFailed to Validate Mfg Page 2!\n\n";
  const LimitCase cases[] = {
      {"fault, first attempt", 0x40000000, 0, 0,
       "\t\tChip is in FAULT state. Attempting Host Boot...\n\t\tFirmware Host Boot "
       "Successful.\n\n" +
           pageFail,
       1},
      {"reset, second attempt allowed", 0x00000000, 1, 0,
       "\t\tChip is in RESET state. Attempting Host Boot...\n\t\tFirmware Host Boot "
       "Successful.\n\n" +
           pageFail,
       2},
      // This platform's answer: nothing was booted, so the flash ends there (and it counts).
      {"host boot not supported", 0x40000000, 0, 1,
       "\t\tChip is in FAULT state. Attempting Host Boot...\n"
       "\t\tFirmware Host Boot is not Supported on this platform.\n\n",
       1},
      {"limit reached", 0x40000000, 2, 0,
       "\t\tHost Boot limit reached, exiting !\n\n" + kHostBootFailed, 2},
      {"limit reached, boot loader without NVSRAM", 0x40000014, 2, 0,
       "\t\tHost Boot limit reached, exiting !\n\n" + kNoNvsram + kHostBootFailed, 2},
      {"other fault code", 0x40000015, 3, 0,
       "\t\tHost Boot limit reached, exiting !\n\n" + kHostBootFailed, 3},
      {"fault code 0x0114 is not the NVSRAM one", 0x40000114, 2, 0,
       "\t\tHost Boot limit reached, exiting !\n\n" + kHostBootFailed, 2},
  };
  for (const LimitCase& c : cases) {
    InitializeHostBootLimitData();
    SetCount(kHandle, c.countBefore);
    SetIocState(c.state);
    PalSetHostBootAnswer(TRUE, c.hostBootStatus);
    EXPECT_FALSE(Flash(testkit::DefaultFirmware())) << c.name;
    EXPECT_EQ(NewOutput(), kValidatedNoFlash + c.output) << c.name;
    EXPECT_EQ(HostBootLimitGet(kHandle), c.countAfter) << c.name;
  }
}

TEST_F(HostBootTest, HostBootOnlyOperation) {
  struct {
    const char* name;
    BOOLEAN accepted;
    U16 iocStatus;
    int countBefore;
    BOOLEAN result;
    std::string output;  // after the validation lines
    int countAfter;      // every request counts, whatever its answer; a refusal sends none
  } cases[] = {
      {"host boot runs", TRUE, 0, 0, TRUE,
       "\t\tPerforming Host Boot...\n\t\tFirmware Host Boot Successful !\n\n", 1},
      {"host boot fails", FALSE, 0, 1, FALSE,
       "\t\tPerforming Host Boot...\n\t\tERROR: Firmware Host Boot Failed !\n\n", 2},
      // This platform's answer: TRUE with IOCStatus 1, which boots nothing.
      {"not supported", TRUE, 1, 0, FALSE,
       "\t\tPerforming Host Boot...\n\t\tFirmware Host Boot is not Supported on this platform.\n\n",
       1},
      {"limit reached", TRUE, 0, 2, FALSE,
       "\t\tHost Boot limit reached, exiting !\n\t\tERROR: Firmware Host Boot Failed !\n\n", 2},
  };
  for (const auto& c : cases) {
    ResetAll();
    adapter_ = AddAdapter(kHandle, 0, 0x40000000);
    adapterSelected = adapter_;
    seen_ = Output().size();
    SetCount(kHandle, c.countBefore);
    PalSetHostBootAnswer(c.accepted, c.iocStatus);
    CommandWithFile(testkit::DefaultFirmware());
    EXPECT_EQ(DoHostBoot(kHandle, &status_, &logInfo_), c.result) << c.name;
    EXPECT_EQ(NewOutput(), kValidatedNoFlash + c.output) << c.name;
    EXPECT_EQ(HostBootLimitGet(kHandle), c.countAfter) << c.name;
  }
}

TEST_F(HostBootTest, HostBootOnlyStopsAtAFailedValidation) {
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions();
  o.checksumResult = 1;
  CommandWithFile(testkit::BuildFirmware(o));
  EXPECT_FALSE(DoHostBoot(kHandle, &status_, &logInfo_));
  EXPECT_EQ(NewOutput(),
            "\t\tERROR: Firmware Image Checksum Failed: 00000001\n\n\t\tFirmware Image Validation "
            "Failed! \n\n");
  EXPECT_EQ(HostBootLimitGet(kHandle), 0);
}

TEST_F(HostBootTest, EntryNeedsANonEmptyFirstFile) {
  const std::string title = "\tExecuting Operation: Flash Firmware Image\n\n";
  // No file parameter at all.
  ASSERT_EQ(CreateCommand(OP_CODE_FW_FLASH), 0);
  NewOutput();
  EXPECT_FALSE(FlashOpEnter(kHandle, &status_, &logInfo_));
  EXPECT_EQ(NewOutput(), title);
  // An empty file: nothing beyond the title, even with the size line allowed.
  ResetManagerState();
  SetOutputFlags(OUTPUT_DEBUG);
  CommandWithFile({});
  EXPECT_FALSE(FlashOpEnter(kHandle, &status_, &logInfo_));
  EXPECT_EQ(NewOutput(), title);
}

TEST_F(HostBootTest, EntryShowsTheSizeInDebugModeAndFlashesTheFile) {
  SetOutputFlags(OUTPUT_DEBUG);
  SetIocState(0x40000000);
  HostBootLimitInc(kHandle);
  HostBootLimitInc(kHandle);
  const testkit::Bytes image = testkit::DefaultFirmware();
  CommandWithFile(image);
  EXPECT_FALSE(FlashOpEnter(kHandle, &status_, &logInfo_));
  char size[64];
  snprintf(size, sizeof size, "Firmware File Size: %08lX\n",
           static_cast<unsigned long>(image.size()));
  EXPECT_EQ(NewOutput(), "\tExecuting Operation: Flash Firmware Image\n\n" + std::string(size) +
                             kValidatedNoFlash + "\t\tHost Boot limit reached, exiting !\n\n" +
                             kHostBootFailed);
}

TEST_F(HostBootTest, FlagOperationsSetTheirFlagAndClearTheStatus) {
  struct {
    BOOLEAN (*op)(U32, U16*, U32*);
    BOOLEAN* flag;
  } rows[] = {{SetForceMode, &gForceMode}, {NoResetMethod, &gNoResetMode}};
  for (const auto& r : rows) {
    status_ = 9;
    logInfo_ = 9;
    EXPECT_TRUE(r.op(kHandle, &status_, &logInfo_));
    EXPECT_TRUE(*r.flag);
    EXPECT_EQ(status_, 0);
    EXPECT_EQ(logInfo_, 0u);
  }
  status_ = 9;
  EXPECT_TRUE(FlashFirmwareDown(kHandle, &status_, &logInfo_));
  EXPECT_EQ(status_, 9);
  EXPECT_EQ(NewOutput(), "");
}

TEST(ComparePageData, EqualBytesOnlyAndTrueForNone) {
  const U8 a[] = {1, 2, 3, 4};
  const U8 b[] = {1, 2, 3, 5};
  EXPECT_TRUE(ComparePageData(a, b, 0));
  EXPECT_TRUE(ComparePageData(a, b, 3));
  EXPECT_FALSE(ComparePageData(a, b, 4));
  EXPECT_TRUE(ComparePageData(a, a, 4));
}

}  // namespace
