// SPDX-License-Identifier: Apache-2.0
// The argument source: the command file's tokenizer and its bounds, and the choice between the
// process arguments and a command file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter.h"
#include "comline.h"
#include "comline_args.h"
#include "intrfc_testing.h"
#include "linuxpal.h"
#include "manager.h"
#include "mgrstate.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "userintf.h"

namespace {

// Runs the command file tokenizer and the program's entry on files written to a scratch folder,
// and checks the strings, the result and the exact text shown. ParseCommArg cuts a file into a
// string table kept outside the fixture, and the table is read back by row. Because that table
// outlives a call, UserIntfReset or ResetAll separates cases that must not see each other's
// strings. The later tests enter through UserInterfaceEntry, which picks the process arguments or
// a single "@file", and also check that file slots and tracked memory are given back.
class CommandFile : public FreshModulesTest {
 protected:
  // The strings ParseCommArg cut out of a file holding text.
  std::vector<std::string> Strings(const std::string& text) {
    const std::string path = dir_.Write("cmds", text);
    EXPECT_TRUE(ParseCommArg(path.c_str()));
    std::vector<std::string> strings;
    // Row 0 is not one of the file's strings, so reading starts at 1; a file of nothing but
    // separators gives an empty list.
    for (U16 row = 1; row < UserIntfArgCount(); row++)
      strings.push_back(UserIntfParseListEntry(row));
    return strings;
  }
  ScratchDir dir_;
};

TEST_F(CommandFile, StringsAreSeparatedByBlanksAndLineEnds) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V strings;
  };
  // The last text spells out its length, 10, because a plain literal would end at the NUL. Parsing
  // ends there too, so "-list" is not cut. A tab after the first character belongs to the string,
  // which is why "log" keeps its trailing tab.
  const Case cases[] = {
      {"-c 0\n-list\n", {"-c", "0", "-list"}},
      {"", {}},
      {" \t\r\n#  ##\n", {}},
      {"-ver", {"-ver"}},
      {"a   b\r\n\r\nc", {"a", "b", "c"}},
      // Tabs and '#' are skipped only where a string would begin.
      {"\t\t-ver", {"-ver"}},
      {"a\tb c", {"a\tb", "c"}},
      {"a#b", {"a#b"}},
      {"# -c 0", {"-c", "0"}},
      {"-l log\t\n", {"-l", "log\t"}},
      {std::string("-ver\0-list", 10), {"-ver"}},
  };
  for (const Case& c : cases) {
    UserIntfReset();
    EXPECT_EQ(Strings(c.text), c.strings) << "text '" << c.text << "'";
  }
}

TEST_F(CommandFile, TokenizerStopsWithAnEmptyStringAtTheEnd) {
  // The first call takes "x". The second passes a blank, a line end and two blanks, meets the end
  // of the data and returns FALSE with an empty current string. The third must stay at the end.
  std::string text = "x \n  ";
  UserIntfSetCommandData(text.data());
  ASSERT_TRUE(GetNextCommString());
  EXPECT_STREQ(UserIntfNextString(), "x");
  EXPECT_FALSE(GetNextCommString()) << "only separators were left";
  EXPECT_STREQ(UserIntfNextString(), "");
  EXPECT_FALSE(GetNextCommString());
}

TEST_F(CommandFile, BoundsOfTheStringTableAreEnforced) {
  // The longest string accepted is one below COMMAND_FILE_STR_SIZE, 255 characters; the last case
  // adds one more "s" and is refused.
  const std::string longest(COMMAND_FILE_STR_SIZE - 1, 's');
  std::string fortyNine;
  // w0 to w48 are 49 strings, one below COMMAND_FILE_STR_CNT_MAX, so "one-more" is the first that
  // does not fit.
  for (int i = 0; i < COMMAND_FILE_STR_CNT_MAX - 1; i++)
    fortyNine += "w" + std::to_string(i) + "\n";
  struct Case {
    std::string text;
    BOOLEAN ok;
    std::string shown;  // "%s" stands for the file's name
  };
  const Case cases[] = {
      {fortyNine, TRUE, ""},
      {fortyNine + "one-more", FALSE, "ERROR: Command file %s holds more than 49 strings\n"},
      {"-l " + longest + " -ver", TRUE, ""},
      {"-l " + longest + "s -ver", FALSE,
       "ERROR: Command file %s holds a string longer than 255 characters\n"},
  };
  for (const Case& c : cases) {
    UserIntfReset();
    const std::string path = dir_.Write("bounds", c.text);
    CapturedOutput shown;
    EXPECT_EQ(ParseCommArg(path.c_str()), c.ok) << c.shown;
    std::string expected = c.shown;
    // The path is known only once the file is written, so it is filled in here; accepted cases
    // expect no text at all.
    if (expected.find("%s") != std::string::npos) expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(shown.Text(), expected);
  }
  // No reset separates this file from the refused one before it, so exactly 49 also means that
  // strings cut before the refusal are not added to the new ones.
  EXPECT_EQ(Strings(fortyNine).size(), 49u);
  UserIntfReset();
  // Entry 0 is "-l", so the long string is entry 1, and it must come back uncut.
  EXPECT_EQ(Strings("-l " + longest).at(1), longest);
}

TEST_F(CommandFile, UnreadableFileIsReportedByName) {
  // The second name has an empty file part; it must fail at the open, with the same message, and
  // not later at the read.
  for (const std::string& name : {dir_.Path("missing"), dir_.Path("")}) {
    CapturedOutput shown;
    EXPECT_FALSE(ParseCommArg(name.c_str()));
    EXPECT_EQ(shown.Text(), "ERROR: Could not open file " + name + "\n");
  }
}

TEST_F(CommandFile, FileShorterThanItsSizeIsReportedAsUnreadable) {
  // A kernel attribute file claims a page but reads a few bytes: the read falls short.
  const std::string name = "/sys/devices/system/cpu/online";
  U32 size = 0;
  const U32 handle = FileOpen(name.c_str(), "r", &size);
  // The test needs a file that promises more bytes than it delivers. With a size of 64 or less the
  // content might fill it, and the read would not fall short.
  if (handle == INVALID_FILE || size <= 64)
    GTEST_SKIP() << name << " is not a short-reading file here";
  // The probe's slot must be free before the parse, because the check at the end expects slot 1
  // and would otherwise get another.
  FileClose(handle);
  CapturedOutput shown;
  EXPECT_FALSE(ParseCommArg(name.c_str()));
  EXPECT_EQ(shown.Text(), "ERROR: Could not read file " + name + "\n");
  EXPECT_EQ(FileOpen(name.c_str(), "r", &size), 1u)
      << "the slot is free again after the failed read";
}

const std::string kNoAdapter = "\tNo Vantix SAS adapters found! Limited Command Set Available!\n";
const std::string kDone = "\tFinished Processing Commands Successfully.\n\tExiting Ferrox.\n";
const std::string kVersion = "\tFerrox Version is: 17.00.00.00 (2013.07.19) \n\n";

// A failed platform ends the run before the arguments matter; next, missing adapters are
// announced; then the source is chosen. Without arguments, present adapters give FALSE and no
// text, while missing ones give the notice and a normal finish.
TEST_F(CommandFile, ArgumentSourceFollowsTheArgumentCountAndAdapters) {
  const std::string cmds = dir_.Write("cmds", "-ver\n");
  const std::string empty = dir_.Write("empty", "\n\n");
  const std::string bad = dir_.Write("bad", "#  -bogus -ver\n");
  // Counted without the "@", the name is COMMAND_FILE_NAME_SIZE characters, which is already too
  // long; the length error appears in place of an open error.
  const std::string longName(COMMAND_FILE_NAME_SIZE, 'n');
  struct Case {
    std::vector<std::string> args;
    BOOLEAN wasInit;
    BOOLEAN adapFound;
    BOOLEAN result;
    std::string shown;
  };
  const Case cases[] = {
      {{"-ver"}, FALSE, TRUE, FALSE, "\tERROR: Failed to initialize PAL.  Exiting Program.\n"},
      {{}, TRUE, TRUE, FALSE, ""},
      {{}, TRUE, FALSE, TRUE, kNoAdapter + kDone},
      {{"-o"}, TRUE, TRUE, FALSE, ""},
      {{"-oops"}, TRUE, TRUE, FALSE, ""},
      {{"-"}, TRUE, TRUE, FALSE, "\tERROR:  Invalid command -\n\n\tExiting Program.\n"},
      {{"-ver"}, TRUE, TRUE, TRUE, kVersion + kDone},
      {{"@" + cmds}, TRUE, TRUE, TRUE, kVersion + kDone},
      {{"@" + empty}, TRUE, TRUE, TRUE, kDone},
      {{"@" + bad}, TRUE, TRUE, FALSE, "\tERROR:  Invalid command -bogus\n\n\tExiting Program.\n"},
      {{"@" + dir_.Path("none")},
       TRUE,
       TRUE,
       FALSE,
       "ERROR: Could not open file " + dir_.Path("none") + "\n"},
      {{"@" + longName},
       TRUE,
       TRUE,
       FALSE,
       "ERROR: Command file name is longer than 255 characters\n"},
      // A command file counts only as the single argument, and only when adapters were found.
      {{"-ver", "@" + cmds},
       TRUE,
       TRUE,
       FALSE,
       "\tERROR:  Invalid command @" + cmds + "\n\n\tExiting Program.\n"},
      {{"@" + cmds},
       TRUE,
       FALSE,
       FALSE,
       kNoAdapter + "\tERROR:  Invalid command @" + cmds + "\n\n\tExiting Program.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.args.empty() ? std::string("(none)") : c.args[0]) +
                 (c.adapFound ? " adapters" : " none found"));
    ResetAll();
    // Word 0 is the program's own name, as in a process's argv, so the case's arguments begin at
    // index 1.
    std::vector<std::string> words = {"ferrox"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    Args args(words);
    CapturedOutput shown;
    EXPECT_EQ(UserInterfaceEntry(args.argc(), args.argv(), c.wasInit, c.adapFound), c.result);
    EXPECT_EQ(shown.Text(), c.shown);
  }
}

TEST_F(CommandFile, CommandFileRunLogsTheProgramNameAndReleasesTheFileSlot) {
  const std::string log = dir_.Path("run.log");
  const std::string cmds = dir_.Write("cmds", "-l " + log + "\n-ver\n");
  Args args({"/opt/ferrox", "@" + cmds});
  CapturedOutput shown;
  ASSERT_TRUE(UserInterfaceEntry(args.argc(), args.argv(), TRUE, TRUE));
  const std::string logged = ScratchDir::Read(log);
  // The logged command line has the program name as it was called, then the command file's own
  // strings in place of the "@" argument, each followed by a blank.
  EXPECT_EQ(logged, "/opt/ferrox -l " + log + " -ver \n" + kVersion + kDone);
  U32 size = 0;
  EXPECT_EQ(FileOpen(cmds.c_str(), "r", &size), 1u) << "the command file's slot is free again";
}

// The adapter list and every node live in tracked memory; whatever way the run ends, none is left.
TEST_F(CommandFile, TrackedMemoryIsReleasedWhicheverWayTheRunEnds) {
  struct Case {
    const char* name;
    BOOLEAN wasInit;
    BOOLEAN adapFound;
  };
  const Case cases[] = {
      {"platform failed", FALSE, TRUE},
      {"no adapter", TRUE, FALSE},
      {"adapters", TRUE, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    ASSERT_TRUE(CreateAdapter(0x01000001, 0, 0x1000, 0x0072, 0x1000, 0x3020, 2, 0, 0, 2, 0));
    // An empty list here would let the final check pass without anything having been released.
    ASSERT_NE(gManager.memList, nullptr);
    Args args({"ferrox", "-ver"});
    CapturedOutput shown;
    // The result is left unchecked because it differs between the cases; only the release counts
    // here.
    UserInterfaceEntry(args.argc(), args.argv(), c.wasInit, c.adapFound);
    EXPECT_EQ(gManager.memList, nullptr);
    ResetAll();
  }
}

}  // namespace

namespace {

// "-json" is looked for where the reader will take options: among the arguments, or among the
// strings of a command file named by a single "@file", never as an option's parameter. Nothing is
// shown while looking, and the look leaves no string behind for the real read.
TEST_F(CommandFile, ReportIsAskedForByTheOptionsOfTheArgumentSource) {
  const std::string withJson = dir_.Write("with", "-listall\n-json\n");
  // Both files hold "-json", but here it follows "-l" and so is the log's name.
  const std::string without = dir_.Write("without", "-l -json -listall\n");
  const struct {
    std::vector<std::string> args;
    bool asks;
  } cases[] = {
      {{"ferrox", "-json"}, true},
      {{"ferrox", "-listall", "-json"}, true},
      {{"ferrox", "-l", "-json"}, false},            // the log's name
      {{"ferrox", "-testls", "1", "-json"}, false},  // -testls takes two parameters
      {{"ferrox", "-bogus", "-json"}, true},         // an unknown option takes none
      {{"ferrox", "-listall"}, false},
      {{"ferrox"}, false},
      {{"ferrox", "@" + withJson}, true},
      {{"ferrox", "@" + without}, false},
      {{"ferrox", "@" + dir_.Path("missing")}, false},
      {{"ferrox", "@" + withJson, "-listall"}, false},  // two arguments: no command file
  };
  for (const auto& c : cases) {
    CapturedOutput out;
    Args args(c.args);
    EXPECT_EQ(ArgumentSourceAsksForReport(args.argc(), args.argv()), c.asks ? TRUE : FALSE)
        << c.args.back();
    EXPECT_EQ(out.Text(), "");
    // A count of zero means not even row 0 is taken, so the next case can start without a reset.
    EXPECT_EQ(UserIntfArgCount(), 0);
  }
}

}  // namespace
