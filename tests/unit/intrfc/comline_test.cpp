// SPDX-License-Identifier: Apache-2.0
// Command-line reading: the option table, parameter kinds, and the messages of every refusal
// while the options are read (nothing runs until every option was accepted).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter.h"
#include "comline.h"
#include "comline_args.h"
#include "intrfc_testing.h"
#include "linuxpal.h"
#include "manager.h"
#include "manager_testing.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "resint.h"

namespace {

// Tests the command-line reader in layers: looking up an option, reading one parameter, reading
// all parameters of an option, and finally a whole line through CommandLineEntry. The parameter
// tests create a command first, because parsed values land in the current command node, and then
// set the argument vector to read from. Commands and the reading position are process-wide, so the
// tables of cases reset the modules before each row.
class ComLine : public FreshModulesTest {
 protected:
  // As a member the folder outlives TearDown, so the reset there closes files before the folder is
  // removed.
  ScratchDir dir_;
};

// Each option is found as itself: none is shadowed by a row above it.
TEST_F(ComLine, LookupFindsEveryOptionOfTheTable) {
  for (const STRING_OPCODE_MAP& row : OpCodeStrMap) {
    // This row ends the table and is no option itself.
    if (row.opcode == OP_CODE_INVALID) break;
    SCOPED_TRACE(row.opString);
    EXPECT_EQ(LookupOpcode(row.opString), row.opcode);
  }
  // The aliases of the help take the help's row.
  EXPECT_EQ(LookupOpcode("-h"), OP_CODE_DISPLAY_HELP);
  EXPECT_EQ(LookupOpcode("-help"), OP_CODE_DISPLAY_HELP);
  EXPECT_EQ(LookupOpcode("-?"), OP_CODE_DISPLAY_HELP);
}

TEST_F(ComLine, LookupMatchesWholeCaseSensitiveOptionsOnly) {
  // Near misses of real options: wrong case, extra characters before or after the name, a missing
  // dash, and an empty word.
  for (const char* arg :
       {"-H", "-LIST", "-listx", "-list ", "list", "-", "", "-?x", "-o1", "INVALID", "-verbose"}) {
    EXPECT_EQ(LookupOpcode(arg), OP_CODE_INVALID) << "'" << arg << "'";
  }
  EXPECT_EQ(LookupOpcode(nullptr), OP_CODE_INVALID);
}

TEST_F(ComLine, ParameterKindsLandInTheRightFieldsOfTheCurrentCommand) {
  const std::string image = dir_.Write("img.bin", std::string("\x01\x02\x03", 3));
  const std::string text = dir_.Write("vpd.txt", "VPD");
  const std::string out = dir_.Path("out.bin");
  struct Case {
    // Selects how the word is read. In the rows below 0x0 reads hexadecimal and 0x8 decimal, so
    // "1F" gives 31 and "15" gives 15; 0x2 keeps the text, 0x1 and 0x9 load a file, and 0xD opens
    // one for writing.
    U32 kind;
    // Picks the first, second or third set of fields in the node; 4 has no set and is refused.
    U32 paramNum;
    std::string arg;
    BOOLEAN ok;
    // A plain function pointer, so the lambdas cannot capture; the argument is passed in for the
    // row that needs its path. Null where a refusal leaves nothing to check.
    void (*check)(const COMMAND_NODE&, const std::string& arg);
  };
  const Case cases[] = {
      {0x0, 1, "1F", TRUE,
       [](const COMMAND_NODE& n, const std::string&) { EXPECT_EQ(n.intOneLow, 0x1Fu); }},
      {0x8, 2, "15", TRUE,
       [](const COMMAND_NODE& n, const std::string&) { EXPECT_EQ(n.intTwoLow, 15u); }},
      {0x0, 3, "123456789", TRUE,
       [](const COMMAND_NODE& n, const std::string&) {
         // Nine digits are split after the eighth, counted from the left: 12345678 goes to the
         // high field and the remaining 9 to the low one. A numeric split at bit 32 would give 1
         // and 0x23456789 instead.
         EXPECT_EQ(n.intThreeHigh, 0x12345678u);
         EXPECT_EQ(n.intthreeLow, 9u);
       }},
      {0x2, 1, "port", TRUE,
       [](const COMMAND_NODE& n, const std::string&) { EXPECT_STREQ(n.stringOne, "port"); }},
      {0x9, 1, image, TRUE,
       [](const COMMAND_NODE& n, const std::string&) {
         ASSERT_NE(n.fileOneBuf, nullptr);
         EXPECT_EQ(n.fileOneSize, 3u);
         EXPECT_EQ(n.fileOneBuf[2], 3);
       }},
      {0x1, 2, text, TRUE,
       [](const COMMAND_NODE& n, const std::string&) {
         ASSERT_NE(n.fileTwoBuf, nullptr);
         // Built from pointer and size, so the check does not depend on a terminator after the
         // file's bytes.
         EXPECT_EQ(std::string(reinterpret_cast<char*>(n.fileTwoBuf), n.fileTwoSize), "VPD");
       }},
      {0x9, 3, image, TRUE,
       [](const COMMAND_NODE& n, const std::string&) {
         EXPECT_NE(n.fileThree, 0u);
         EXPECT_EQ(n.fileThreeBuf, nullptr) << "a third file is never read";
       }},
      {0xD, 1, out, TRUE,
       [](const COMMAND_NODE& n, const std::string& arg) {
         EXPECT_NE(n.fileOne, 0u);
         EXPECT_TRUE(std::filesystem::exists(arg)) << "a write-mode file is created when read";
       }},
      {0x0, 4, "1", FALSE, nullptr},
      {0x9, 4, image, FALSE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + " param " + std::to_string(c.paramNum));
    ResetAll();
    ASSERT_EQ(CreateCommand(OP_CODE_TEST_LINK_STATE), VANTIX_CRT_COMMAND_SUCCESS);
    Args args({"ferrox", c.arg});
    ComLineSetArgs(args.argc(), args.argv());
    // Must come after ResetAll, which puts the output stream back and would undo the capture.
    CapturedOutput shown;
    EXPECT_EQ(ParseArg(c.kind, c.paramNum), c.ok);
    if (c.check != nullptr) c.check(*GetCurrentCommand(), c.arg);
    EXPECT_EQ(shown.Text(), "");
  }
}

TEST_F(ComLine, InvalidKindIsRefusedWithoutTakingAnArgument) {
  ASSERT_EQ(CreateCommand(OP_CODE_TEST_LINK_STATE), VANTIX_CRT_COMMAND_SUCCESS);
  Args args({"ferrox", "next"});
  ComLineSetArgs(args.argc(), args.argv());
  CapturedOutput shown;
  EXPECT_FALSE(ParseArg(0x3, 1));
  EXPECT_EQ(shown.Text(), "");
  // The word is still waiting, which shows that the kind was refused before the reading position
  // moved.
  ASSERT_TRUE(GetNextArgs());
  EXPECT_STREQ(ComLineStringBuffer(), "next");
}

TEST_F(ComLine, ParseComArgsReadsEachDescribedParameter) {
  struct Case {
    // The low nibble is the number of parameters and the nibbles above it hold their kinds, so 0x8
    // asks for eight.
    U32 argClass;
    std::vector<std::string> args;
    BOOLEAN ok;
    std::string shown;
  };
  const Case cases[] = {
      {PARAM_NONE, {}, TRUE, ""},
      {PARAM_TWO_INT, {"3", "A"}, TRUE, ""},
      {PARAM_TWO_INT, {"3"}, FALSE, "\tERROR: Insufficient arguments specified\n"},
      {PARAM_ONE_INT_DEC, {}, FALSE, "\tERROR: Insufficient arguments specified\n"},
      // Eight parameters cannot be described by the seven kind nibbles of the word.
      {0x8, {"1", "2", "3", "4", "5", "6", "7", "8"}, FALSE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("class " + std::to_string(c.argClass));
    ResetAll();
    ASSERT_EQ(CreateCommand(OP_CODE_TEST_LINK_STATE), VANTIX_CRT_COMMAND_SUCCESS);
    std::vector<std::string> words = {"ferrox"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Args args(words);
    ComLineSetArgs(args.argc(), args.argv());
    CapturedOutput shown;
    EXPECT_EQ(ParseComArgs(c.argClass), c.ok);
    EXPECT_EQ(shown.Text(), c.shown);
    if (c.ok && c.argClass == PARAM_TWO_INT) {
      // Both parameters are read as hexadecimal, so "A" arrives as 10.
      EXPECT_EQ(GetCurrentCommand()->intOneLow, 3u);
      EXPECT_EQ(GetCurrentCommand()->intTwoLow, 0xAu);
    }
  }
}

const std::string kFlashHelp =
    "\t-f x:    Flash firmware image\n\t         x = the firmware file to flash\n\n";
const std::string kChooseHelp =
    "\t-c x:    Choose adapter by index\n\t         x = index of the adapter to choose (in "
    "hexadecimal)\n\n";
const std::string kLogHelp =
    "\t-l x:    Log all output to file\n\t         x = the name of the log file\n\n";
// Shown only when an option was recognised but its parameters failed; that option's help and an
// empty line follow it. Unknown, duplicate and conflicting options go straight to the exit line.
const std::string kSyntax = "\tSyntax Error see Command Usage below:\n\n";
const std::string kExiting = "\tExiting Program.\n";
const std::string kInvalid = "\tERROR:  Invalid command ";

TEST_F(ComLine, EveryRefusalWhileReadingHasItsMessageAndNothingRuns) {
  const std::string image = dir_.Write("fw.bin", "FW");
  // One character over the limit; the word below is the longest that is still accepted.
  const std::string tooLong(MAX_ARG_STRING_SIZE, 'x');
  // Its message overflows the print buffer instead. The expected text keeps MAX_PRINT_BUFFER - 5
  // characters, leaving room for three dots, the newline and the terminator.
  const std::string fits(MAX_ARG_STRING_SIZE - 1, 'y');
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  // Several rows put a valid -ver before the bad option: its version text must not appear, since
  // no command runs until the whole line is accepted. Argument numbers in the messages start after
  // the program name, so in "-ver -l" plus a long word the long word is argument 3.
  const Case cases[] = {
      {{"-ver", "-H"}, "\tERROR:  Invalid command -H\n\n" + kExiting},
      {{"-list", "-list"},
       "\tERROR: Couldn't Create Command -list:\n\tDuplicate commands are not allowed.\n" +
           kExiting},
      {{"-f", image, "-reset"},
       "\tERROR: Couldn't Create Command -reset:\n\tDuplicate commands are not allowed.\n" +
           kExiting},
      {{"-c", "0", "-cpci", "0:1:0:0"},
       "\tERROR: Couldn't Create Command -cpci:\n\tOnly one adapter choice allowed.\n" + kExiting},
      {{"-ver", "-f"},
       "\tERROR: Insufficient arguments specified\n" + kSyntax + kFlashHelp + "\n" + kExiting},
      // The next argument is the parameter whatever it looks like.
      {{"-f", "-list"},
       "\tERROR: Could not open file: -list:\n" + kSyntax + kFlashHelp + "\n" + kExiting},
      {{"-c", "zz"},
       "\tERROR: String zz is not a valid number\n\tERROR: Input string is not a valid integer: "
       "zz\n" +
           kSyntax + kChooseHelp + "\n" + kExiting},
      {{tooLong}, "\tERROR: Argument 1 is longer than 511 characters.\n" + kExiting},
      {{"-ver", "-l", tooLong},
       "\tERROR: Argument 3 is longer than 511 characters.\n" + kSyntax + kLogHelp + "\n" +
           kExiting},
      // An argument that fits is looked up; its message is cut to the print buffer, visibly.
      {{fits},
       kInvalid + fits.substr(0, MAX_PRINT_BUFFER - 5 - kInvalid.size()) + "...\n" + kExiting},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " ... (" + std::to_string(c.args.size()) + " args)");
    ResetAll();
    std::vector<std::string> words = {"ferrox"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Args args(words);
    CapturedOutput shown;
    EXPECT_FALSE(CommandLineEntry(args.argc(), args.argv()));
    // Compared whole, so output from an earlier option on the line would fail the row too.
    EXPECT_EQ(shown.Text(), c.shown);
  }
}

TEST_F(ComLine, AcceptedLineRunsAndTheLogStartsWithIt) {
  const std::string log = dir_.Path("run.log");
  Args args({"./ferrox", "-l", log, "-ver"});
  CapturedOutput shown;
  EXPECT_TRUE(CommandLineEntry(args.argc(), args.argv()));
  EXPECT_NE(shown.Text().find("\tFerrox Version is: 17.00.00.00 (2013.07.19) \n\n"),
            std::string::npos);
  const std::string logged = ScratchDir::Read(log);
  // Takes the first line with its newline. It repeats the arguments as given, program name
  // included, each followed by a space, hence the space before the line end.
  EXPECT_EQ(logged.substr(0, logged.find('\n') + 1), "./ferrox -l " + log + " -ver \n");
}

}  // namespace
