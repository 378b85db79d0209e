// SPDX-License-Identifier: Apache-2.0
// Library rules that need no driver: handle lookup, entry headers and removal, the version
// report, the boot-services version extraction, the discovery filters, the transport's refusal of
// a short descriptor, and the status folding of the platform wrappers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KivLib2Int.h"
#include "kivlib2_fixture.h"
#include "kivlib2_testing.h"
#include "palstatus.h"

namespace {

// Exercises the library without a control device: the fixture tests work on the global library
// extension, while the others feed prepared values to single functions or tables. SetUp
// initialises the library before each fixture test and TearDown resets it, so handle numbers start
// again at 1 and the tables can hold literal handles. AddAdapter appends entries directly, in
// place of a discovery run. RomImage builds the byte images that the version tests pass to
// ExtractBiosVersion, and the last table drives PalFoldStatus with hand-written status records.
class KivLib2Rules : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences the global
  // extension after a failed start.
  void SetUp() override { ASSERT_EQ(KivLib2Init(), VANTIX_STATUS_SUCCESS); }
  void TearDown() override { KivLib2ResetState(); }

  // Appends an adapter entry the way discovery does and returns it.
  ADAPTER_LIST_ENTRY* AddAdapter(U32 adapterNumber) {
    ADAPTER_LIST_ENTRY* entry = nullptr;
    // The non-fatal EXPECT is needed here because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns a pointer.
    EXPECT_EQ(KivLib2DeviceListAddAdapterEntry(gPtrLibraryExtension, &entry),
              VANTIX_STATUS_SUCCESS);
    // The handle joins the type byte of the flags with a running number, not with adapterNumber.
    // The order of AddAdapter calls therefore fixes the handles: the first entry becomes
    // 0x01000001 and the second 0x01000002, even when their adapter numbers are 0 and 2.
    KivLib2CreateEntryHeaderWithLun1(gPtrLibraryExtension, entry, KIVLIB2_ENTRY_FLAGS_ADAPTER,
                                     adapterNumber, 0, 0, 0);
    return entry;
  }
};

// The top byte of a handle is its type and the rest its number. A type other than 0x01 is an
// invalid handle, whereas a well-typed number with no entry behind it, such as 0x01000003 after
// two additions, is merely not found.
TEST_F(KivLib2Rules, HandleLookupFollowsTypeAndList) {
  ADAPTER_LIST_ENTRY* first = AddAdapter(0);
  ADAPTER_LIST_ENTRY* second = AddAdapter(2);
  struct Case {
    // Chooses a null handle pointer for the call, which is a different case from a pointer to a
    // handle of value zero type, as in the 0x00000001 row.
    bool nullHandle;
    KIVLIB2_HANDLE handle;
    VANTIX_STATUS expected;
    ADAPTER_LIST_ENTRY* entry;
  } cases[] = {
      {true, 0, VANTIX_STATUS_ADAPTER_NOT_FOUND, nullptr},
      {false, 0x01000001, VANTIX_STATUS_SUCCESS, first},
      {false, 0x01000002, VANTIX_STATUS_SUCCESS, second},
      {false, 0x01000003, VANTIX_STATUS_ADAPTER_NOT_FOUND, nullptr},
      {false, 0x02000001, VANTIX_STATUS_INVALID_HANDLE, nullptr},
      {false, 0x10000001, VANTIX_STATUS_INVALID_HANDLE, nullptr},
      {false, 0x00000001, VANTIX_STATUS_INVALID_HANDLE, nullptr},
  };
  for (const Case& c : cases) {
    ADAPTER_LIST_ENTRY sentinel = {};
    // Starting from the address of a local entry tells the two failure outcomes apart: an output
    // that was not written still points at the sentinel, one that was cleared is null.
    ADAPTER_LIST_ENTRY* found = &sentinel;
    KIVLIB2_HANDLE h = c.handle;
    EXPECT_EQ(GetAdapterEntry(gPtrLibraryExtension, c.nullHandle ? nullptr : &h, &found),
              c.expected)
        << std::hex << c.handle;
    // A search that ran and found nothing clears the output. The null handle pointer returns the
    // same status but is excluded because it ends before the output is written.
    if (c.expected == VANTIX_STATUS_ADAPTER_NOT_FOUND && !c.nullHandle) {
      EXPECT_EQ(found, nullptr);
    }
    if (c.expected == VANTIX_STATUS_SUCCESS) {
      EXPECT_EQ(found, c.entry);
    }
    // A null handle pointer and a handle of another type leave the output alone.
    if (c.nullHandle || c.expected == VANTIX_STATUS_INVALID_HANDLE) {
      EXPECT_EQ(found, &sentinel);
    }
  }
}

TEST_F(KivLib2Rules, EntryHeadersNumberHandlesAndRemovalUnlinks) {
  ADAPTER_LIST_ENTRY* a = AddAdapter(7);
  ADAPTER_LIST_ENTRY* b = nullptr;
  ASSERT_EQ(KivLib2DeviceListAddAdapterEntry(gPtrLibraryExtension, &b), VANTIX_STATUS_SUCCESS);
  // Bit 8 of the given flags is cleared and bit 0 set; the handle takes only the top byte.
  KivLib2CreateEntryHeaderWithLun1(gPtrLibraryExtension, b, 0x01000100, 3, 0, 0, 0);
  ADAPTER_LIST_ENTRY* c = AddAdapter(9);
  EXPECT_EQ(a->Handle, 0x01000001u);
  EXPECT_EQ(a->HandleCopy, 0x01000001u);
  EXPECT_EQ(a->EntryFlags, 0x01000001u);
  EXPECT_EQ(a->AdapterNumber, 7u);
  // The flags 0x01000100 lose bit 8 and gain bit 0, giving 0x01000001, while the handle is the top
  // byte 0x01 plus the running number 2.
  EXPECT_EQ(b->Handle, 0x01000002u);
  EXPECT_EQ(b->EntryFlags, 0x01000001u);
  EXPECT_EQ(c->Handle, 0x01000003u);
  EXPECT_EQ(gPtrLibraryExtension->AdapterCount, 3u);

  // Takes out the middle of three entries, so both neighbours matter: the head must stay and its
  // Next must skip to the third entry.
  EXPECT_EQ(KivLib2RemoveAdapterEntry(gPtrLibraryExtension, 0x01000002), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(gPtrLibraryExtension->AdapterCount, 2u);
  EXPECT_EQ(gPtrLibraryExtension->AdapterList, a);
  EXPECT_EQ(a->Next, c);
  // Removing the same handle again must not lower the count a second time, since the count is kept
  // apart from the list itself.
  EXPECT_EQ(KivLib2RemoveAdapterEntry(gPtrLibraryExtension, 0x01000002),
            VANTIX_STATUS_ADAPTER_NOT_FOUND);
  EXPECT_EQ(gPtrLibraryExtension->AdapterCount, 2u);
}

// Size is an input set by the caller. A record below 8 bytes is still answered with success, so a
// caller learns from the return value nothing about whether the version was filled in.
TEST_F(KivLib2Rules, FactsFillOnlyRecordsOfEightBytesOrMore) {
  struct Case {
    U32 size;
    bool filled;
  } cases[] = {{0, false}, {4, false}, {7, false}, {8, true}, {12, true}};
  for (const Case& c : cases) {
    KIVLIB2_LIBFACTS_REPLY facts;
    // The fill pattern makes an untouched field recognisable. It matters most for the build
    // number, whose real value 0 could not be told from a zeroed record.
    memset(&facts, 0xEE, sizeof(facts));
    facts.Size = c.size;
    EXPECT_EQ(KivLib2Facts(&facts), VANTIX_STATUS_SUCCESS);
    EXPECT_EQ(facts.Size, c.size);
    // The literals 17, 4 and 0 have to be changed together with the version that the library
    // reports.
    EXPECT_EQ(facts.LibraryVersionMajor, c.filled ? 17 : 0xEE) << c.size;
    EXPECT_EQ(facts.LibraryVersionMinor, c.filled ? 4 : 0xEE) << c.size;
    EXPECT_EQ(facts.LibraryVersionBuild, c.filled ? 0 : 0xEE) << c.size;
    EXPECT_EQ(facts.Reserved, 0xEE);
  }
  EXPECT_EQ(KivLib2Facts(nullptr), VANTIX_STATUS_FAILED);
}

TEST_F(KivLib2Rules, InitialisationStartsEmptyAndOutOfRange) {
  // The first handle number is 1, which is why the expected handles in these tests end in 1, 2 and
  // 3.
  EXPECT_EQ(gPtrLibraryExtension->NextHandleNumber, 1u);
  AddAdapter(0);
  ASSERT_EQ(KivLib2Init(), VANTIX_STATUS_SUCCESS);  // a second start replaces the state
  EXPECT_EQ(gPtrLibraryExtension->AdapterCount, 0u);
  EXPECT_EQ(gPtrLibraryExtension->AdapterList, nullptr);
  KIVLIB2_ADAPTER_INFO info;
  // With a null handle the first argument selects by position. Position 0 is already out of range
  // here, because the second start dropped the entry added before it.
  EXPECT_EQ(KivLib2GetAdapterInfo(0, nullptr, &info, nullptr), VANTIX_STATUS_ADAPTER_OUT_OF_RANGE);
  EXPECT_EQ(KivLib2Exit(), VANTIX_STATUS_SUCCESS);
}

TEST(KivLib2LastError, UninitialisedLibraryLeavesRecordAlone) {
  // The plain TEST avoids the fixture, whose SetUp would initialise the library. The reset also
  // covers state left by a test that ran earlier in the same process.
  KivLib2ResetState();
  // Four different non-zero values make a write to any one field visible. The success status alone
  // does not tell the caller that nothing was copied.
  KIVLIB2_IOC_STATUS record = {99, 7, 5, 3};
  EXPECT_EQ(KivLib2GetLastError(&record), VANTIX_STATUS_SUCCESS);
  EXPECT_EQ(record.Size, 99u);
  EXPECT_EQ(record.Flags, 7u);
  EXPECT_EQ(record.IocStatus, 5);
  EXPECT_EQ(record.IocLogInfo, 3u);
}

// ---- Boot-services version ----
// A ROM image: 0xAA55, the data structure at `pcir`, its revision byte, code revision and code
// type, and the two bytes after the structure.
std::vector<U8> RomImage(U16 pcir, U8 revision, U16 codeRevision, U8 codeType, U8 first, U8 second,
                         size_t size) {
  // The size must be at least pcir + 21, because the fields up to the code type are written
  // without a bounds check. Bytes that are not set stay zero.
  std::vector<U8> image(size, 0);
  image[0] = 0x55;
  image[1] = 0xAA;
  // The structure offset sits at bytes 24 and 25, low byte first: 0x1C is stored as 1C 00.
  image[24] = static_cast<U8>(pcir);
  image[25] = static_cast<U8>(pcir >> 8);
  memcpy(&image[pcir], "PCIR", 4);
  image[pcir + 12] = revision;
  image[pcir + 18] = static_cast<U8>(codeRevision);
  image[pcir + 19] = static_cast<U8>(codeRevision >> 8);
  image[pcir + 20] = codeType;
  // Revisions up to 2 get a 24-byte structure and later ones 28 bytes. With pcir 0x1C, which is
  // 28, the version bytes land at 52 and 53 for revision 2 and at 56 and 57 for revision 3.
  U32 length = (revision <= 2) ? 24 : 28;
  // Leaves the two bytes out when the second would not fit. For a size of 0x1C + 29 = 57 the test
  // is 28 + 28 + 1 < 57, which is false, so the image ends one byte short of the full version.
  if (pcir + length + 1 < size) {
    image[pcir + length] = first;
    image[pcir + length + 1] = second;
  }
  return image;
}

TEST(KivLib2BiosVersion, ExtractionFollowsStructureRevision) {
  struct Case {
    const char* name;
    std::vector<U8> image;
    U32 expected;
  } cases[] = {
      {"revision 2: bytes 24 and 25", RomImage(0x1C, 2, 0x0705, 0, 0x12, 0x34, 128), 0x07051234},
      {"revision 0 counts as short", RomImage(0x40, 0, 0x0001, 0, 0x02, 0x03, 128), 0x00010203},
      {"revision 3: bytes 28 and 29", RomImage(0x1C, 3, 0x0705, 0, 0x56, 0x78, 128), 0x07055678},
      {"code type not x86", RomImage(0x1C, 3, 0x0705, 3, 0x56, 0x78, 128), 0},
      {"version bytes past the end", RomImage(0x1C, 3, 0x0705, 0, 0x56, 0x78, 0x1C + 29), 0},
  };
  // The result puts the code revision in the upper half and the two trailing bytes below it:
  // 0x0705, 0x12 and 0x34 give 0x07051234. A result of 0 stands for no version found.
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractBiosVersion(c.image.data(), static_cast<U32>(c.image.size())), c.expected)
        << c.name;
  }
  std::vector<U8> unsigned_image = RomImage(0x1C, 3, 0x0705, 0, 0x56, 0x78, 128);
  // The rest of the image stays valid, so the signature is the sole reason for the 0.
  unsigned_image[1] = 0x00;
  EXPECT_EQ(ExtractBiosVersion(unsigned_image.data(), 128), 0u) << "no 0xAA55 signature";
  std::vector<U8> far = RomImage(0x1C, 3, 0x0705, 0, 0x56, 0x78, 128);
  // The two bytes form 0x7FF0, or 32752, far past the 128 bytes given. The signature is intact, so
  // the offset check is what has to stop the read.
  far[24] = 0xF0;  // data structure offset beyond the image
  far[25] = 0x7F;
  EXPECT_EQ(ExtractBiosVersion(far.data(), 128), 0u) << "structure outside the image";
  EXPECT_EQ(ExtractBiosVersion(far.data(), 1), 0u) << "image shorter than its signature";
}

// ---- Discovery filters ----
TEST(KivLib2Filters, FamiliesAdmittedByTheToolsFlags) {
  // Bit 31 switches the filter on: 0x0200000F differs from this value in that bit alone and admits
  // the IDs refused here. With the filter on, further bits each admit a family.
  const U32 toolFlags = 0x8200000F;
  struct Case {
    U32 flags;
    U32 deviceId;
    bool admitted;
  } cases[] = {
      {toolFlags, 0x97, false},
      {toolFlags, 0x90, false},
      {toolFlags, 0x7E, false},
      {toolFlags, 0x45, false},
      {toolFlags, 0x47, false},
      {toolFlags, 0x72, true},
      {toolFlags, 0x87, true},
      {toolFlags, 0x64, true},
      {toolFlags, 0x30, true},
      {toolFlags, 0x46, true},
      {toolFlags, 0x98, true},
      // the accelerator flag admits 0x7E and 0x72 but not the other second-generation IDs
      {0xA0000000, 0x7E, true},
      {0xA0000000, 0x72, true},
      {0xA0000000, 0x87, false},
      {0x94000000, 0x95, true},
      {0x90000000, 0x45, true},
      // without the filter flag everything is admitted
      {0x0200000F, 0x97, true},
      {0x0200000F, 0x7E, true},
      {0x00000000, 0x45, true},
  };
  for (const Case& c : cases) {
    // Both the flags and the device ID are printed in hex on a failure, as the same ID appears in
    // the table under several flag values.
    EXPECT_EQ(KivLib2FamilyAdmitsDevice(c.flags, c.deviceId), c.admitted)
        << std::hex << c.flags << " " << c.deviceId;
  }
}

// With bit 31 alone just the first path is opened. Adding 0x20000000 admits the second, 0x10000000
// the third and 0x04000000 the fourth, while flags without bit 31 admit all four.
TEST(KivLib2Filters, ControlDevicesOpenedUnderFlags) {
  struct Case {
    U32 flags;
    bool paths[4];
  } cases[] = {
      {0x8200000F, {true, true, false, false}}, {0x80000000, {true, false, false, false}},
      {0xA0000000, {true, true, false, false}}, {0x90000000, {true, false, true, false}},
      {0x84000000, {true, false, false, true}}, {0x0200000F, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    // The loop bound comes from the library but the table has four columns, so a further device
    // path needs a further column here.
    for (U32 p = 0; p < KIVLIB2_DEVICE_PATH_COUNT; p++) {
      EXPECT_EQ(KivLib2FlagsAdmitPath(c.flags, p), c.paths[p])
          << std::hex << c.flags << " " << gDevicePath[p];
    }
  }
  // The order of the paths is fixed as well as their names, because p indexes both this array and
  // the columns above, and discovery numbers its handles in path order.
  EXPECT_STREQ(gDevicePath[0], "/dev/kiv2ctl_sv");
  EXPECT_STREQ(gDevicePath[1], "/dev/kiv2ctl");
  EXPECT_STREQ(gDevicePath[2], "/dev/hpvsactl");
  EXPECT_STREQ(gDevicePath[3], "/dev/kiv3ctl");
}

TEST(KivLib2Filters, FriendlyNameFallsBackToUnknown) {
  // Asserts merely that the known ID has a name, so the wording can change without touching this
  // test.
  EXPECT_STRNE(KivLib2FriendlyName(0x72), "Unknown");
  EXPECT_STREQ(KivLib2FriendlyName(0x1234), "Unknown");
}

// ---- Transport refusals that happen before anything is sent ----
TEST_F(KivLib2Rules, ShortDescriptorIsRefusedAndClearsLastStatus) {
  AddAdapter(0);
  // A non-zero last status is planted first; otherwise the zeros read back below would prove
  // nothing.
  gPtrLibraryExtension->LastIocStatus = {16, 1, 0x22, 0};
  U8 message[12] = {};
  U8 reply[64] = {};
  IOCTL_REQUEST request = kivlib2test::MessageRequest(message, reply);
  // One byte under the mark is the largest size that must still be refused.
  request.Size = IOCTL_REQUEST_SIZE_MARK - 1;
  EXPECT_EQ(StartIoctlRequest(gPtrLibraryExtension, &request), VANTIX_STATUS_INSUFFICIENT_BUFFER);
  // Two records are affected differently: the one in the request gets its size of 16 with no valid
  // item, while the library's last status is zeroed completely, size included.
  EXPECT_EQ(request.IocStatus.Size, 16u);
  EXPECT_EQ(request.IocStatus.Flags, 0u);
  KIVLIB2_IOC_STATUS last = {1, 1, 1, 1};
  KivLib2GetLastError(&last);
  EXPECT_EQ(last.Size, 0u);
  EXPECT_EQ(last.Flags, 0u);
  EXPECT_EQ(last.IocStatus, 0);
}

// ---- Status folding of the platform wrappers ----
TEST(PalStatusFolding, RuleTable) {
  // In the record's flags, bit 0 marks the status as valid and bit 1 the log info. The answer is
  // FALSE for a library failure or a valid non-zero status. Log info alone does not make it a
  // failure: flags 2 with 0x5678 gives TRUE, status 0 and log info 0x5678.
  struct Case {
    const char* name;
    VANTIX_STATUS lib;
    KIVLIB2_IOC_STATUS record;
    BOOLEAN answer;
    U16 status;
    U32 logInfo;
  } cases[] = {
      {"library failure hides the record", 52, {16, 3, 0x22, 0x1234}, FALSE, 0, 0},
      {"no valid item", 0, {16, 0, 0x22, 0x1234}, TRUE, 0, 0},
      {"status only", 0, {16, 1, 0x0007, 0x1234}, FALSE, 0x0007, 0},
      {"status and log info", 0, {16, 3, 0x0022, 0x1234}, FALSE, 0x0022, 0x1234},
      {"log info only", 0, {16, 2, 0x0022, 0x5678}, TRUE, 0, 0x5678},
      {"valid zero status", 0, {16, 1, 0, 0}, TRUE, 0, 0},
      {"bits outside the valid-item mask", 0, {16, 0x00010000, 0x0004, 9}, TRUE, 0, 0},
  };
  for (const Case& c : cases) {
    // The presets show that both outputs are written in every row, including the library failure,
    // where they must become 0.
    U16 status = 0xAAAA;
    U32 logInfo = 0xBBBBBBBB;
    EXPECT_EQ(PalFoldStatus(c.lib, &c.record, &status, &logInfo), c.answer) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(logInfo, c.logInfo) << c.name;
  }
  U16 status = 1;
  U32 logInfo = 1;
  // A missing record counts as one without valid items, so the library status alone decides and
  // the outputs are cleared.
  EXPECT_EQ(PalFoldStatus(0, nullptr, &status, &logInfo), TRUE);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
  // Both outputs are optional too.
  EXPECT_EQ(PalFoldStatus(0, nullptr, nullptr, nullptr), TRUE);
}

}  // namespace
