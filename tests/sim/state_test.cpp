// SPDX-License-Identifier: Apache-2.0
// The state folder: a host survives a save and a load field for field, saves rewrite only what
// changed, and every kind of malformed state is refused with the file and the field named.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kivsim_model.h"
#include "kivsim_presets.h"
#include "kivsim_state.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using kivsim::Bytes;

// Gives each test its own temporary folder and an unsaved host built from the preset. Tests call
// SaveHost themselves, so the folder starts empty.
class StateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, which is why it gets a writable string and
    // dir_ is copied only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kivsim-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::string error;
    // The tests index adapters[1], so they depend on this preset having two adapters.
    ASSERT_TRUE(kivsim::MakePreset("default", host_, error)) << error;
  }
  void TearDown() override { fs::remove_all(dir_); }
  Json ReadState() { return Json::parse(std::ifstream(dir_ + "/state.json")); }
  // The temporary stream closes at the end of the statement, so the text is complete on disk
  // before LoadHost reads it.
  void WriteState(const Json& j) { std::ofstream(dir_ + "/state.json") << j.dump(1); }
  // Returns bare file names without the folder. The data folder must exist, since
  // directory_iterator throws otherwise, so call this after SaveHost.
  std::set<std::string> DataFiles() {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ + "/data"))
      names.insert(e.path().filename().string());
    return names;
  }
  std::string dir_;
  kivsim::Host host_;
};

// Changes the second adapter away from the preset in several ways, including absent parts, so that
// a loader falling back to preset values would be noticed.
TEST_F(StateFolder, HostSurvivesSaveAndLoad) {
  kivsim::Adapter& a = host_.adapters[1];
  a.controlDevice = "/dev/hpvsactl";
  a.driverVersion = "drv 7";
  a.iocExceptions = 0x1234;
  // An absent region must come back absent, not as an empty one.
  a.regions[kivsim::kRegBackup] = nullptr;
  a.regions[kivsim::kRegMpb] = kivsim::Blob::FromBytes(Bytes(100, 7));
  // Taken by reference so that the edits reach host_: one byte changes in the NVRAM copy and the
  // default copy is removed.
  auto& bios3 = a.pages[kivsim::FindPageKind("bios3")];
  (*bios3[kivsim::kCopyNvram])[8] = 0x42;
  bios3[kivsim::kCopyDefault].reset();
  a.faults.push_back(kivsim::ParseFaultRule("status=0x12/0x02:0x0007"));
  kivsim::SaveHost(dir_, host_);
  kivsim::Host back;
  kivsim::LoadHost(dir_, back);
  // An assertion, not an expectation, because the loop below indexes both adapters.
  ASSERT_EQ(back.adapters.size(), 2u);
  EXPECT_EQ(back.generation, host_.generation);
  for (size_t i = 0; i < 2; ++i) {
    const kivsim::Adapter &x = host_.adapters[i], &y = back.adapters[i];
    EXPECT_EQ(y.controlDevice, x.controlDevice);
    EXPECT_EQ(y.driverVersion, x.driverVersion);
    // Walks the table of member pointers, so a field added to that table is compared here without
    // further changes.
    for (const kivsim::AdapterField& f : kivsim::kAdapterFields)
      EXPECT_EQ(y.*f.member, x.*f.member) << f.key;
    for (int r = 0; r < kivsim::kStoredRegionCount; ++r) {
      // Compares presence only. It must stop the test on a mismatch, or the dereference of y below
      // could hit a null pointer.
      ASSERT_EQ(!y.regions[r], !x.regions[r]) << r;
      if (x.regions[r]) {
        EXPECT_EQ(y.regions[r]->bytes(), x.regions[r]->bytes()) << r;
      }
    }
    EXPECT_EQ(y.pages, x.pages);
    ASSERT_EQ(y.faults.size(), x.faults.size());
    // Rules are compared through their text form, so a difference that FormatFaultRule does not
    // print goes unnoticed here.
    for (size_t f = 0; f < x.faults.size(); ++f)
      EXPECT_EQ(kivsim::FormatFaultRule(y.faults[f]), kivsim::FormatFaultRule(x.faults[f]));
  }
}

// Saves twice with a single page byte flipped in between, then compares the file names recorded in
// the two states. An unchanged name stands for data that was not rewritten.
TEST_F(StateFolder, SavesRewriteOnlyWhatChanged) {
  kivsim::SaveHost(dir_, host_);
  std::set<std::string> first = DataFiles();
  Json before = ReadState();
  (*host_.adapters[0].pages[kivsim::FindPageKind("man5")][kivsim::kCopyNvram])[16] ^= 1;
  kivsim::SaveHost(dir_, host_);
  Json after = ReadState();
  EXPECT_EQ(after["generation"], before["generation"].get<int>() + 1);
  EXPECT_EQ(after["adapters"][0]["regions"], before["adapters"][0]["regions"]);
  // Changed pages must go to a file with a new name, while the other adapter, checked next, keeps
  // its own.
  EXPECT_NE(after["adapters"][0]["pages"]["file"], before["adapters"][0]["pages"]["file"]);
  EXPECT_EQ(after["adapters"][1]["pages"]["file"], before["adapters"][1]["pages"]["file"]);
  std::set<std::string> second = DataFiles();
  // One file came and one went, so the count is unchanged; the check below confirms that the one
  // gone is the old pack.
  EXPECT_EQ(second.size(), first.size()) << "the old page pack was removed";
  // The state records a path with its folder, while DataFiles holds bare names, hence filename().
  EXPECT_FALSE(second.count(
      fs::path(before["adapters"][0]["pages"]["file"].get<std::string>()).filename().string()));
}

// One way to damage a saved state, with the error it must cause.
struct Spoil {
  const char* name;
  // Edits the parsed state, which the test then writes back. A function that writes state.json
  // itself sets the Json to null to prevent that.
  std::function<void(Json&, const std::string& dir)> apply;
  std::string file;      // the file the message starts with, under DIR
  std::string expected;  // what it goes on to say
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const Spoil& s, std::ostream* os) {
  *os << s.name;
}

// StateFolder already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MalformedState : public StateFolder, public ::testing::WithParamInterface<Spoil> {};

// Saves a good host, spoils it and expects LoadHost to throw StateError. The message must begin
// with the file's full path and contain the expected text.
TEST_P(MalformedState, IsRefusedNamingFileAndField) {
  kivsim::SaveHost(dir_, host_);
  Json j = ReadState();
  GetParam().apply(j, dir_);
  // Skipped for NotJson, whose broken text would otherwise be overwritten.
  if (!j.is_null()) WriteState(j);
  kivsim::Host h;
  try {
    kivsim::LoadHost(dir_, h);
    FAIL() << "loaded";
  } catch (const kivsim::StateError& e) {
    std::string what = e.what();
    // rfind with position 0 matches only at the start, so this is a prefix test. Rows that give
    // just "data/" leave the rest of the file name open.
    EXPECT_EQ(what.rfind(dir_ + "/" + GetParam().file, 0), 0u) << what;
    EXPECT_NE(what.find(GetParam().expected), std::string::npos) << what;
  }
}

// The path is relative to the state folder; callers put the folder in front.
std::string PageFile(const Json& j) {
  return j["adapters"][0]["pages"]["file"];
}

// Each row breaks one thing and leaves the rest as saved, so the error can be tied to that field.
// The first string becomes part of the test name and must be unique, with letters and digits only.
const Spoil kSpoils[] = {
    {"NotJson",
     [](Json& j, const std::string& d) { j = nullptr, std::ofstream(d + "/state.json") << "{"; },
     "state.json", "not valid JSON"},
    {"WrongFormat", [](Json& j, const std::string&) { j["format"] = "other"; }, "state.json",
     ": format"},
    {"LaterVersion", [](Json& j, const std::string&) { j["version"] = 2; }, "state.json",
     ": version"},
    {"AdaptersNotAList", [](Json& j, const std::string&) { j["adapters"] = 3; }, "state.json",
     ": adapters"},
    {"NumberAsText", [](Json& j, const std::string&) { j["adapters"][1]["device_id"] = "0x72"; },
     "state.json", "adapters[1].device_id: expected an integer from 0 to 65535"},
    {"NumberTooWide", [](Json& j, const std::string&) { j["adapters"][0]["revision"] = 256; },
     "state.json", "adapters[0].revision"},
    {"NegativeNumber", [](Json& j, const std::string&) { j["adapters"][0]["location"] = -1; },
     "state.json", "adapters[0].location"},
    {"MissingField", [](Json& j, const std::string&) { j["adapters"][0].erase("subsystem_id"); },
     "state.json", "adapters[0].subsystem_id: missing"},
    {"UnknownControlDevice",
     [](Json& j, const std::string&) { j["adapters"][0]["control_device"] = "/dev/sda"; },
     "state.json", "adapters[0].control_device"},
    {"DriverVersionTooLong",
     [](Json& j, const std::string&) { j["adapters"][0]["driver_version"] = std::string(32, 'v'); },
     "state.json", "adapters[0].driver_version"},
    {"RegionFileOutsideData",
     [](Json& j, const std::string&) {
       // Starts with data/ and leads to a file that exists, so neither a plain prefix test nor a
       // missing file would explain the refusal.
       j["adapters"][0]["regions"]["boot"]["file"] = "data/../state.json";
     },
     "state.json", "adapters[0].regions.boot.file"},
    {"RegionFileMissing",
     [](Json& j, const std::string&) {
       // The path itself is acceptable, so the error starts with the data file and not with
       // state.json.
       j["adapters"][0]["regions"]["boot"]["file"] = "data/none.bin";
     },
     "data/", "data/none.bin: missing"},
    {"RegionSizeDisagrees",
     [](Json& j, const std::string&) { j["adapters"][0]["regions"]["mpb"]["size"] = 3; }, "data/",
     "adapters[0].regions.mpb.size says 3"},
    {"PageBeyondItsPack",
     [](Json& j, const std::string&) {
       // A copy is located by offset and length. The length of 76 bytes is right for this page (19
       // words); only the offset lies past the end of the pack.
       j["adapters"][0]["pages"]["copies"]["man0"]["nvram"] = {100000, 76};
     },
     "data/", "too short for adapters[0].pages.copies.man0.nvram"},
    {"PageWithAnotherHeader",
     [](Json& j, const std::string&) {
       // The borrowed location lies inside the pack, so only the page number in the header found
       // there gives the mistake away.
       j["adapters"][0]["pages"]["copies"]["man0"]["current"] =
           j["adapters"][0]["pages"]["copies"]["man1"]["current"];
     },
     "state.json", "adapters[0].pages.copies.man0.current: header page number"},
    {"UnknownPage",
     [](Json& j, const std::string&) {
       // The object is empty, so the page name alone has to cause the refusal.
       j["adapters"][0]["pages"]["copies"]["man9"] = Json::object();
     },
     "state.json", "adapters[0].pages.copies.man9: unknown page"},
    {"UnknownCopy",
     [](Json& j, const std::string&) {
       j["adapters"][0]["pages"]["copies"]["man0"]["spare"] = {0, 76};
     },
     "state.json", "adapters[0].pages.copies.man0.spare"},
    {"PagePackMissing", [](Json& j, const std::string& d) { fs::remove(d + "/" + PageFile(j)); },
     "data/", "cannot be read"},
    {"BadFaultRule",
     [](Json& j, const std::string&) {
       // The first rule is valid, which shows that the message counts from zero and points at the
       // second.
       j["adapters"][1]["faults"] = {"reset-fail", "boom"};
     },
     "state.json", "adapters[1].faults[1]: unknown fault rule"},
    {"SharedAdapterNumber",
     [](Json& j, const std::string&) { j["adapters"][1]["adapter_number"] = 0; }, "state.json",
     "adapters[1].adapter_number: another adapter"},
};
INSTANTIATE_TEST_SUITE_P(State, MalformedState, ::testing::ValuesIn(kSpoils),
                         [](const auto& p) { return std::string(p.param.name); });

// Nothing has been saved, so the folder is empty. Here the path may stand anywhere in the message,
// not only at its start.
TEST_F(StateFolder, MissingStateIsNamed) {
  kivsim::Host h;
  try {
    kivsim::LoadHost(dir_, h);
    FAIL() << "loaded";
  } catch (const kivsim::StateError& e) {
    EXPECT_NE(std::string(e.what()).find(dir_ + "/state.json"), std::string::npos) << e.what();
  }
}

}  // namespace
