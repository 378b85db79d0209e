// SPDX-License-Identifier: Apache-2.0
// Help and operator input: the paging count and its prompt, the help display in basic and
// advanced mode, the usage text of one option, the reading of one typed line within its buffer,
// and the version, output-mode and logging operations.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comline.h"
#include "help.h"
#include "manager_fixture.h"
#include "manager_testing.h"
#include "opcodes.h"
#include "operations.h"
#include "palprint.h"
#include "resint.h"

namespace {

const char kPagePrompt[] = "\nPress ENTER To Continue. Q to quit... ";

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ManagerTest, PagingCountsLinesAndPromptsBeforeOverflow) {
  const struct {
    U8 lines;
    BOOLEAN result;
    U8 countAfter;
    bool prompted;
  } steps[] = {
      {10, TRUE, 10, false}, {12, TRUE, 22, false},  // exactly a screenful needs no prompt
      {1, TRUE, 1, true},  // ENTER: the text that overflowed starts the count
      {21, TRUE, 22, false}, {3, TRUE, 3, true},     // 'x' and its line end answer one prompt each
      {20, TRUE, 20, true},  {22, FALSE, 22, true},  // then 'q' quits
  };
  SetInput("\nx\nq");
  size_t prompts = 0;
  for (const auto& step : steps) {
    EXPECT_EQ(HandleLinesPrintedAndCheckForUserQuit(step.lines), step.result) << int(step.lines);
    EXPECT_EQ(GetLinesPrinted(), step.countAfter) << int(step.lines);
    if (step.prompted) ++prompts;
    EXPECT_EQ(Count(Output(), kPagePrompt), prompts) << int(step.lines);
  }
}

TEST_F(ManagerTest, PromptAnswers) {
  const struct {
    const char* input;
    std::vector<BOOLEAN> answers;
  } cases[] = {
      {"", {TRUE, TRUE}},                  // end of input never blocks and never quits
      {"Q", {FALSE, TRUE}},                // upper case quits too
      {"ab\n", {TRUE, TRUE, TRUE, TRUE}},  // each character answers one prompt
      {"xq", {TRUE, FALSE}},
  };
  for (const auto& c : cases) {
    SetInput(c.input);
    for (size_t i = 0; i < c.answers.size(); ++i)
      EXPECT_EQ(ContinuePrompt(), c.answers[i]) << c.input << " #" << i;
  }
}

// The row before which each prompt comes, worked out by hand from the rows' line counts: basic
// mode prompts twice, before "-fwall" and "-dryrun"; advanced mode six times.
TEST_F(ManagerTest, HelpDisplayPagesBasicAndAdvancedRows) {
  const struct {
    bool advanced;
    size_t rows;
    std::vector<const char*> firstAfterPrompt;
  } cases[] = {
      {false, 20, {"\t-fwall x:", "\t-dryrun:"}},
      {true,
       48,
       {"\t-fwall x:", "\t-listsasadd:", "\t-showvpd:", "\t-assem x:", "\t-testbios x:",
        "\t-dflash x y:"}},
  };
  for (const auto& c : cases) {
    ResetAll();
    if (c.advanced) {
      U16 status = 1;
      U32 logInfo = 1;
      ASSERT_TRUE(SetAdvancedMode(0, &status, &logInfo));
    }
    SetInput(std::string(10, '\n'));
    const size_t start = Output().size();
    U16 status = 5;
    U32 logInfo = 5;
    EXPECT_TRUE(DisplayHelp(0, &status, &logInfo));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(logInfo, 0u);
    const std::string shown = Output().substr(start);
    std::string rowsOnly = shown;  // without the prompts every row starts a line
    for (size_t at; (at = rowsOnly.find(kPagePrompt)) != std::string::npos;)
      rowsOnly.erase(at, std::strlen(kPagePrompt));
    EXPECT_EQ(rowsOnly.compare(0, 2, "\t-"), 0);
    EXPECT_EQ(Count(rowsOnly, "\n\t-") + 1, c.rows) << shown;
    EXPECT_EQ(Count(shown, kPagePrompt), c.firstAfterPrompt.size());
    size_t at = 0;
    for (const char* row : c.firstAfterPrompt) {
      at = shown.find(kPagePrompt, at);
      ASSERT_NE(at, std::string::npos);
      at += std::strlen(kPagePrompt);
      EXPECT_EQ(shown.compare(at, std::strlen(row), row), 0)
          << "after prompt: " << shown.substr(at, 40);
    }
  }
}

TEST_F(ManagerTest, QuitAtFirstPromptEndsTheHelpButSucceeds) {
  SetInput("q\n");
  U16 status = 0;
  U32 logInfo = 0;
  EXPECT_TRUE(DisplayHelp(0, &status, &logInfo));
  const std::string shown = Output();
  EXPECT_EQ(shown.size() - shown.rfind(kPagePrompt), std::strlen(kPagePrompt))
      << "nothing after the prompt";
  EXPECT_EQ(shown.find("-fwall"), std::string::npos);
}

// Every help row's text names an option that the option table maps to the row's opcode.
TEST_F(ManagerTest, HelpRowsDescribeTheirOwnOption) {
  for (const HELP_DISPLAY_NODE& row : displayNodes) {
    if (row.opcode == OP_CODE_INVALID) break;
    const std::string text = helpStrings[row.helpStringIndex];
    ASSERT_EQ(text.compare(0, 2, "\t-"), 0) << text;
    const std::string option = text.substr(1, text.find_first_of(" :", 1) - 1);
    EXPECT_EQ(LookupOpcode(option.c_str()), row.opcode) << option;
    EXPECT_EQ(GetHelpString(row.opcode), helpStrings[row.helpStringIndex]);
  }
  EXPECT_STREQ(GetHelpString(OP_CODE_FORCE_MODE), "");
  EXPECT_STREQ(GetHelpString(OP_CODE_INVALID), "");
  EXPECT_STREQ(GetHelpString(OP_CODE_FW_FLASH),
               "\t-f x:    Flash firmware image\n\t         x = the firmware file to flash\n\n");
}

// ---- one typed line -------------------------------------------------------------------------

TEST_F(ManagerTest, InputLineStaysInsideItsBuffer) {
  const struct {
    std::string input;
    std::string line;
    int nextChar;  // what the following read gets (EOF: nothing left)
  } cases[] = {
      {"abc\nrest", "abc", 'r'},
      {"abc\r\n", "abc", '\n'},
      {"", "", EOF},
      {"no line end", "no line end", EOF},
      {std::string(300, 'x') + "\nnext", std::string(255, 'x'), 'n'},
      {std::string(255, 'y') + "\n", std::string(255, 'y'), EOF},
      {"\xff\n", "\xff", EOF},
  };
  for (const auto& c : cases) {
    SetInput(c.input);
    std::vector<CHAR> buffer(MAX_INPUT_STRING + 16, '#');
    GetInputString(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), c.line) << "input of " << c.input.size();
    for (size_t i = MAX_INPUT_STRING; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], '#') << "overrun at " << i;
    const CHAR next = GetChar();
    if (c.nextChar == EOF) {
      EXPECT_TRUE(PalInputEnded());
    } else {
      EXPECT_EQ(next, static_cast<CHAR>(c.nextChar));
    }
  }
}

// ---- version, modes and log -----------------------------------------------------------------

TEST_F(ManagerTest, VersionListing) {
  U16 status = 3;
  U32 logInfo = 3;
  EXPECT_TRUE(ListFerroxVer(0, &status, &logInfo));
  EXPECT_EQ(Output(), "\tFerrox Version is: 17.00.00.00 (2013.07.19) \n\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(logInfo, 0u);
}

TEST_F(ManagerTest, LoggingStartsWithTheCommandsFileName) {
  const std::string good = TempPath("run.log");
  const std::string bad = TempPath("missing-dir") + "/run.log";
  const struct {
    std::string name;
    BOOLEAN result;
  } cases[] = {{bad, FALSE}, {good, TRUE}};
  for (const auto& c : cases) {
    ASSERT_EQ(CreateCommand(OP_CODE_LOGGING_BUILD), VANTIX_CRT_COMMAND_SUCCESS);
    ASSERT_TRUE(SetString(c.name.c_str()));
    U16 status = 9;
    U32 logInfo = 9;
    EXPECT_EQ(SetLogging(0, &status, &logInfo), c.result) << c.name;
    EXPECT_EQ(PalLoggingEnabled(), c.result);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(logInfo, 0u);
    ResetManagerState();
  }
  PrintOutput("logged\n");
  SignalOutput(OUTPUT_SILENT, 0);
  std::stringstream log;
  log << std::ifstream(good).rdbuf();
  EXPECT_NE(log.str().find("logged\n"), std::string::npos);
  std::remove(good.c_str());
}

}  // namespace
