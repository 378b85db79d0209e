// SPDX-License-Identifier: Apache-2.0
// SAS address and board identity programming: the address string's checks and the cut at the scan
// character, each over a table; on an in-process simulated host, the operations that read their
// parameter while the controller is not operational (the operator's firmware flash becomes the
// current command meanwhile), and the lines shown when memory runs out.
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "kivsim_testing.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "manager_fixture.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "palzpi.h"
#include "resint.h"
#include "sasaddr.h"
#include "testkit.h"

namespace {

// The message for a string of the wrong length or with a 0x prefix. NotANumber below is the one
// for 16 characters that include something other than a hexadecimal digit.
std::string Invalid(const std::string& text) {
  return "\tERROR: SAS Address: " + text +
         " is invalid!\n\tSAS Address must be 16 numbers (0-F)\n\n";
}
std::string NotANumber(const std::string& text) {
  return "\tERROR: String " + text + " is not a valid number\n";
}

// high and low are compared for valid rows alone; shown is the full output expected from the call,
// empty when the address is accepted.
struct AddressCase {
  const char* text;
  bool valid;
  U32 high, low;
  std::string shown;
};

// 15 and 17 digits sit on either side of the required 16. The row ending in ffffffff makes sure
// that a word with all bits set counts as a value, not as a failed conversion.
const AddressCase kAddressCases[] = {
    {"5ABCDEF012345678", true, 0x5ABCDEF0, 0x12345678, ""},
    {"5abcdef0ffffffff", true, 0x5ABCDEF0, 0xFFFFFFFF, ""},
    {"0000000000000000", true, 0, 0, ""},
    {"5ABCDEF01234567", false, 0, 0, Invalid("5ABCDEF01234567")},
    {"5ABCDEF0123456789", false, 0, 0, Invalid("5ABCDEF0123456789")},
    {"", false, 0, 0, Invalid("")},
    // A prefixed string of 16 characters holds only 14 digits: not the address that was typed.
    {"0x5ABCDEF0123456", false, 0, 0, Invalid("0x5ABCDEF0123456")},
    {"0X5ABCDEF0123456", false, 0, 0, Invalid("0X5ABCDEF0123456")},
    {"5ABCDEF01234567G", false, 0, 0, NotANumber("5ABCDEF01234567G")},
    {" 5ABCDEF01234567", false, 0, 0, NotANumber(" 5ABCDEF01234567")},
    {"5ABCDEF0-1234567", false, 0, 0, NotANumber("5ABCDEF0-1234567")},
};

class SasAddressStrings : public ManagerTest {};

TEST_F(SasAddressStrings, SixteenHexDigitsGiveHighThenLowWord) {
  for (const AddressCase& c : kAddressCases) {
    ResetAll();
    // Output() keeps growing from row to row, so each comparison starts at the size it had before
    // the call.
    const size_t before = Output().size();
    // Non-zero start values, so that the row of sixteen zeros shows both words were really
    // written.
    U64 address = {0xDEAD, 0xBEEF};
    EXPECT_EQ(ParseSasAddress(c.text, &address), c.valid ? TRUE : FALSE) << c.text;
    if (c.valid) {
      EXPECT_EQ(address.High, c.high) << c.text;
      EXPECT_EQ(address.Low, c.low) << c.text;
    }
    EXPECT_EQ(Output().substr(before), c.shown) << c.text;
  }
}

// after is the string expected after the call. When the scan character is missing it equals text:
// the address stays whole and a notice is shown.
struct CutCase {
  const char* scanChar;
  const char* text;
  bool found;
  const char* after;
};

const CutCase kCutCases[] = {
    {":", "SN:5ABCDEF012345678", true, "5ABCDEF012345678"},
    {":", "a:b:c", true, "b:c"},  // the first occurrence
    {":", ":abc", true, "abc"},
    {":", "abc:", true, ""},
    {"#", "5ABCDEF012345678", false, "5ABCDEF012345678"},
    {"#", "", false, ""},
};

TEST_F(SasAddressStrings, CutKeepsWhatFollowsTheFirstScanCharacter) {
  for (const CutCase& c : kCutCases) {
    const size_t before = Output().size();
    // A writable copy including the terminating zero, hence the + 1.
    std::vector<CHAR> buffer(c.text, c.text + std::string(c.text).size() + 1);
    // The call receives the address of this pointer, so the result is read through text and not
    // through buffer, which keeps ownership of the memory.
    CHAR* text = buffer.data();
    // Two elements: the scan character and its terminating zero.
    std::vector<CHAR> scan(c.scanChar, c.scanChar + 2);
    EXPECT_EQ(TruncStringFromChar(scan.data(), &text), c.found ? TRUE : FALSE) << c.text;
    EXPECT_STREQ(text, c.after) << c.text;
    const std::string notice = std::string("\tUnable to find matching character (") + c.scanChar +
                               ") in sas address string (" + c.text + ")!\n";
    EXPECT_EQ(Output().substr(before), c.found ? "" : notice) << c.text;
  }
}

// ---- on a simulated host ----

class SasAddrOnHost : public ManagerOnHost {
 protected:
  SasAddrOnHost() : ManagerOnHost("single") {}

  void SetUp() override {
    ManagerOnHost::SetUp();
    // Checked before the next lines read the adapter's handle; an ASSERT in SetUp also keeps the
    // test body from running.
    ASSERT_NE(adapterList, nullptr);
    adapterSelected = adapterList;
    handle_ = adapterList->adapterHandle;
  }

  // The command as the command line would have queued it: the current command, with its string.
  static void Queue(U32 opcode, const char* text) {
    // The order matters: SetString takes no command argument and fills the current one, which
    // CreateCommand has just made.
    ASSERT_EQ(CreateCommand(opcode), VANTIX_CRT_COMMAND_SUCCESS);
    ASSERT_TRUE(SetString(text));
  }

  // Changes the state for this controller's handle alone; other slots of the table keep theirs.
  void SetIocState(U32 state) {
    for (FAKE_IOC_STATE& slot : gFakeIocState) {
      if (slot.handle == handle_) slot.iocState = state;
    }
  }

  // Fetches the NVRAM copy of a page through the simulator's own command instead of the manager's
  // page reads, so a check does not depend on the code being tested. An exit code other than 0 is
  // reported with the command's error text.
  testkit::Bytes SavedPage(const std::string& page) {
    const std::string path = host_ + "/saved-" + page + ".bin";
    std::string err;
    EXPECT_EQ(kivsim::testing::Kivsim({"page", host_, "0", page, "--copy", "nvram", "--save", path},
                                      nullptr, &err),
              0)
        << err;
    std::ifstream in(path, std::ios::binary);
    return testkit::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string FirmwareFile() {
    const std::string path = host_ + "/firmware.bin";
    const testkit::Bytes image = testkit::DefaultFirmware();
    // The stream is a temporary that is destroyed at the end of the statement, so the file is
    // flushed and closed before its path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    return path;
  }

  // Returns the bytes as a string that may contain zeros. offset + length must not exceed the
  // page's size, as the range is not checked here.
  static std::string Field(const testkit::Bytes& page, size_t offset, size_t length) {
    return std::string(page.begin() + static_cast<long>(offset),
                       page.begin() + static_cast<long>(offset + length));
  }

  U32 handle_ = 0;
};

const std::string kPrompt =
    "\tController is not operational. A firmware download is required.\nEnter firmware file name "
    "or quit to exit: ";

// Each operation that checks the controller with the firmware prompt allowed, and where its value
// lands: manufacturing page, offset and the bytes expected there.
struct ParamCase {
  const char* name;
  U32 opcode;
  OP_FUNCTION operation;
  const char* param;
  const char* typedAfterFile;  // the rest of the input after the firmware file's name
  const char* page;
  size_t offset;
  // Built with an explicit length, since a plain literal would end at its first zero byte.
  std::string stored;
  const char* success;
};

// The address is stored low word first, each word little-endian: 5ABCDEF0 12345678 becomes 78 56
// 34 12 F0 DE BC 5A. For sasaddhi the parameter gives 7 digits and the input the other 9. Assembly
// and tracer are padded with zeros to 16 bytes, and the assembly at offset 44 ends right where the
// tracer begins, at 60.
const ParamCase kParamCases[] = {
    {"sasadd", OP_CODE_SAS_ADDR_PROG, ProgramSasAddr, "5ABCDEF012345678", "", "man5", 16,
     std::string("\x78\x56\x34\x12\xF0\xDE\xBC\x5A", 8),
     "\tSAS Address Successfully Programmed!\n\n"},
    {"sasaddhi", OP_CODE_SAS_ADDR_HI_PROG, ProgramSasAddrHi, "5ABCDEF", "012345678\n", "man5", 16,
     std::string("\x78\x56\x34\x12\xF0\xDE\xBC\x5A", 8),
     "\tSAS Address Successfully Programmed!\n\n"},
    {"assem", OP_CODE_ASSEM_PROG, ProgramAssembly, "H3-25163-02B", "", "man0", 44,
     std::string("H3-25163-02B\0\0\0\0", 16), "\tAssembly Successfully Programmed!\n\n"},
    {"tracer", OP_CODE_TRACER_PROG, ProgramTracer, "SV00000042", "", "man0", 60,
     std::string("SV00000042\0\0\0\0\0\0", 16), "\tTracer Successfully Programmed!\n\n"},
};

// GoogleTest finds this overload by argument type and prints the row's name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const ParamCase& c, std::ostream* os) {
  *os << c.name;
}

class ParameterBeforePrompt : public SasAddrOnHost,
                              public ::testing::WithParamInterface<ParamCase> {};

// The controller is in the reset state, so the check prompts and queues the operator's firmware
// flash as the current command; the operation still programs its own parameter.
TEST_P(ParameterBeforePrompt, OwnValueIsProgrammed) {
  const ParamCase& c = GetParam();
  Queue(c.opcode, c.param);
  // Kept to compare with the current command afterwards: only if that has changed does the test
  // prove that the operation used its own parameter and not the flash command's.
  COMMAND_NODE* const own = GetCurrentCommand();
  SetIocState(ZPI2_IOC_STATE_RESET);
  // The firmware prompt reads first, so the file name precedes the digits that sasaddhi asks for.
  SetInput(FirmwareFile() + "\n" + c.typedAfterFile);
  const size_t before = Output().size();
  U16 status = 0;
  U32 logInfo = 0;
  EXPECT_TRUE(c.operation(handle_, &status, &logInfo));
  const std::string shown = Output().substr(before);
  EXPECT_NE(shown.find(kPrompt), std::string::npos) << shown;
  EXPECT_NE(shown.find(c.success), std::string::npos) << shown;
  ASSERT_NE(GetCurrentCommand(), own) << "no firmware flash was queued";
  EXPECT_EQ(GetCurrentCommand()->opcode, OP_CODE_FW_FLASH);
  EXPECT_EQ(Field(SavedPage(c.page), c.offset, c.stored.size()), c.stored);
}

// The row's name becomes the last part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Operations, ParameterBeforePrompt, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& row) {
                           return std::string(row.param.name);
                         });

// Each line shown when the memory an operation asks for is not there; nothing is written.
struct ShortageCase {
  const char* name;
  U32 opcode;
  OP_FUNCTION operation;
  const char* param;
  // The number of allocations that succeed before the failing one.
  U32 allocsBefore;
  std::string shown;
};

// SetSbr needs two buffers and shows the same line for either, so its two rows differ in the count
// alone: 0 fails the first, 1 the second.
const ShortageCase kShortageCases[] = {
    {"scanchar", OP_CODE_SCAN_FOR_CHAR, ScanForSasAddrChar, ":", 0,
     "Failed to get memory for SAS address filter character!\n\n"},
    {"sasaddhi", OP_CODE_SAS_ADDR_HI_PROG, ProgramSasAddrHi, "5ABCDEF", 0,
     "\tFailed to get memory for programming SAS address!\n\n"},
    {"sbr_first_copy", OP_CODE_SET_SBR, SetSbr, "", 0,
     "\t\tFailed to allocate memory for Mfg Page2!\n"},
    {"sbr_second_copy", OP_CODE_SET_SBR, SetSbr, "", 1,
     "\t\tFailed to allocate memory for Mfg Page2!\n"},
};

void PrintTo(const ShortageCase& c, std::ostream* os) {
  *os << c.name;
}

class MemoryShortage : public SasAddrOnHost, public ::testing::WithParamInterface<ShortageCase> {};

TEST_P(MemoryShortage, IsReportedAndNothingIsWritten) {
  const ShortageCase& c = GetParam();
  Queue(c.opcode, c.param);
  SetInput("012345678\n");
  // Both pages are saved beforehand and compared in every row, whichever page the operation would
  // write.
  const testkit::Bytes man2 = SavedPage("man2");
  const testkit::Bytes man5 = SavedPage("man5");
  const size_t before = Output().size();
  U16 status = 0;
  U32 logInfo = 0;
  // Armed immediately before the call, so that no other allocation uses up the single failure.
  PalFailOneMemAlloc(c.allocsBefore);
  EXPECT_FALSE(c.operation(handle_, &status, &logInfo));
  EXPECT_EQ(Output().substr(before), c.shown);
  EXPECT_EQ(SavedPage("man2"), man2);
  EXPECT_EQ(SavedPage("man5"), man5);
  // The scanchar row would otherwise have set this global; after the failure it must still be
  // null.
  EXPECT_EQ(GlobalSasAddrFilterChar, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Operations, MemoryShortage, ::testing::ValuesIn(kShortageCases),
                         [](const ::testing::TestParamInfo<ShortageCase>& row) {
                           return std::string(row.param.name);
                         });

}  // namespace
