// SPDX-License-Identifier: Apache-2.0
// Print buffer, routing by output type and mode, the log file, console input and the terminal
// clear of the platform services.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "manager.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "pal_testing.h"

namespace {

// PrintOutput formats a text into one shared buffer, and PrintBuffer or SignalOutput then shows it
// or discards it, adding shown texts to the log while logging is on. The tests put a stream of
// their own in place of standard output and compare what arrives there and in the log with the
// text expected. Output stream, mode, buffer and log are state shared by all these calls, so the
// order of the calls decides the result.
class PalPrint : public FreshModulesTest {
 protected:
  ScratchDir dir_;
};

// The order must match the columns of kShown, because the routing test uses one index for both.
const U8 kModes[] = {OUTPUT_NORMAL, OUTPUT_SILENT, OUTPUT_VERBOSE, OUTPUT_DEBUG};

// Standard output a pipe, which the C library buffers fully: each shown text must be readable at
// the other end at once, not when the stream is closed at exit; a discarded one never arrives.
TEST_F(PalPrint, ShownTextReachesAPipeAtOnce) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // The writing end stays open during the test, so a blocking read of the drained pipe would wait
  // forever; without blocking it returns -1 and ends the loop in readable.
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  FILE* writer = fdopen(ends[1], "w");
  ASSERT_NE(writer, nullptr);
  PalSetOutput(writer);
  const auto readable = [&ends]() {
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof(chunk))) > 0;)
      text.append(chunk, static_cast<size_t>(n));
    return text;
  };
  PrintOutput("\tBanner line\n");
  PrintBuffer(TRUE);
  EXPECT_EQ(readable(), "\tBanner line\n");
  // The text has no line end, so flushing at line ends alone would not bring it to the reader.
  PrintOutput("cell ");
  SignalOutput(OUTPUT_SILENT, 0);
  PrintOutput("debug only\n");
  SignalOutput(OUTPUT_DEBUG, 0);
  EXPECT_EQ(readable(), "cell ");
  // The stream is given up before it is closed, so that later output cannot go to a closed one.
  // fclose also closes ends[1], which leaves only ends[0] to close by hand.
  PalSetOutput(nullptr);
  fclose(writer);
  close(ends[0]);
}

// Rows: output types NORMAL, ERROR, SILENT, VERBOSE, DEBUG, LOG; columns: the modes above.
const bool kShown[6][4] = {
    {true, false, true, true},     // OUTPUT_NORMAL
    {true, true, true, true},      // OUTPUT_ERROR
    {true, true, true, true},      // OUTPUT_SILENT
    {false, false, true, false},   // OUTPUT_VERBOSE
    {false, false, false, true},   // OUTPUT_DEBUG
    {false, false, false, false},  // OUTPUT_LOG
};

TEST_F(PalPrint, RoutingOverEveryTypeAndModeWithAndWithoutTheLog) {
  for (bool logging : {false, true}) {
    for (U8 type = OUTPUT_NORMAL; type <= OUTPUT_LOG; type++) {
      for (int m = 0; m < 4; m++) {
        const U8 mode = kModes[m];
        SCOPED_TRACE("type " + std::to_string(type) + " mode " + std::to_string(mode) +
                     (logging ? " with log" : " without log"));
        PalInitFiles();
        // Type and mode are part of the name, so each log holds the text of a single combination.
        const std::string log = dir_.Path("log" + std::to_string(type) + std::to_string(m));
        if (logging) {
          ASSERT_TRUE(EnableLogging(log.c_str()));
        }
        SetOutputFlags(mode);
        CapturedOutput out;
        PrintOutput("text %d\n", type);
        SignalOutput(type, 0);
        const std::string expected = kShown[type][m] ? "text " + std::to_string(type) + "\n" : "";
        EXPECT_EQ(OutputIsShown(type, mode), kShown[type][m] ? TRUE : FALSE);
        EXPECT_EQ(out.Text(), expected);
        // A discarded text is gone from the buffer; a shown one stays there.
        EXPECT_EQ(std::string(PalPrintBufferText()), expected);
        // The log follows the console: a discarded text is missing from both. For OUTPUT_LOG this
        // leaves just the "\n" of the first line, in every mode.
        if (logging) {
          EXPECT_EQ(ScratchDir::Read(log), "\n" + expected)
              << "first line: the (empty) command line";
        }
      }
    }
  }
}

TEST_F(PalPrint, UnknownTypesAreDiscardedInEveryMode) {
  for (U8 mode : kModes) {
    // 6 is the first value past the six rows of the table, and 0xFF the largest a U8 can hold.
    EXPECT_FALSE(OutputIsShown(6, mode));
    EXPECT_FALSE(OutputIsShown(0xFF, mode));
  }
}

TEST_F(PalPrint, LogBeginsWithTheCommandLineAndCollectsOnlyLaterTexts) {
  const std::string log = dir_.Path("run.log");
  // args owns the characters that argv points to, so it has to outlive every use of the command
  // line.
  std::string args[] = {"/usr/bin/ferrox", "-l", log, "-ver"};
  CHAR* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data()};
  PalSetCommandLine(4, argv);
  CapturedOutput out;
  PrintOutput("before\n");
  PrintBuffer(TRUE);
  ASSERT_TRUE(EnableLogging(log.c_str()));
  EXPECT_TRUE(PalLoggingEnabled());
  PrintOutput("after %s\n", "one");
  PrintBuffer(TRUE);
  PrintOutput("hidden\n");
  PrintBuffer(FALSE);
  PrintOutput("after two\n");
  SignalOutput(OUTPUT_SILENT, 0);
  // Each argument is followed by a space, the last one too, hence the space before the first line
  // end. "before" came ahead of EnableLogging, and "hidden" was dropped by PrintBuffer(FALSE).
  EXPECT_EQ(ScratchDir::Read(log), "/usr/bin/ferrox -l " + log + " -ver \nafter one\nafter two\n");
  EXPECT_EQ(out.Text(), "before\nafter one\nafter two\n");
}

TEST_F(PalPrint, LogThatCannotBeCreatedOrIsTooLongIsRefused) {
  CapturedOutput out;
  EXPECT_FALSE(EnableLogging(dir_.Path("no/such/folder/log").c_str()));
  EXPECT_FALSE(PalLoggingEnabled());
  EXPECT_EQ(out.Text(), "") << "nothing is printed for a log that cannot be created";

  // 256 characters exceed the limit of 255 whatever the length of the folder's path. Unlike a log
  // that cannot be created, this refusal prints a message.
  const std::string longName = dir_.Path(std::string(256, 'n'));
  EXPECT_FALSE(EnableLogging(longName.c_str()));
  EXPECT_FALSE(PalLoggingEnabled());
  EXPECT_EQ(out.Text(), "\tERROR: Log file name is longer than 255 characters.\n");
}

TEST_F(PalPrint, LogThatDisappearsLosesTextsButNotTheConsole) {
  const std::string log = dir_.Path("sub/log");
  ASSERT_TRUE(std::filesystem::create_directory(dir_.Path("sub")));
  ASSERT_TRUE(EnableLogging(log.c_str()));
  // The folder goes away while logging is on, so the next text has no log to go to; that must
  // neither hold back the console nor bring the file back.
  ASSERT_GT(std::filesystem::remove_all(dir_.Path("sub")), 0u);
  CapturedOutput out;
  PrintOutput("still shown\n");
  PrintBuffer(TRUE);
  EXPECT_EQ(out.Text(), "still shown\n");
  EXPECT_FALSE(std::filesystem::exists(log)) << "the lost text went nowhere";
}

TEST_F(PalPrint, UserTextWithPercentIsShownUnchanged) {
  CapturedOutput out;
  // The name is an argument here, but it would become a format if the finished buffer were passed
  // to a printf function as its first argument; its %n would then write through a pointer that was
  // never given.
  PrintOutput("\tERROR: Could not open file: %s:\n", "100%s%n%d.bin");
  PrintBuffer(TRUE);
  EXPECT_EQ(out.Text(), "\tERROR: Could not open file: 100%s%n%d.bin:\n");
}

TEST_F(PalPrint, EmptyBufferShowsNothing) {
  CapturedOutput out;
  PrintOutput("%s", "");
  PrintBuffer(TRUE);
  EXPECT_EQ(out.Text(), "");
}

TEST_F(PalPrint, TextLongerThanTheBufferIsCutVisiblyAndKeepsItsLineEnd) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // The longest text that fits leaves one byte for the terminator. A longer one gives up its last
  // 3 characters for "...", or its last 4 for "...\n" when it ended in a line end:
  // MAX_PRINT_BUFFER - 5 letters plus 4 make MAX_PRINT_BUFFER - 1 again. The last row is just one
  // character too long.
  const std::string fits(MAX_PRINT_BUFFER - 1, 'a');
  const Case cases[] = {
      {fits, fits},
      {std::string(600, 'b') + "\n", std::string(MAX_PRINT_BUFFER - 5, 'b') + "...\n"},
      {std::string(600, 'c'), std::string(MAX_PRINT_BUFFER - 4, 'c') + "..."},
      {std::string(MAX_PRINT_BUFFER - 1, 'd') + "\n",
       std::string(MAX_PRINT_BUFFER - 5, 'd') + "...\n"},
  };
  for (const Case& c : cases) {
    CapturedOutput out;
    PrintOutput("%s", c.text.c_str());
    PrintBuffer(TRUE);
    EXPECT_EQ(out.Text(), c.shown) << "text of " << c.text.size();
    EXPECT_LE(out.Text().size(), static_cast<size_t>(MAX_PRINT_BUFFER - 1));
  }
}

TEST_F(PalPrint, PrintToBufferStaysInsideTheCallersBuffer) {
  CHAR cell[8];
  // The filling makes a missing terminator visible. "Birch-B2-3" has 10 characters, and the 8-byte
  // cell keeps 7 of them plus the terminator.
  memset(cell, 'z', sizeof(cell));
  PalPrintToBuffer(cell, sizeof(cell), "%s-%d", "Birch-B2", 3);
  EXPECT_STREQ(cell, "Birch-B");
  PalPrintToBuffer(cell, sizeof(cell), "%02x", 7);
  EXPECT_STREQ(cell, "07");
  PalPrintToBuffer(nullptr, 8, "%d", 1);  // no buffer: nothing happens
  // A size of 0 leaves no room even for a terminator, so the earlier "07" must survive.
  PalPrintToBuffer(cell, 0, "%d", 1);
  EXPECT_STREQ(cell, "07");
}

TEST_F(PalPrint, GetCharReadsInputAndTellsItsEndFromAByteFF) {
  FedInput in(std::string("q\xff", 2));
  EXPECT_EQ(GetChar(), 'q');
  EXPECT_EQ(static_cast<U8>(GetChar()), 0xFF);
  EXPECT_FALSE(PalInputEnded()) << "a byte 0xFF is input, not its end";
  // EOF cut down to a CHAR has the same bits as the byte 0xFF, so the return value cannot tell the
  // two apart; callers have to ask PalInputEnded after the read.
  EXPECT_EQ(GetChar(), static_cast<CHAR>(EOF));
  EXPECT_TRUE(PalInputEnded());
  EXPECT_EQ(GetChar(), static_cast<CHAR>(EOF)) << "the end stays the end; nothing waits";
}

TEST_F(PalPrint, ClearScreenWritesNothingWhenOutputIsNoTerminal) {
  CapturedOutput out;
  ClearScreen();
  EXPECT_EQ(out.Text(), "");
}

TEST_F(PalPrint, ClearScreenWritesTheClearSequenceToATerminal) {
  // A pseudo-terminal makes the output a real terminal. O_NOCTTY keeps it from becoming the
  // controlling terminal of the test process, and the other side can be opened only after
  // unlockpt.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  FILE* terminal = fdopen(slave, "w");
  ASSERT_NE(terminal, nullptr);
  PalSetOutput(terminal);
  ClearScreen();
  PalSetOutput(nullptr);
  char got[32] = {};
  // This read waits for data, so ClearScreen must have flushed by itself. It comes before fclose,
  // while the terminal side is still open.
  const ssize_t n = read(master, got, sizeof(got) - 1);
  fclose(terminal);
  close(master);
  ASSERT_GT(n, 0);
  // The three sequences move the cursor home, erase the screen and erase the scrollback.
  EXPECT_EQ(std::string(got, static_cast<size_t>(n)), "\033[H\033[2J\033[3J");
}

}  // namespace
