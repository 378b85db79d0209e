// The "-json" report: string escaping, the document's shape, and what the report mode does to the
// console (nothing on standard output, the log as before, prompts read the end of input).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "linuxpal.h"
#include "module_reset.h"
#include "pal_capture.h"
#include "pal_testing.h"
#include "palreport.h"

namespace {

class PalReport : public FreshModulesTest {
 protected:
  ScratchDir dir_;
};

TEST_F(PalReport, StringsAreEscapedAndAlwaysValidJson) {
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
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a surrogate, 0xFF.
      {"\x80", "\"\\u0080\""},
      {"x\xc3", "\"x\\u00c3\""},
      {"\xc0\xaf", "\"\\u00c0\\u00af\""},
      {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
      {"\xff", "\"\\u00ff\""},
  };
  for (const auto& c : cases) {
    const std::string json = ReportJsonString(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(json, c.json);
    EXPECT_TRUE(nlohmann::json::accept(json)) << json;
  }
}

TEST_F(PalReport, DocumentHoldsHeaderMessagesAndCommands) {
  CapturedOutput out;
  ReportStart();
  ShowText(OUTPUT_SILENT, "banner\n");
  const CHAR* const args[] = {"file.bin"};
  ReportCommandBegin(0x03000003, "-f", 1, args, FALSE);
  ShowText(OUTPUT_ERROR, "\tsomething failed\n");
  ShowText(OUTPUT_SILENT, "\t\tERROR: by its words\n");
  ReportDataBool("passed", FALSE);
  ReportAdapterBegin();
  ReportAdapterNumber("index", 2);
  ReportAdapterText("firmware_version", "11.00.00.00");
  ReportCommandEnd("failed", 2, TRUE, 7, 0x99);
  CHAR prog[] = "ferrox", opt[] = "-json";
  CHAR* argv[] = {prog, opt};
  ReportFinish(1, 2, argv);

  const std::string text = out.Text();
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
  const nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["json_format_version"], nlohmann::json::array({1, 0}));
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
  EXPECT_TRUE(a.contains("sas_address") && a["sas_address"].is_null()) << "unread fields are null";
}

TEST_F(PalReport, ReportModeKeepsStandardOutputEmptyTheLogFullAndPromptsUnanswered) {
  CapturedOutput out;
  FedInput input("typed answer\n");
  const std::string log = dir_.Path("run.log");
  ASSERT_TRUE(EnableLogging(log.c_str()));
  ReportStart();
  ShowText(OUTPUT_SILENT, "shown\n");
  EXPECT_EQ(GetChar(), static_cast<CHAR>(EOF));
  EXPECT_TRUE(PalInputEnded());
  ClearScreen();
  EXPECT_EQ(out.Text(), "");
  EXPECT_EQ(ScratchDir::Read(log), "\nshown\n");
}

// Off, the report collects nothing and writes nothing.
TEST_F(PalReport, OffWritesNothing) {
  CapturedOutput out;
  ShowText(OUTPUT_SILENT, "shown\n");
  ReportCommandBegin(0x01000008, "-s", 0, nullptr, FALSE);
  ReportCommandEnd("success", -1, TRUE, 0, 0);
  ReportFinish(0, 0, nullptr);
  EXPECT_EQ(out.Text(), "shown\n");
}

}  // namespace
