// SPDX-License-Identifier: Apache-2.0
// Parameters of the current command: files (read modes read the whole file, write modes only
// prove the file writable and leave it alone until the command runs), hexadecimal and decimal
// integers, the string cut to 49 characters, and the accessors the operations use.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comline.h"
#include "intrfc_testing.h"
#include "manager_fixture.h"
#include "opcodes.h"
#include "palmemio.h"
#include "palprint.h"
#include "rescons.h"

namespace {

// Drives the setters that attach parameters to the current command, then the getters through which
// operations read them back. The direct tests keep one order: CreateCommand makes a command
// current, a setter fills one of its slots, and an accessor or ExecuteCommand shows what was
// stored. The manager's state is shared by these calls, so loops over several inputs call
// ResetManagerState between rounds. Fake operations in a small dispatch table log to gWritten,
// which shows what ran and in which order.
void WriteFile(const std::string& path, const std::string& content) {
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the next call opens the file. Binary mode keeps the byte counts exact.
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives the same empty string as an empty file, so tests that care
// about presence ask Exists as well.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Opens for reading only, so the check itself cannot create the file it looks for.
bool Exists(const std::string& path) {
  return std::ifstream(path).good();
}

// ---- integers -------------------------------------------------------------------------------

using IntSetter = BOOLEAN (*)(const CHAR*, U8);
using IntGetter = BOOLEAN (*)(U32*);

// One input with its expected split into two 32-bit halves; high and low count only when ok is
// TRUE, since a refused string must leave the pair at zero.
struct IntCase {
  const char* text;
  U8 base;
  BOOLEAN ok;
  U32 high;
  U32 low;
};

// The 16-digit value fills both halves: 0x11223344 goes to high and 0x55667788 to low. The row "12
// " shows that the whole string must be a number, as one trailing space refuses it.
const IntCase kIntCases[] = {
    {"1f", BASE_HEX, TRUE, 0, 0x1F}, {"0x1122334455667788", BASE_HEX, TRUE, 0x11223344, 0x55667788},
    {"255", BASE_DEC, TRUE, 0, 255}, {"xyz", BASE_HEX, FALSE, 0, 0},
    {"12 ", BASE_DEC, FALSE, 0, 0},
};

// Ties a setter to the two getters of the same pair, so one loop can check that a setter reaches
// its own pair and no other.
struct IntSlot {
  IntSetter set;
  IntGetter high;
  IntGetter low;
};

const IntSlot kIntSlots[] = {
    {SetIntOne, GetIntOneHigh, GetIntOneLow},
    {SetIntTwo, GetIntTwoHigh, GetIntTwoLow},
    {SetIntThree, GetIntThreeHigh, GetIntThreeLow},
};

TEST_F(ManagerTest, IntegerSettersFillTheirOwnPair) {
  for (size_t slot = 0; slot < 3; ++slot) {
    for (const IntCase& c : kIntCases) {
      SCOPED_TRACE(std::string("slot ") + std::to_string(slot + 1) + " value '" + c.text + "'");
      // A fresh command for each round starts with all three pairs at zero, which the checks on
      // the other pairs rely on.
      ASSERT_EQ(CreateCommand(OP_CODE_TEST_LINK_STATE), VANTIX_CRT_COMMAND_SUCCESS);
      // Output keeps growing during a test, so its length before the call marks where this call's
      // own text begins.
      const size_t before = Output().size();
      EXPECT_EQ(kIntSlots[slot].set(c.text, c.base), c.ok);
      const std::string shown = Output().substr(before);
      const std::string message =
          std::string("\tERROR: Input string is not a valid integer: ") + c.text + "\n";
      if (c.ok) {
        EXPECT_EQ(shown, "");
      } else {
        EXPECT_NE(shown.find(message), std::string::npos) << shown;
      }
      for (size_t other = 0; other < 3; ++other) {
        // The start value is neither zero nor an expected result, so reading zero proves that the
        // getter wrote it. Integer getters answer TRUE even for a pair that was never set, unlike
        // GetFileThree below.
        U32 high = 0xDEAD;
        U32 low = 0xDEAD;
        EXPECT_TRUE(kIntSlots[other].high(&high));
        EXPECT_TRUE(kIntSlots[other].low(&low));
        // For slot 2 and "255", pair 2 must read 0 and 255 while pairs 1 and 3 stay 0; for "xyz"
        // no pair may change.
        const bool mine = other == slot && c.ok;
        EXPECT_EQ(high, mine ? c.high : 0u) << "pair " << other + 1;
        EXPECT_EQ(low, mine ? c.low : 0u) << "pair " << other + 1;
      }
      ResetManagerState();
    }
  }
}

// ---- the string -----------------------------------------------------------------------------

// The string parameter is cut to 49 characters; beside it the whole string is kept for the log
// name, whose own buffer is larger.
TEST_F(ManagerTest, StringIsCutTo49CharactersAndKeptWholeBeside) {
  // The lengths sit around the limit: 49 characters pass unchanged, 50 lose the final "c", and 300
  // keep the first 49.
  const struct {
    std::string in;
    std::string kept;
  } cases[] = {
      {"", ""},
      {"port", "port"},
      {std::string(49, 'a'), std::string(49, 'a')},
      {std::string(49, 'b') + "c", std::string(49, 'b')},
      {std::string(300, 'd'), std::string(49, 'd')},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CreateCommand(OP_CODE_SAS_ADDR_PROG), VANTIX_CRT_COMMAND_SUCCESS);
    EXPECT_TRUE(SetString(c.in.c_str()));
    // Both getters hand out pointers instead of copies, so the strings are compared before the
    // reset at the end of the round.
    CHAR* value = nullptr;
    ASSERT_TRUE(GetString(&value));
    EXPECT_EQ(std::string(value), c.kept) << "input of " << c.in.size();
    CHAR* whole = nullptr;
    ASSERT_TRUE(GetWholeString(&whole));
    EXPECT_EQ(std::string(whole), c.in);
    ResetManagerState();
  }
}

// ---- files ----------------------------------------------------------------------------------

TEST_F(ManagerTest, ReadModeFilesAreReadWholeAtOnce) {
  const std::string one = TempPath("one.bin");
  const std::string two = TempPath("two.bin");
  WriteFile(one, std::string("0123456789"));
  // The explicit length is needed because the data starts with a zero byte; without it the string
  // would be empty. A size of 3 later proves that reading does not stop at zero bytes.
  WriteFile(two, std::string("\0\1\2", 3));
  ASSERT_EQ(CreateCommand(OP_CODE_DOWNLOAD_COMPLETE_FLASH), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(one.c_str(), "rb"));
  ASSERT_TRUE(SetFileTwo(two.c_str(), "rb"));
  // The files may change afterwards: the command works on what was read.
  WriteFile(one, "changed");

  U32 h1 = 0, h2 = 0;
  ASSERT_TRUE(GetFileOne(&h1));
  ASSERT_TRUE(GetFileTwo(&h2));
  EXPECT_NE(h1, h2);
  EXPECT_EQ(GetFileSize(h1), 10u);
  EXPECT_EQ(GetFileSize(h2), 3u);
  // The buffer is larger than either file and prefilled, so a byte written past the tenth would
  // show.
  std::vector<U8> buffer(16, 0xEE);
  EXPECT_EQ(GetFileBuf(h1, buffer.data()), FILE_SUCCESS);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 10), "0123456789");
  EXPECT_EQ(buffer[10], 0xEE) << "only the file's bytes are copied";
  EXPECT_EQ(GetFileBuf(h2, buffer.data()), FILE_SUCCESS);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 3), std::string("\0\1\2", 3));

  // Unknown handles and slots no parameter set.
  EXPECT_EQ(GetFileSize(h1 + h2 + 7), static_cast<U32>(FILE_INVALID_HANDLE));
  // Both accessors answer an unknown handle with the same code. GetFileSize returns it as a U32,
  // so a caller must compare before using the result as a length.
  EXPECT_EQ(GetFileBuf(h1 + h2 + 7, buffer.data()), FILE_INVALID_HANDLE);
  // A getter for an unset slot answers FALSE and leaves the output as it was, so callers must not
  // use the handle then.
  U32 h3 = 0x5A5A;
  EXPECT_FALSE(GetFileThree(&h3));
  EXPECT_EQ(h3, 0x5A5Au);
  std::remove(one.c_str());
  std::remove(two.c_str());
}

TEST_F(ManagerTest, ThirdFileIsOpenedButNeverRead) {
  const std::string path = TempPath("three.bin");
  WriteFile(path, "abcd");
  ASSERT_EQ(CreateCommand(OP_CODE_CONCAT_NVDATA), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileThree(path.c_str(), "rb"));
  U32 handle = 0;
  ASSERT_TRUE(GetFileThree(&handle));
  EXPECT_EQ(GetFileSize(handle), 4u);
  U8 buffer[8] = {};
  // The handle is good for asking the size, yet no content was loaded behind it, so the buffer
  // accessor refuses it.
  EXPECT_EQ(GetFileBuf(handle, buffer), FILE_INVALID_HANDLE);
  EXPECT_EQ(GetCurrentCommand()->fileThreeBuf, nullptr);
  std::remove(path.c_str());
}

TEST_F(ManagerTest, FileThatCannotBeOpenedIsRefusedWithItsName) {
  // The parent directory does not exist, so the write modes fail too; a missing file alone would
  // simply be created by them.
  const std::string missing = TempPath("no-such-dir") + "/fw.bin";
  const struct {
    BOOLEAN (*set)(const CHAR*, const CHAR*);
    const char* mode;
  } cases[] = {{SetFileOne, "rb"},
               {SetFileTwo, "r"},
               {SetFileThree, "rb"},
               {SetFileOne, "wb"},
               {SetFileTwo, "w"}};
  for (const auto& c : cases) {
    ASSERT_EQ(CreateCommand(OP_CODE_UPLOAD_FW), VANTIX_CRT_COMMAND_SUCCESS);
    const size_t before = Output().size();
    EXPECT_FALSE(c.set(missing.c_str(), c.mode)) << c.mode;
    // The comparison is exact, so the message must be the only text the refused call prints.
    EXPECT_EQ(Output().substr(before), "\tERROR: Could not open file: " + missing + ":\n")
        << c.mode;
    ResetManagerState();
  }
}

// ---- write-mode files: emptied when their command runs, not before ------------------------

std::vector<std::string> gWritten;

// Logs the file's size before writing, so a test can tell whether the file was already empty when
// the operation started.
BOOLEAN FakeUpload(U32, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  U32 handle = 0;
  if (!GetFileOne(&handle)) return FALSE;
  gWritten.push_back(std::to_string(GetFileSize(handle)));
  const U8 data[] = {'n', 'e', 'w'};
  return FileWrite(handle, sizeof(data), data);
}

BOOLEAN FakeFlashAll(U32, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  gWritten.push_back("flashall");
  return TRUE;
}

// Stands in for the adapter choice that ExecuteCommand runs ahead of a command needing one; it
// points the selection at the start of the adapter list.
BOOLEAN FakeChoose(U32, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  adapterSelected = adapterList;
  gWritten.push_back("choose");
  return TRUE;
}

// The closing row with a null function ends the table and is included in the count of 5 given to
// ManagerUseDispatchTable.
const OP_FUNCTION_MAP kUploadTable[] = {
    {OP_CODE_UPLOAD_FW, FakeUpload},      {OP_CODE_UPLOAD_BIOS, FakeUpload},
    {OP_CODE_FW_FLASH_ALL, FakeFlashAll}, {OP_CODE_CHOOSE_ADAP_NUM, FakeChoose},
    {OP_CODE_INVALID, nullptr},
};

TEST_F(ManagerTest, WriteModeFileIsCreatedButNotEmptiedWhenRead) {
  const std::string existing = TempPath("keep.bin");
  const std::string fresh = TempPath("fresh.bin");
  WriteFile(existing, "keep");
  // Removes any leftover from an earlier run, so finding the file later proves that SetFileOne
  // created it.
  std::remove(fresh.c_str());
  ASSERT_EQ(CreateCommand(OP_CODE_UPLOAD_FW), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(existing.c_str(), "wb"));
  // A second CreateCommand makes a new command current, so the next SetFileOne fills that one and
  // the first keeps its own file.
  ASSERT_EQ(CreateCommand(OP_CODE_UPLOAD_BIOS), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(fresh.c_str(), "wb"));
  // The run stops here (as after a bad option): the existing file is as it was.
  EXPECT_EQ(ReadFile(existing), "keep");
  EXPECT_TRUE(Exists(fresh));
  EXPECT_EQ(GetCurrentCommand()->fileOneSize, 0u);
  std::remove(existing.c_str());
  std::remove(fresh.c_str());
}

TEST_F(ManagerTest, WriteModeFileIsEmptiedJustBeforeItsCommandRuns) {
  const std::string path = TempPath("upload.bin");
  // The old text is longer than the three bytes written. Without emptying, the file would end as
  // "new contents that are longer" instead of "new".
  WriteFile(path, "old contents that are longer");
  AddAdapter(0x01000001, 0, 0x20000000);
  ManagerUseDispatchTable(kUploadTable, 5);
  // The log is a global that outlives a test, so it is cleared before the run whose order is
  // compared.
  gWritten.clear();
  ASSERT_EQ(CreateCommand(OP_CODE_UPLOAD_FW), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(path.c_str(), "wb"));
  EXPECT_TRUE(ExecuteCommand());
  EXPECT_EQ(gWritten,
            (std::vector<std::string>{"choose", "0"}));  // the implied choice, then the upload
  EXPECT_EQ(ReadFile(path), "new");
  std::remove(path.c_str());
}

TEST_F(ManagerTest, WriteModeFileOfCommandDroppedByFlashAllIsUntouched) {
  const std::string path = TempPath("dropped.bin");
  const std::string image = TempPath("image.bin");
  WriteFile(path, "keep");
  WriteFile(image, "firmware");
  AddAdapter(0x01000001, 0, 0x20000000);
  ManagerUseDispatchTable(kUploadTable, 5);
  gWritten.clear();
  ASSERT_EQ(CreateCommand(OP_CODE_FW_FLASH_ALL), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(image.c_str(), "rb"));
  ASSERT_EQ(CreateCommand(OP_CODE_UPLOAD_FW), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(path.c_str(), "wb"));  // read into the dropped command all the same
  EXPECT_TRUE(ExecuteCommand());
  // The log holds neither an upload nor a "choose" entry: flash-all runs alone, without the
  // implied adapter choice.
  EXPECT_EQ(gWritten, std::vector<std::string>{"flashall"});
  EXPECT_EQ(ReadFile(path), "keep");
  std::remove(path.c_str());
  std::remove(image.c_str());
}

// The whole command line: a bad option after a write-mode file stops the run before anything is
// emptied.
TEST_F(ManagerTest, BadOptionAfterUploadFileLeavesTheFileAlone) {
  const std::string path = TempPath("cmdline.bin");
  WriteFile(path, "keep");
  AddAdapter(0x01000001, 0, 0x20000000);
  // The arguments live in std::string objects because argv needs writable characters. The count
  // passed below is 4, leaving out the closing null pointer.
  std::string prog = "ferrox", opt = "-ufirmware", bad = "-nosuchoption";
  std::string file = path;
  CHAR* argv[] = {prog.data(), opt.data(), file.data(), bad.data(), nullptr};
  EXPECT_FALSE(CommandLineEntry(4, argv));
  EXPECT_EQ(ReadFile(path), "keep");
  ComLineReset();
  std::remove(path.c_str());
}

}  // namespace
