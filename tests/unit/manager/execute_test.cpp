// SPDX-License-Identifier: Apache-2.0
// Running the list: the closing lines, the failure lines, what makes a run fail (a command without
// an operation, an exception, a failed command), the operational check of the selected controller
// and the firmware flash the operator can ask for after a flash.
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "manager_fixture.h"
#include "opcodes.h"
#include "palmemio.h"
#include "palguard.h"
#include "palprint.h"
#include "palreport.h"
#include "rescons.h"
#include "runresult.h"

namespace {

// Runs command lists through ExecuteCommand with fake operations in place of the real ones, and
// compares the calls made, the result and the exact text printed. The fakes append to gCalls,
// which lives as long as the process, so a test that compares it clears it first. A test selects
// an adapter if it needs one, installs a table, creates the commands and only then executes. Later
// tests call EnsureIOCOperational directly, and the last group joins both halves: a fake flash
// leaves the controller faulted in the middle of a run, and the operator's typed answer decides
// what runs next.
std::vector<std::string> gCalls;

// Fake operations: each records its call (with the handle it got) and answers in a fixed way.
BOOLEAN Record(const char* name, U32 pciChip) {
  // The handle is added in decimal and only when it is not 0, so handle 0x01000001 is recorded as
  // "ok@16777217" and a call without an adapter as plain "ok".
  gCalls.push_back(std::string(name) + (pciChip ? "@" + std::to_string(pciChip) : ""));
  return TRUE;
}
BOOLEAN OpOk(U32 pciChip, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  return Record("ok", pciChip);
}
// Returns TRUE with a non-zero status. The run counts this as an exception: the following commands
// still execute, but the result is FALSE.
BOOLEAN OpException(U32 pciChip, U16* status, U32* logInfo) {
  *status = 0x22;
  *logInfo = 0x1234;
  return Record("exception", pciChip);
}
// Whatever the command before it left in status and logInfo therefore stays visible to the caller.
BOOLEAN OpFailSilently(U32 pciChip, U16*, U32*) {  // writes neither status nor logInfo
  Record("fail", pciChip);
  return FALSE;
}
// Status 0 and TRUE look like success to the caller, so the mark alone has to turn the final
// result to FALSE.
BOOLEAN OpMarksRunFailed(U32 pciChip, U16* status, U32* logInfo) {  // an all-adapter loop's way
  *status = 0;
  *logInfo = 0;
  MarkRunFailed();
  return Record("marks", pciChip);
}
// FALSE together with a status gives the failure line with its numbers and also stops the commands
// that follow.
BOOLEAN OpFailWithStatus(U32 pciChip, U16* status, U32* logInfo) {
  *status = 7;
  *logInfo = 0x99;
  Record("failstatus", pciChip);
  return FALSE;
}

// All unary opcodes, so that no adapter choice comes in between. "-o" has no row.
const OP_FUNCTION_MAP kFakeTable[] = {
    {OP_CODE_SILENT_OUTPUT, OpOk},
    {OP_CODE_DEBUG_OUTPUT, OpException},
    {OP_CODE_LOGGING_BUILD, OpFailSilently},
    {OP_CODE_FORCE_MODE, OpFailWithStatus},
    {OP_CODE_NO_RESET, OpOk},
    {OP_CODE_DISPLAY_HELP, OpMarksRunFailed},
    {OP_CODE_DEVICE_NAME_PROG, nullptr},
    {OP_CODE_INVALID, nullptr},
};

// A run closes in one of three ways: kDone when nothing went wrong, kUnable when all commands were
// tried but one did not count as a success, and kStopped when an operation returned FALSE and the
// rest was skipped.
const char kDone[] = "\tFinished Processing Commands Successfully.\n\tExiting Ferrox.\n";
const char kUnable[] = "\tUnable to Process Commands.\n\tExiting Ferrox.\n";
const char kStopped[] =
    "\tDue to error remaining commands will not be executed.\n\tUnable to Process "
    "Commands.\n\tExiting Ferrox.\n";

// One list of commands with its expected trace. Since 0 in selectedState means that no adapter is
// selected, a selected controller whose state word is 0 cannot be described here.
struct RunCase {
  const char* name;
  U32 selectedState;  // 0: no adapter selected
  std::vector<U32> commands;
  BOOLEAN result;
  std::vector<std::string> calls;
  std::string output;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in a
// failure instead of the raw bytes of the struct.
void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

// In StatusCarriesOverToAFailureThatWritesNone the first fake writes 0x22 and 0x1234 and returns
// TRUE. The second writes nothing and returns FALSE, so its failure line repeats the same numbers.
// In FaultCodeFromStateWord the state 0x4000ABCD is a fault, and its low 16 bits are printed as
// "abcd"; 0x20000000 is no fault and gives no such line.
const RunCase kRunCases[] = {
    {"EmptyList", 0, {}, TRUE, {}, kDone},
    {"AllSucceed", 0, {OP_CODE_SILENT_OUTPUT, OP_CODE_NO_RESET}, TRUE, {"ok", "ok"}, kDone},
    {"NotFoundThenSuccessStillFails",
     0,
     {OP_CODE_ADVANCED_OPS, OP_CODE_SILENT_OUTPUT},
     FALSE,
     {"ok"},
     std::string("\tOperation not found: 01000001.\n") + kUnable},
    {"NullOperationIsNotFound",
     0,
     {OP_CODE_SILENT_OUTPUT, OP_CODE_DEVICE_NAME_PROG, OP_CODE_NO_RESET},
     FALSE,
     {"ok", "ok"},
     std::string("\tOperation not found: 01000043.\n") + kUnable},
    {"ExceptionThenSuccessStillFails",
     0,
     {OP_CODE_DEBUG_OUTPUT, OP_CODE_SILENT_OUTPUT},
     FALSE,
     {"exception", "ok"},
     std::string("\tDue to Exception Command not Executed. IOCStatus=0x22, IOCLogInfo=0x1234\n") +
         kUnable},
    {"MarkedRunRunsTheRestButFails",
     0,
     {OP_CODE_DISPLAY_HELP, OP_CODE_SILENT_OUTPUT},
     FALSE,
     {"marks", "ok"},
     kUnable},
    {"FailureStopsTheRest",
     0,
     {OP_CODE_SILENT_OUTPUT, OP_CODE_LOGGING_BUILD, OP_CODE_NO_RESET},
     FALSE,
     {"ok", "fail"},
     kStopped},
    {"FailureWithStatus",
     0,
     {OP_CODE_FORCE_MODE, OP_CODE_SILENT_OUTPUT},
     FALSE,
     {"failstatus"},
     std::string("\tFirmware Returned Exception. IOCStatus=0x7, IOCLogInfo=0x99\n") + kStopped},
    {"StatusCarriesOverToAFailureThatWritesNone",
     0,
     {OP_CODE_DEBUG_OUTPUT, OP_CODE_LOGGING_BUILD},
     FALSE,
     {"exception", "fail"},
     std::string("\tDue to Exception Command not Executed. IOCStatus=0x22, IOCLogInfo=0x1234\n"
                 "\tFirmware Returned Exception. IOCStatus=0x22, IOCLogInfo=0x1234\n") +
         kStopped},
    {"FaultLineOnlyWhenFaulted",
     0x20000000,
     {OP_CODE_LOGGING_BUILD},
     FALSE,
     {"fail@16777217"},
     kStopped},
    {"FaultCodeFromStateWord",
     0x4000ABCD,
     {OP_CODE_SILENT_OUTPUT, OP_CODE_LOGGING_BUILD},
     FALSE,
     {"ok@16777217", "fail@16777217"},
     std::string("\tFirmware fault occurred. Fault code: abcd\n") + kStopped},
};

class ManagerRunTest : public ManagerTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ManagerRunTest, ClosingLinesAndResult) {
  const RunCase& c = GetParam();
  // The adapter has to be selected before the run, because the operations receive its handle and
  // the fault line is taken from its state.
  if (c.selectedState != 0) adapterSelected = AddAdapter(0x01000001, 0, c.selectedState);
  // The row count includes the closing row with OP_CODE_INVALID.
  ManagerUseDispatchTable(kFakeTable, sizeof(kFakeTable) / sizeof(kFakeTable[0]));
  gCalls.clear();
  // A refused command would shorten the run and make the later comparisons misleading, so the test
  // stops here.
  for (U32 opcode : c.commands) ASSERT_EQ(CreateCommand(opcode), VANTIX_CRT_COMMAND_SUCCESS);
  EXPECT_EQ(ExecuteCommand(), c.result);
  EXPECT_EQ(gCalls, c.calls);
  EXPECT_EQ(Output(), c.output);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, ManagerRunTest, ::testing::ValuesIn(kRunCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// The report names each command's result: success, exception (with its IOCStatus and IOCLogInfo),
// not found, failed; the failure lines belong to the command that failed, the closing lines to
// none.
TEST_F(ManagerTest, ReportGivesEachCommandItsResult) {
  ManagerUseDispatchTable(kFakeTable, sizeof(kFakeTable) / sizeof(kFakeTable[0]));
  // Reporting is switched on before anything runs, so the lines that would otherwise be plain text
  // end up in the document's messages.
  ReportStart();
  for (U32 opcode : {OP_CODE_SILENT_OUTPUT, OP_CODE_DEBUG_OUTPUT, OP_CODE_DEVICE_NAME_PROG,
                     OP_CODE_FORCE_MODE, OP_CODE_NO_RESET})
    ASSERT_EQ(CreateCommand(opcode), VANTIX_CRT_COMMAND_SUCCESS);
  // The fourth of the five commands returns FALSE, so the fifth is never started.
  EXPECT_FALSE(ExecuteCommand());
  ReportFinish(1, 0, nullptr);
  // The parser throws on extra text before or after the document, so this also proves that no
  // plain line was printed beside the report.
  const nlohmann::json doc = nlohmann::json::parse(Output());
  // A command without an operation never got a status, which the report shows as null and not as
  // 0, the value of a success.
  const struct {
    const char* result;
    nlohmann::json status, logInfo;
  } want[] = {{"success", 0, 0},
              {"exception", 0x22, 0x1234},
              {"not_found", nullptr, nullptr},
              {"failed", 7, 0x99}};
  // The loop below indexes four entries of a const document, where an index past the end is
  // undefined, so a shorter list has to end the test here.
  ASSERT_EQ(doc["commands"].size(), 4u) << "the command after the failure never ran";
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(doc["commands"][i]["result"], want[i].result);
    EXPECT_EQ(doc["commands"][i]["ioc_status"], want[i].status);
    EXPECT_EQ(doc["commands"][i]["ioc_log_info"], want[i].logInfo);
  }
  // Message texts are joined per command, so the check does not depend on how the output was split
  // into messages. Commands count from 0: 1 is the exception, 3 the failure, and null marks text
  // outside any command.
  std::string ofException, ofFailure, outside;
  for (const auto& m : doc["messages"]) {
    if (m["command"] == 1) ofException += m["text"];
    if (m["command"] == 3) ofFailure += m["text"];
    if (m["command"].is_null()) outside += m["text"];
  }
  EXPECT_EQ(ofException,
            "\tDue to Exception Command not Executed. IOCStatus=0x22, IOCLogInfo=0x1234\n");
  EXPECT_EQ(ofFailure,
            "\tFirmware Returned Exception. IOCStatus=0x7, IOCLogInfo=0x99\n"
            "\tDue to error remaining commands will not be executed.\n");
  EXPECT_EQ(outside, "\tUnable to Process Commands.\n\tExiting Ferrox.\n");
}

// The real basic table: an option only the advanced table knows is not found, and fails the run
// even though the command after it succeeds.
TEST_F(ManagerTest, AdvancedOnlyOptionInBasicModeFailsTheRun) {
  // No fake table is installed here, so the lookup goes through the table of basic mode.
  ASSERT_EQ(CreateCommand(OP_CODE_DEVICE_NAME_PROG), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_EQ(CreateCommand(OP_CODE_SILENT_OUTPUT), VANTIX_CRT_COMMAND_SUCCESS);
  EXPECT_FALSE(ExecuteCommand());
  EXPECT_EQ(Output(), std::string("\tOperation not found: 01000043.\n") + kUnable);
  // The silent flag shows that the second command really ran after the first was not found. The
  // closing lines are printed even though silent mode is on by then.
  EXPECT_EQ(GetOutputFlags(), OUTPUT_SILENT);
}

// Silent and debug set the same output mode, so the later one wins: silent then debug ends in
// debug, and debug then silent ends in silent. Advanced mode is kept apart and leaves the output
// mode alone.
TEST_F(ManagerTest, ModeOptionsRunInCommandLineOrder) {
  const struct {
    std::vector<U32> commands;
    U8 mode;
    BOOLEAN advanced;
  } cases[] = {
      {{}, OUTPUT_NORMAL, FALSE},
      {{OP_CODE_SILENT_OUTPUT, OP_CODE_DEBUG_OUTPUT}, OUTPUT_DEBUG, FALSE},
      {{OP_CODE_DEBUG_OUTPUT, OP_CODE_SILENT_OUTPUT, OP_CODE_ADVANCED_OPS}, OUTPUT_SILENT, TRUE},
  };
  for (const auto& c : cases) {
    for (U32 opcode : c.commands) ASSERT_EQ(CreateCommand(opcode), VANTIX_CRT_COMMAND_SUCCESS);
    EXPECT_TRUE(ExecuteCommand());
    EXPECT_EQ(GetOutputFlags(), c.mode);
    EXPECT_EQ(IsAdvancedMode(), c.advanced);
    // The cases use the same options again, and CreateCommand refuses a unary command that is
    // still in its list.
    ResetManagerState();
  }
}

// ---- the operational check ----------------------------------------------------------------

struct EnsureCase {
  const char* name;
  U32 state;
  BOOLEAN expected;
  // Tells an initialised controller from an untouched one: 0x21000000 turns into 0x20000000
  // because it was initialised again, while 0x25000000 keeps its value because it was skipped.
  U32 stateAfter;
};
void PrintTo(const EnsureCase& c, std::ostream* os) {
  *os << c.name;
}

// The top hex digit decides first: 1 and 2 can be made operational, while 4 and 0 need firmware
// and keep their state word. For an operational controller the second digit matters as well, and 5
// there means hands off.
const EnsureCase kEnsureCases[] = {
    {"ReadyIsInitialised", 0x10000000, TRUE, 0x20000000},
    {"OperationalIsInitialisedAgain", 0x20000000, TRUE, 0x20000000},
    {"OperationalOtherInitiatorInitialised", 0x21000000, TRUE, 0x20000000},
    {"ManufacturerInitialisedIsLeftAlone", 0x25000000, TRUE, 0x25000000},
    {"FaultNeedsFirmware", 0x40001234, FALSE, 0x40001234},
    {"ResetNeedsFirmware", 0x00000000, FALSE, 0x00000000},
};

class ManagerEnsureTest : public ManagerTest, public ::testing::WithParamInterface<EnsureCase> {};

TEST_P(ManagerEnsureTest, WithoutFirmwarePrompt) {
  const EnsureCase& c = GetParam();
  adapterSelected = AddAdapter(0x01000001, 0, c.state);
  // An answer is ready in case the check asks after all; the empty output below proves that no
  // prompt appeared.
  SetInput("never read\n");
  EXPECT_EQ(EnsureIOCOperational(FALSE), c.expected);
  EXPECT_EQ(GetIOCState(0x01000001), c.stateAfter);
  EXPECT_EQ(Output(), "");
}

INSTANTIATE_TEST_SUITE_P(States, ManagerEnsureTest, ::testing::ValuesIn(kEnsureCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

// Prompting is allowed here, yet without a selected adapter there is no controller to ask about,
// so the answer is FALSE.
TEST_F(ManagerTest, NoSelectedAdapterIsNotOperational) {
  EXPECT_FALSE(EnsureIOCOperational(TRUE));
}

// The controller is faulted and stays so, but a queued flash or erase is allowed to proceed, so
// the check answers TRUE without asking for a file.
TEST_F(ManagerTest, FlashOrEraseStillQueuedSkipsThePrompt) {
  for (U32 queued : {OP_CODE_FW_FLASH, OP_CODE_ERASE_FLASH}) {
    adapterSelected = AddAdapter(0x01000001, 0, 0x40000000);
    ASSERT_EQ(CreateCommand(queued), VANTIX_CRT_COMMAND_SUCCESS);
    SetInput("x\n");
    EXPECT_TRUE(EnsureIOCOperational(TRUE));
    EXPECT_EQ(Output(), "");
    // The next round adds the same handle again and queues another command, so both the adapters
    // and the lists have to be empty.
    ResetAll();
  }
}

TEST_F(ManagerTest, SilentModeRefusesInsteadOfPrompting) {
  adapterSelected = AddAdapter(0x01000001, 0, 0x40000000);
  SetOutputFlags(OUTPUT_SILENT);
  EXPECT_FALSE(EnsureIOCOperational(TRUE));
  EXPECT_EQ(Output(),
            "\tERROR: Selected Adapter does not have valid firmware!\n\tPlease run utility again "
            "and flash firmware.\n");
  // Flash commands go to the tertiary list, so an empty list means the refusal queued no download.
  EXPECT_EQ(GetCommandList(OP_TERTIARY), nullptr);
}

// The question ends without a line break, so whatever is printed after the answer follows directly
// on the same line in the captured output.
const char kPrompt[] =
    "\tController is not operational. A firmware download is required.\nEnter firmware file name "
    "or quit to exit: ";

// The firmware asked for here would only be flashed: a dry run stops before the prompt, queues
// nothing and leaves the typed line unread.
TEST_F(ManagerTest, DryRunStopsBeforeAskingForFirmware) {
  adapterSelected = AddAdapter(0x01000001, 0, 0x40000000);
  PalSetDryRun(TRUE);
  SetInput("fw.bin\n");
  EXPECT_FALSE(EnsureIOCOperational(TRUE));
  // Read before the resume call below, which together with the next line takes the dry run back
  // before the remaining checks.
  EXPECT_TRUE(PalDryRunStopped());
  PalDryRunResume();
  PalSetDryRun(FALSE);
  EXPECT_EQ(Output(),
            "\t\tDry run: stopping before the first change to the adapter; nothing was written.\n");
  EXPECT_EQ(GetCommandList(OP_TERTIARY), nullptr);
  // The first character of "fw.bin" is still waiting, so nothing of the typed line was consumed.
  EXPECT_EQ(GetChar(), 'f');
}

// ---- a firmware flash asked for after a flash ---------------------------------------------

// The fake flash reads its file through the accessors and leaves the controller faulted when the
// image says "bad"; the fake boot flash just records itself.
BOOLEAN FakeFlash(U32 pciChip, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  // The accessors work on the command being executed, so this fetches the file that was attached
  // to that very command.
  U32 handle = 0;
  if (!GetFileOne(&handle)) return FALSE;
  std::string image(GetFileSize(handle), '\0');
  if (GetFileBuf(handle, reinterpret_cast<U8*>(image.data())) != FILE_SUCCESS) return FALSE;
  // The image must be exactly "bad", without a line end, to leave a fault behind; any other
  // content makes the controller operational. The state after the flash is what brings up the
  // prompt, or not.
  for (FAKE_IOC_STATE& slot : gFakeIocState) {
    if (slot.handle == pciChip) slot.iocState = image == "bad" ? 0x40000000u : 0x20000000u;
  }
  // The content is recorded and not the path, so the calls show which file was really flashed.
  gCalls.push_back("flash:" + image);
  return TRUE;
}
BOOLEAN FakeBios(U32, U16* status, U32* logInfo) {
  *status = 0;
  *logInfo = 0;
  gCalls.push_back("bios");
  return TRUE;
}

// There is no row for an adapter choice, so a test using this table must select the adapter
// itself; otherwise the implied choice would be reported as not found.
const OP_FUNCTION_MAP kFlashTable[] = {
    {OP_CODE_FW_FLASH, FakeFlash},
    {OP_CODE_BIOS_FLASH, FakeBios},
    {OP_CODE_INVALID, nullptr},
};

struct AfterFlashCase {
  const char* name;
  std::string answer;  // what the operator types; "$GOOD" stands for the good image's path
  BOOLEAN result;
  std::vector<std::string> calls;
  std::string outputAfterPrompt;
};
void PrintTo(const AfterFlashCase& c, std::ostream* os) {
  *os << c.name;
}

// With "$GOOD" the bad image faults the controller, the prompt appears, the good image is flashed
// and makes it operational, and then the waiting boot flash runs without a second prompt. After
// "quit" or an empty answer no other flash takes place, but the boot flash still runs and the
// result stays TRUE. The empty answer is tried as a file name, which is why nothing stands between
// "file: " and the next colon.
const AfterFlashCase kAfterFlashCases[] = {
    {"OperatorFileFlashesOnceThenTheWaitingCommand",
     "$GOOD\n",
     TRUE,
     {"flash:bad", "flash:good", "bios"},
     kDone},
    {"QuitRunsTheWaitingCommand",
     "quit\n",
     TRUE,
     {"flash:bad", "bios"},
     std::string("\tController Number 0 is not operational\n") + kDone},
    {"EndOfInputIsAnEmptyAnswer",
     "",
     TRUE,
     {"flash:bad", "bios"},
     std::string("\tERROR: Could not open file: :\n\tController Number 0 is not operational\n") +
         kDone},
};

class ManagerAfterFlashTest : public ManagerTest,
                              public ::testing::WithParamInterface<AfterFlashCase> {};

TEST_P(ManagerAfterFlashTest, OperatorAnswer) {
  const AfterFlashCase& c = GetParam();
  const std::string bad = TempPath("bad.bin");
  const std::string good = TempPath("good.bin");
  const std::string bios = TempPath("bios.rom");
  std::ofstream(bad) << "bad";
  std::ofstream(good) << "good";
  std::ofstream(bios) << "rom";
  adapterSelected = AddAdapter(0x01000001, 0, 0x20000000);
  ManagerUseDispatchTable(kFlashTable, 3);
  gCalls.clear();
  ASSERT_EQ(CreateCommand(OP_CODE_FW_FLASH), VANTIX_CRT_COMMAND_SUCCESS);
  // SetFileOne attaches the file to the current command, so each call has to follow its own
  // CreateCommand.
  ASSERT_TRUE(SetFileOne(bad.c_str(), "rb"));
  ASSERT_EQ(CreateCommand(OP_CODE_BIOS_FLASH), VANTIX_CRT_COMMAND_SUCCESS);
  ASSERT_TRUE(SetFileOne(bios.c_str(), "rb"));
  std::string answer = c.answer;
  // The path is only known at run time, so the five characters of "$GOOD" are replaced and the
  // rest of the answer, its line end, is kept.
  if (answer.rfind("$GOOD", 0) == 0) answer = good + answer.substr(5);
  SetInput(answer);

  EXPECT_EQ(ExecuteCommand(), c.result);
  EXPECT_EQ(gCalls, c.calls);
  // Comparing the whole output also proves that the prompt came only once and that nothing was
  // printed before it.
  EXPECT_EQ(Output(), kPrompt + c.outputAfterPrompt);
  for (const std::string& path : {bad, good, bios}) std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Answers, ManagerAfterFlashTest, ::testing::ValuesIn(kAfterFlashCases),
                         [](const auto& tpi) { return std::string(tpi.param.name); });

}  // namespace
