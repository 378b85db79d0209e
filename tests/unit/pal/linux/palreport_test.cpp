// SPDX-License-Identifier: Apache-2.0
// The "-json" report: string escaping, the document's shape, and what the report mode does to the
// console (nothing on standard output, the log as before, prompts read the end of input).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "linuxpal.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "pal_testing.h"
#include "palreport.h"

namespace {

// A report is collected between ReportStart and ReportFinish: ShowText adds messages, the command
// calls open and close an entry, and data or adapter calls made in between fill that entry.
// ReportFinish writes the whole as a single JSON line, which the tests capture and parse. While
// the report is on, ordinary console text is held back, so anything captured is the document
// itself.
class PalReport : public FreshModulesTest {
 protected:
  ScratchDir dir_;
};

TEST_F(PalReport, StringsAreEscapedAndAlwaysValidJson) {
  // bytes is a std::string because one row contains a zero byte, which a plain C string would end
  // at. Valid UTF-8 passes through as it is, while control characters, 0x7F included, become
  // escapes.
  const struct {
    std::string bytes;
    const char* json;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"\tline\r\n", "\"\\tline\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate, 0xFF;
      // each stray byte is U+FFFD here (the document's "raw_bytes" keeps the bytes).
      {"\x80", "\"\\ufffd\""},
      {"x\xc3", "\"x\\ufffd\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xe9t\xc3\xa9", "\"\\ufffdt\xc3\xa9\""},
      {"\xff", "\"\\ufffd\""},
  };
  for (const auto& c : cases) {
    const std::string json = ReportJsonString(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(nlohmann::json::accept(json)) << json;
    // None of the inputs contains a real U+FFFD, so the escape appears exactly where a byte was
    // replaced, and both functions must agree on what is valid.
    EXPECT_EQ(ReportIsUtf8(c.bytes.data(), c.bytes.size()),
              json.find("\\ufffd") == std::string::npos)
        << json;
  }
}

// Each string that is not UTF-8 is listed with its JSON Pointer and its bytes; valid ones are not.
TEST_F(PalReport, RawBytesPointToEveryStringThatIsNotUtf8) {
  CapturedOutput out;
  ReportStart();
  ShowText(OUTPUT_SILENT, "caf\xc3\xa9\n");
  // The "/" and "~" have a special meaning in a JSON Pointer, but the pointer names the position,
  // parameters/1, and not the value, so they need no escaping.
  const CHAR* const args[] = {"ok", "f\xe9/~.bin"};
  ReportCommandBegin(0x03000003, "-f", 2, args, FALSE);
  ShowText(OUTPUT_SILENT, "\tfile f\xe9\n");
  ReportAdapterBegin();
  ReportAdapterText("board_name", "\xff\xfe");
  ReportCommandEnd("success", 0, TRUE, 0, 0);
  // The literal is split because a hexadecimal escape takes in every hexadecimal digit that
  // follows: "\x80d" would be read as one escape. The bytes are 62 80 64.
  CHAR prog[] = "ferrox", opt[] =
                              "b\x80"
                              "d";
  CHAR* argv[] = {prog, opt};
  ReportFinish(0, 2, argv);
  const nlohmann::json doc = nlohmann::json::parse(out.Text());
  // Arrays compare in order, so this also fixes the sequence: arguments, then messages, then
  // commands. The message pointer has index 1 because the valid "café" text before it is message 0
  // and is not listed.
  const nlohmann::json want = nlohmann::json::array({
      {{"pointer", "/ferrox/argv/1"}, {"hex", "628064"}},
      {{"pointer", "/messages/1/text"}, {"hex", "0966696c652066e90a"}},
      {{"pointer", "/commands/0/parameters/1"}, {"hex", "66e92f7e2e62696e"}},
      {{"pointer", "/commands/0/data/adapters/0/board_name"}, {"hex", "fffe"}},
  });
  EXPECT_EQ(doc["raw_bytes"], want);
  // Following each pointer back into the document must lead to a string containing U+FFFD, here as
  // its UTF-8 bytes, which ties every listed entry to a text that lost bytes.
  for (const auto& r : doc["raw_bytes"])
    EXPECT_NE(doc.at(nlohmann::json::json_pointer(r["pointer"].get<std::string>()))
                  .get<std::string>()
                  .find("\xef\xbf\xbd"),
              std::string::npos);
}

TEST_F(PalReport, DocumentHoldsHeaderMessagesAndCommands) {
  CapturedOutput out;
  ReportStart();
  // Shown before any command has begun, so this message's "command" is null; the next two belong
  // to command 0.
  ShowText(OUTPUT_SILENT, "banner\n");
  const CHAR* const args[] = {"file.bin"};
  ReportCommandBegin(0x03000003, "-f", 1, args, FALSE);
  ShowText(OUTPUT_ERROR, "\tsomething failed\n");
  // Shown with the same type as the banner, yet reported as an error: the wording can raise the
  // severity above what the output type gives.
  ShowText(OUTPUT_SILENT, "\t\tERROR: by its words\n");
  ReportDataBool("passed", FALSE);
  ReportAdapterBegin();
  ReportAdapterNumber("index", 2);
  ReportAdapterText("firmware_version", "11.00.00.00");
  // The 2 becomes "adapter", 7 becomes "ioc_status" and 0x99 becomes "ioc_log_info"; the result
  // text is passed on as it is.
  ReportCommandEnd("failed", 2, TRUE, 7, 0x99);
  CHAR prog[] = "ferrox", opt[] = "-json";
  CHAR* argv[] = {prog, opt};
  ReportFinish(1, 2, argv);

  const std::string text = out.Text();
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["json_format_version"], nlohmann::json::array({1, 2}));
  // contains comes first because operator[] on a const document requires the key to exist. The key
  // has to be there even when nothing was interrupted.
  EXPECT_TRUE(doc.contains("interrupted") && doc["interrupted"].is_null());
  EXPECT_EQ(doc["ferrox"]["argv"], nlohmann::json::array({"ferrox", "-json"}));
  EXPECT_EQ(doc["ferrox"]["exit_status"], 1);
  const auto& m = doc["messages"];
  ASSERT_EQ(m.size(), 3u);
  EXPECT_TRUE(m[0]["command"].is_null());
  EXPECT_EQ(m[0]["severity"], "normal");
  EXPECT_EQ(m[1]["severity"], "error");
  EXPECT_EQ(m[1]["command"], 0);
  EXPECT_EQ(m[2]["severity"], "error");
  const auto& c = doc["commands"][0];
  EXPECT_EQ(c["option"], "-f");
  // The opcode is a string with all eight hexadecimal digits, whereas the status and log values
  // below are plain numbers.
  EXPECT_EQ(c["opcode"], "0x03000003");
  EXPECT_EQ(c["parameters"], nlohmann::json::array({"file.bin"}));
  EXPECT_EQ(c["result"], "failed");
  EXPECT_EQ(c["adapter"], 2);
  EXPECT_EQ(c["ioc_status"], 7);
  EXPECT_EQ(c["ioc_log_info"], 0x99);
  EXPECT_EQ(c["data"]["passed"], false);
  const auto& a = c["data"]["adapters"][0];
  EXPECT_EQ(a["index"], 2);
  EXPECT_EQ(a["firmware_version"], "11.00.00.00");
  // The test set only index and firmware_version, but the adapter entry still has the other key,
  // so readers can tell "not read" from an unknown field.
  EXPECT_TRUE(a.contains("sas_address") && a["sas_address"].is_null()) << "unread fields are null";
}

TEST_F(PalReport, ReportModeKeepsStandardOutputEmptyTheLogFullAndPromptsUnanswered) {
  CapturedOutput out;
  // An answer is waiting, so the EOF below can only come from the report mode and not from empty
  // input.
  FedInput input("typed answer\n");
  const std::string log = dir_.Path("run.log");
  ASSERT_TRUE(EnableLogging(log.c_str()));
  ReportStart();
  ShowText(OUTPUT_SILENT, "shown\n");
  EXPECT_EQ(GetChar(), static_cast<CHAR>(EOF));
  EXPECT_TRUE(PalInputEnded());
  ClearScreen();
  // ReportFinish has not been called, so not even the document may be here yet. The log, enabled
  // before ReportStart, still receives the text.
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(ScratchDir::Read(log), "\nshown\n");
}

// The failure texts of the operations are errors by the table, whatever type they are shown with;
// texts that only resemble them are not.
TEST_F(PalReport, FailureTextsAreErrorsByTheirTable) {
  // A text must match an entry in full, with room for the parts that vary: "0x2214" is accepted as
  // a product id, but "0x" without digits is not, and a single line end where the entry has two
  // makes the text normal.
  const struct {
    const char* text;
    const char* severity;
  } cases[] = {
      {"\t\tFirmware Download Failed!\n\n", "error"},
      {"\t\tFirmware Image Validation Failed! \n\n", "error"},
      {"\t\tAdapter Reset Failed!\n\n", "error"},
      {"\tTest Product ID FAILED! (Prod Id = 0x2214)\n\n", "error"},
      {"\n\tSkipping Controller Vantix SAS Birch(B2)      it is not operational!\n\n", "error"},
      {"\t\tFailed to update the SBR. Status = 0x4, IOCLogInfo = 0 \n", "error"},
      {"\tERROR: by its words\n", "error"},
      {"\t\tFirmware Download Successful.\n\n", "normal"},
      {"\t\tFirmware Download Failed!\n", "normal"},  // not the whole text
      {"\tTest Product ID FAILED! (Prod Id = 0x)\n\n", "normal"},
      {"\t\tDry run: stopping before the first change to the adapter; nothing was written.\n",
       "normal"},
  };
  CapturedOutput out;
  ReportStart();
  for (const auto& c : cases) ShowText(OUTPUT_SILENT, "%s", c.text);
  ReportFinish(0, 0, nullptr);
  const nlohmann::json doc = nlohmann::json::parse(out.Text());
  // Messages are paired with rows by index below, so each ShowText must give exactly one message.
  ASSERT_EQ(doc["messages"].size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(doc["messages"][i]["severity"], cases[i].severity) << cases[i].text;
}

// An all-adapter command: one entry per adapter with its result and first error text, messages
// naming their adapter, no adapter of its own, and failed when any adapter failed.
TEST_F(PalReport, AllAdapterCommandReportsEachAdapter) {
  // One failed adapter makes the command failed, whatever the others gave. A skipped one does not
  // spoil a success, and a command whose adapters all made a dry run stays "dry_run".
  const struct {
    std::vector<const char*> results;
    const char* command;
  } cases[] = {
      {{"success", "failed", "success"}, "failed"},
      {{"success", "skipped"}, "success"},
      {{"dry_run", "dry_run"}, "dry_run"},
      {{"dry_run", "failed"}, "failed"},
  };
  for (const auto& c : cases) {
    // The rows share one report, and commands[0] has to be this row's command rather than one
    // collected earlier.
    ReportReset();
    CapturedOutput out;
    ReportStart();
    ReportCommandBegin(0x07000009, "-fwall", 0, nullptr, FALSE);
    for (size_t i = 0; i < c.results.size(); i++) {
      // Messages shown between ReportVisitBegin and ReportVisitEnd are assigned to this adapter.
      ReportVisitBegin(static_cast<U32>(i), "00:01:00:00");
      ShowText(OUTPUT_SILENT, "\tAttempting\n");
      if (std::string(c.results[i]) == "failed") {
        // Two errors follow one normal message, so the reason must be the first error, neither the
        // first message nor the last error.
        ShowText(OUTPUT_SILENT, "\t\tFirmware Download Failed!\n\n");
        ShowText(OUTPUT_SILENT, "\tERROR: a second error\n");
      }
      ReportVisitEnd(c.results[i], std::string(c.results[i]) == "failed" ? 4 : 0, 0);
    }
    // The command claims success on adapter 2, but with visits recorded neither counts: the result
    // comes from the visits and "adapter" is null. In the first row, success, failed, success
    // therefore ends as failed.
    ReportCommandEnd("success", 2, TRUE, 0, 0);
    ReportFinish(0, 0, nullptr);
    const nlohmann::json doc = nlohmann::json::parse(out.Text());
    const auto& cmd = doc["commands"][0];
    SCOPED_TRACE(c.command);
    EXPECT_EQ(cmd["result"], c.command);
    EXPECT_TRUE(cmd["adapter"].is_null());
    ASSERT_EQ(cmd["adapters"].size(), c.results.size());
    for (size_t i = 0; i < c.results.size(); i++) {
      const auto& a = cmd["adapters"][i];
      const bool failed = std::string(c.results[i]) == "failed";
      EXPECT_EQ(a["index"], i);
      EXPECT_EQ(a["pci_address"], "00:01:00:00");
      EXPECT_EQ(a["result"], c.results[i]);
      EXPECT_EQ(a["ioc_status"], failed ? 4 : 0);
      EXPECT_EQ(a["ioc_log_info"], 0);
      // Adapters that did not fail have the key too, with null, and that includes skipped ones.
      EXPECT_EQ(a["reason"], failed ? nlohmann::json("\t\tFirmware Download Failed!\n\n")
                                    : nlohmann::json(nullptr));
    }
    for (const auto& m : doc["messages"])
      EXPECT_TRUE(m.contains("adapter") && m["adapter"].is_number());
  }
}

TEST_F(PalReport, InterruptedNamesTheSignal) {
  CapturedOutput out;
  ReportStart();
  // The name is given before ReportFinish, which then writes an object with a "signal" key in
  // place of the null of an undisturbed run.
  ReportInterrupted("SIGTERM");
  ReportFinish(1, 0, nullptr);
  const nlohmann::json doc = nlohmann::json::parse(out.Text());
  EXPECT_EQ(doc["interrupted"], nlohmann::json({{"signal", "SIGTERM"}}));
}

// Off, the report collects nothing and writes nothing.
TEST_F(PalReport, OffWritesNothing) {
  // ReportStart is left out on purpose. The command calls and ReportFinish must then do nothing,
  // while ShowText prints to the console as usual, so callers need not check whether a report is
  // wanted.
  CapturedOutput out;
  ShowText(OUTPUT_SILENT, "shown\n");
  ReportCommandBegin(0x01000008, "-s", 0, nullptr, FALSE);
  ReportCommandEnd("success", -1, TRUE, 0, 0);
  ReportFinish(0, 0, nullptr);
  EXPECT_EQ(out.Text(), "shown\n");
}

}  // namespace
