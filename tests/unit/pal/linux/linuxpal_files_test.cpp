// SPDX-License-Identifier: Apache-2.0
// File table of the platform services (slots, handles, reads from the start, writes in order),
// the memory routines and the hexadecimal digit reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linuxpal.h"
#include "module_reset.h"
#include "pal_capture.h"

namespace {

// The tests share one rule: FileOpen fills the first free slot and its handle is the slot index
// plus one, so each test can name the handles it expects as long as it starts with an empty table.
// Files are made in dir_, opened through the platform calls, and the handle, the size and the
// bytes are then checked.
class PalFiles : public FreshModulesTest {
 protected:
  ScratchDir dir_;
};

TEST_F(PalFiles, FullTableRefusesTheNextOpenAndReusesAFreedSlot) {
  const std::string path = dir_.Write("f", "abc");
  std::vector<U32> handles;
  // The same path is opened every time, so two opens of one file still take two slots. Handles run
  // from 1 to 64, which leaves 0 outside the valid range.
  for (int i = 0; i < MAX_OPEN_FILES; i++) {
    U32 size = 0;
    const U32 handle = FileOpen(path.c_str(), "rb", &size);
    ASSERT_EQ(handle, static_cast<U32>(i + 1)) << "slot " << i << " gets handle i + 1";
    EXPECT_EQ(size, 3u);
    handles.push_back(handle);
  }
  U32 size = 77;
  EXPECT_EQ(FileOpen(path.c_str(), "rb", &size), INVALID_FILE) << "65th open";

  // handles[9] is handle 10. With every other slot taken, the next open must return 10, and the
  // one after it finds the table full again.
  FileClose(handles[9]);
  EXPECT_EQ(FileOpen(path.c_str(), "rb", &size), handles[9])
      << "the freed slot is the first free one";
  EXPECT_EQ(FileOpen(path.c_str(), "rb", &size), INVALID_FILE);
  // Closing an unknown handle, handle 0 or an already free slot changes nothing.
  FileClose(0);
  FileClose(65);
  FileClose(handles[3]);
  FileClose(handles[3]);
  // Had FileClose(0) freed the first slot, this open would give 1; getting 4 shows that only the
  // slot closed on purpose was free.
  EXPECT_EQ(FileOpen(path.c_str(), "rb", &size), handles[3]);
}

TEST_F(PalFiles, ReadGivesTheFirstLengthBytesAlwaysFromTheStart) {
  const std::string path = dir_.Write("ten", "0123456789");
  U32 size = 0;
  const U32 handle = FileOpen(path.c_str(), "rb", &size);
  ASSERT_NE(handle, INVALID_FILE);
  ASSERT_EQ(size, 10u);
  struct Case {
    U32 length;
    U8 result;
    std::string bytes;
  };
  // The order of the rows matters, as all of them use one open handle. Reading 4 bytes after a
  // read of all 10 gives "0123" only if the position goes back to the start. Lengths 11 and 12
  // exceed the 10-byte file and are refused rather than cut short.
  const Case cases[] = {
      {12, FILE_INVALID_LENGTH, ""},    {0, FILE_SUCCESS, ""},
      {10, FILE_SUCCESS, "0123456789"}, {4, FILE_SUCCESS, "0123"},
      {10, FILE_SUCCESS, "0123456789"}, {11, FILE_INVALID_LENGTH, ""},
  };
  for (const Case& c : cases) {
    // 16 bytes hold even the longest request in the table, 12.
    U8 buffer[16] = {};
    EXPECT_EQ(FileRead(handle, c.length, buffer), c.result) << "length " << c.length;
    if (c.result == FILE_SUCCESS) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), c.length), c.bytes)
          << "length " << c.length;
    }
  }
}

TEST_F(PalFiles, UnknownOrClosedHandlesAreRefused) {
  const std::string path = dir_.Write("f", "x");
  U32 size = 0;
  const U32 handle = FileOpen(path.c_str(), "rb", &size);
  FileClose(handle);
  U8 byte = 0;
  // These are a value below the range, a slot just closed, a slot not opened yet, a value above
  // the range, and the result of a failed open.
  for (U32 h : {0u, handle, 2u, 65u, INVALID_FILE}) {
    EXPECT_EQ(FileRead(h, 1, &byte), FILE_INVALID_HANDLE) << "handle " << h;
    EXPECT_FALSE(FileWrite(h, 1, &byte)) << "handle " << h;
  }
  EXPECT_EQ(getFileHandle(0), nullptr);
  EXPECT_EQ(getFileHandle(65), nullptr);
  // Handle 64 is the last slot. A non-null entry only means that the number is in range: the slot
  // is free while FilePtr is null, so callers must look at that too.
  ASSERT_NE(getFileHandle(64), nullptr);
  EXPECT_EQ(getFileHandle(64)->Handle, 64u);
  EXPECT_EQ(getFileHandle(64)->FilePtr, nullptr);
}

TEST_F(PalFiles, OpenFailuresGiveInvalidFile) {
  U32 size = 5;
  EXPECT_EQ(FileOpen(dir_.Path("missing").c_str(), "rb", &size), INVALID_FILE);
  // On Linux, fopen with "rb" succeeds on a folder, so FileOpen needs a check of its own to refuse
  // it.
  EXPECT_EQ(FileOpen(dir_.Path("").c_str(), "rb", &size), INVALID_FILE) << "a folder is no file";
  EXPECT_EQ(FileOpen(dir_.Path("no/such/dir/f").c_str(), "wb", &size), INVALID_FILE);
  EXPECT_EQ(FileOpen(nullptr, "rb", &size), INVALID_FILE);
  // A failed open leaves the slot free.
  const std::string path = dir_.Write("f", "x");
  // Had any of the four failed opens kept its slot, this handle would be 2 or higher.
  EXPECT_EQ(FileOpen(path.c_str(), "rb", &size), 1u);
}

TEST_F(PalFiles, WriteModeEmptiesAndWritesFollowOneAnother) {
  const std::string path = dir_.Write("out", "old contents");
  U32 size = 99;
  const U32 handle = FileOpen(path.c_str(), "wb", &size);
  ASSERT_NE(handle, INVALID_FILE);
  EXPECT_EQ(size, 0u) << "a file just emptied";
  const U8 first[] = {'a', 'b'};
  const U8 second[] = {'c'};
  EXPECT_TRUE(FileWrite(handle, 2, first));
  EXPECT_TRUE(FileWrite(handle, 1, second));
  // Unlike reads, writes go on where the last one ended: "ab", then "c". A length of zero succeeds
  // even with a null pointer.
  EXPECT_TRUE(FileWrite(handle, 0, nullptr));
  FileClose(handle);
  EXPECT_EQ(ScratchDir::Read(path), "abc");
}

TEST_F(PalFiles, ShortWriteIsReported) {
  U32 size = 0;
  // The device opens normally but fails every write for lack of space. A single byte would fit in
  // a stream buffer, so FileWrite has to push it out before returning to see the failure.
  const U32 handle = FileOpen("/dev/full", "wb", &size);
  ASSERT_NE(handle, INVALID_FILE);
  const U8 byte = 1;
  EXPECT_FALSE(FileWrite(handle, 1, &byte)) << "a full device takes nothing";
  FileClose(handle);
}

TEST(PalMemory, AllocIsZeroFilledAndCopyTakesTheSourceFirst) {
  U8* mem = static_cast<U8*>(MemAlloc(64));
  ASSERT_NE(mem, nullptr);
  for (int i = 0; i < 64; i++) ASSERT_EQ(mem[i], 0) << i;
  const U8 src[4] = {1, 2, 3, 4};
  // The source is the first argument and the destination the second, the reverse of memcpy.
  MemCopy(src, mem, 4);
  EXPECT_EQ(mem[0], 1);
  EXPECT_EQ(mem[3], 4);
  EXPECT_EQ(mem[4], 0);
  MemSet(mem, 0xAB, 2);
  EXPECT_EQ(mem[1], 0xAB);
  EXPECT_EQ(mem[2], 3);
  MemFree(mem);
}

TEST(PalMemory, Comparisons) {
  // TRUE means equal, the opposite sense of memcmp, whose result for equal bytes is 0. The two
  // texts differ only in their fourth byte.
  EXPECT_TRUE(MemCompare("abcX", "abcY", 3));
  EXPECT_FALSE(MemCompare("abcX", "abcY", 4));
  EXPECT_TRUE(MemCompare("a", "b", 0));
  EXPECT_TRUE(StrCompare("-list", "-list"));
  EXPECT_FALSE(StrCompare("-list", "-LIST")) << "case-sensitive";
  EXPECT_FALSE(StrCompare("-list", "-listall"));
  EXPECT_FALSE(StrCompare("", "x"));
  EXPECT_TRUE(StrCompare("", ""));
}

TEST(PalDigits, HexDigitValuesForEveryBase) {
  struct Case {
    CHAR c;
    U8 value;
  };
  // '/' and ':' are the neighbours of '0' and '9', and 'g' and 'G' follow the last hexadecimal
  // letters, so a range check that is off by one shows here. 0xFF means no digit.
  const Case cases[] = {{'0', 0},    {'9', 9},    {'a', 10},   {'f', 15},
                        {'A', 10},   {'F', 15},   {'g', 0xFF}, {'G', 0xFF},
                        {' ', 0xFF}, {'/', 0xFF}, {':', 0xFF}, {'\0', 0xFF}};
  for (const Case& c : cases) {
    EXPECT_EQ(pal_axtoi(c.c), c.value) << "'" << c.c << "'";
    // Even with BASE_DEC, 'a' gives 10, so a caller that wants decimal digits only must reject
    // values above 9 itself.
    EXPECT_EQ(CharToInt(c.c, BASE_DEC), c.value) << "the base is not looked at";
    EXPECT_EQ(CharToInt(c.c, BASE_HEX), c.value);
  }
}

}  // namespace
