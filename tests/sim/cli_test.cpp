// SPDX-License-Identifier: Apache-2.0
// The kivsim command as scripts use it: every verb, the presets, the trace format, the lock on the
// state folder, exit statuses and passthrough of `run`, and saves interrupted half-way. Each test
// spawns the real kivsim binary ($KIVSIM_BIN) on a fresh folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kivsim_cli.h"
#include "kivsim_supervise.h"
#include "sim_records.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using simtest::Bytes;

// What one finished program left behind. The status is its exit status, or 128 plus the signal
// number when a signal ended it; -1 stands only until Spawn fills it in.
struct Result {
  int status = -1;
  std::string out, err;
};

// The environment variable wins over the path fixed at build time, so a test run can be pointed at
// another binary.
std::string Kivsim() {
  const char* bin = std::getenv("KIVSIM_BIN");
  return bin ? bin : KIVSIM_BIN_PATH;
}
std::string RawClient() {
  const char* bin = std::getenv("KIVSIM_RAW_CLIENT");
  return bin ? bin : KIVSIM_RAW_CLIENT_PATH;
}

// Returns an empty string when the file cannot be opened. Tests that wait for a file to be filled
// rely on this and need no separate check that it exists.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
Bytes ReadBytes(const std::string& path) {
  std::string s = ReadText(path);
  return Bytes(s.begin(), s.end());
}
// The temporary stream is closed at the end of the statement, so the file is complete before a
// kivsim started next reads it.
void WriteBytes(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
}

// Runs a program with arguments, feeding `input` on standard input; `env` adds NAME=VALUE pairs.
Result Spawn(const std::vector<std::string>& argv, const std::string& input = "",
             const std::vector<std::string>& env = {}) {
  static std::atomic<int> calls{0};  // runs may be spawned from two threads at once
  // The process number and the call counter together keep the folders of parallel test processes,
  // and of parallel threads in one process, apart.
  fs::path dir = fs::temp_directory_path() /
                 ("kivsim-spawn-" + std::to_string(::getpid()) + "-" + std::to_string(calls++));
  fs::create_directories(dir);
  std::string in = (dir / "in").string(), out = (dir / "out").string(),
              err = (dir / "err").string();
  // Written and closed before the fork, so the child finds all of its input. Files in place of
  // pipes also mean that a program with much output cannot block while the parent waits for it to
  // end.
  std::ofstream(in) << input;
  pid_t pid = ::fork();
  if (pid == 0) {
    // Status 125 marks streams that could not be redirected and 126 below a program that could not
    // be started. _exit leaves without running the exit handlers the child inherited from the test
    // process.
    if (::freopen(in.c_str(), "r", stdin) == nullptr ||
        ::freopen(out.c_str(), "w", stdout) == nullptr ||
        ::freopen(err.c_str(), "w", stderr) == nullptr)
      ::_exit(125);
    // putenv keeps the pointer and does not copy the string; the strings in env live until exec
    // replaces the process. Only the child's environment changes.
    for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(126);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  // A program ended by SIGTERM, signal 15, is reported as 143, the way a shell does it.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = ReadText(out);
  r.err = ReadText(err);
  // Only after both output files have been read into the result.
  fs::remove_all(dir);
  return r;
}

// Runs kivsim itself: puts the binary's path before the arguments, so tests list only the verb and
// what follows it.
Result K(std::vector<std::string> args, const std::string& input = "",
         const std::vector<std::string>& env = {}) {
  args.insert(args.begin(), Kivsim());
  return Spawn(args, input, env);
}

// The product block of the first NVDATA image in a firmware file: the chain from the header's
// NextImageHeaderOffset (48), each extended header's type (0) and next offset (12), the directory
// header 64 bytes into the NVDATA image and the product block at ProductIdOffset (28) x 4 from it.
// Returns {device ID, subsystem ID} of the block, or {0, 0} when the walk leaves the file.
std::pair<uint32_t, uint32_t> NvdataTarget(const Bytes& fw) {
  size_t at = simtest::Get32(fw, 48);
  // Three things end the walk: a zero offset, a header that does not fit in the file, and 32 hops,
  // which stops a chain that loops back on itself. The offset is held as size_t, so adding 64 to a
  // large 32-bit value does not wrap.
  for (int hops = 0; at != 0 && at + 64 <= fw.size() && hops < 32; ++hops) {
    if (fw[at] == 0x03) {
      size_t dir = at + 64;
      // The field at offset 28 is read next, so the directory header has to lie inside the file
      // first.
      if (dir + 36 > fw.size()) break;
      // The stored offset counts 4-byte words from the directory header: a value of 9 would put
      // the product block 36 bytes after it.
      size_t prod = dir + 4 * simtest::Get16(fw, dir + 28);
      if (prod + 64 > fw.size()) break;
      return {simtest::Get16(fw, prod + 42), simtest::Get16(fw, prod + 46)};
    }
    // Offsets in the chain count from the start of the file, not from the current image.
    at = simtest::Get32(fw, at + 12);
  }
  return {0, 0};
}

// Gives each test a temporary folder of its own and removes it afterwards. The state folder is a
// subfolder that does not exist until Init or the test makes it; images, traces and marker files
// go beside it, so they neither make it non-empty nor show up in Files.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so tmpl holds the real folder name after the
    // call.
    std::string tmpl = (fs::temp_directory_path() / "kivsim-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    work_ = tmpl;
    dir_ = work_ + "/host";
  }
  void TearDown() override { fs::remove_all(work_); }
  // A failed ASSERT leaves only this helper: the calling test goes on and fails in its later
  // steps.
  void Init(const std::string& preset = "default") {
    Result r = K({"init", dir_, "--preset", preset});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Uses EXPECT because ASSERT needs a function that returns nothing. If the command failed,
  // parsing its output throws unless that is valid JSON, which also fails the test.
  Json Show() {
    Result r = K({"show", dir_, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    return Json::parse(r.out);
  }
  // Lists files and folders with paths relative to the state folder, so two calls can be compared
  // to see what a command added or left.
  std::set<std::string> Files() {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      names.insert(e.path().lexically_relative(dir_).string());
    return names;
  }
  std::string work_, dir_;
};

// ---- init and presets ---------------------------------------------------------------------------

struct PresetCase {
  const char* preset;
  // Two parallel lists with one entry per adapter; their length is also the number of adapters
  // expected.
  std::vector<uint32_t> devices, locations;
  uint32_t subsystemVendor;
};

TEST_F(Cli, PresetsHaveTheirIdentities) {
  const PresetCase cases[] = {
      {"default", {0x72, 0x87}, {0x100, 0x300}, 0x1000},
      {"single", {0x72}, {0x100}, 0x1000},
      {"hp", {0x72}, {0x100}, 0x1590},
      {"fleet:3", {0x72, 0x72, 0x72}, {0x100, 0x200, 0x300}, 0x1000},
      {"empty", {}, {}, 0},
  };
  for (const PresetCase& c : cases) {
    // init refuses a folder that is not empty, so the previous preset's state has to go first.
    fs::remove_all(dir_);
    Init(c.preset);
    Json j = Show()["adapters"];
    // The sizes must agree before the loop below uses the same index in the expected lists.
    ASSERT_EQ(j.size(), c.devices.size()) << c.preset;
    for (size_t i = 0; i < j.size(); ++i) {
      EXPECT_EQ(j[i]["device_id"], c.devices[i]) << c.preset;
      EXPECT_EQ(j[i]["location"], c.locations[i]) << c.preset;
      EXPECT_EQ(j[i]["adapter_number"], i) << c.preset;
      EXPECT_EQ(j[i]["control_device"], "/dev/kiv2ctl") << c.preset;
      EXPECT_EQ(j[i]["subsystem_vendor_id"], c.subsystemVendor) << c.preset;
      EXPECT_EQ(j[i]["msg_version"], 0x0200) << c.preset;
      EXPECT_EQ(j[i]["product_id"], 0x2213) << c.preset;
      EXPECT_EQ(j[i]["pages"].size(), 12u) << c.preset;
      for (const char* region : {"firmware", "backup", "boot", "mpb"})
        EXPECT_FALSE(j[i]["regions"][region].is_null());
    }
  }
  EXPECT_EQ(Show()["adapters"].size(), 0u);
}

TEST_F(Cli, DefaultPresetDetails) {
  Init();
  Json a = Show()["adapters"];
  EXPECT_EQ(a[0]["revision"], 3);
  EXPECT_EQ(a[0]["subsystem_id"], 0x3020);
  EXPECT_EQ(a[1]["revision"], 5);
  EXPECT_EQ(a[1]["subsystem_id"], 0x3050);
  EXPECT_EQ(a[0]["pages"]["man5"]["current"], 16 + 16 * 8);
  EXPECT_GT(a[0]["regions"]["firmware"].get<uint64_t>(), 900000u);
  EXPECT_GT(a[0]["regions"]["boot"].get<uint64_t>(), 200000u);
  // show gives only a summary of a region, so its bytes are exported to a file to look at the
  // firmware header itself.
  ASSERT_EQ(K({"region", dir_, "0", "firmware", "--save", work_ + "/fw"}).status, 0);
  Bytes fw = ReadBytes(work_ + "/fw");
  EXPECT_EQ(simtest::Get32(fw, 0), 0xEA000000u);
  EXPECT_EQ(simtest::Get16(fw, 34), 0x2213u);
}

// Checks that the NVDATA inside each preset's firmware names the same device and subsystem as the
// adapter. NvdataTarget returns {0, 0} when it finds no block, which matches none of the cases and
// so fails the test.
TEST_F(Cli, PresetFirmwareCarriesNvdataForItsAdapter) {
  const struct {
    const char* preset;
    int index;
    uint32_t device, subsystem;
  } cases[] = {{"default", 0, 0x72, 0x3020}, {"default", 1, 0x87, 0x3050}, {"hp", 0, 0x72, 0x3229}};
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    Init(c.preset);
    std::string file = work_ + "/fw";
    ASSERT_EQ(K({"region", dir_, std::to_string(c.index), "firmware", "--save", file}).status, 0);
    EXPECT_EQ(NvdataTarget(ReadBytes(file)), std::make_pair(c.device, c.subsystem))
        << c.preset << c.index;
  }
}

TEST_F(Cli, FleetStoresSharedImagesOnce) {
  Init("fleet:4");
  size_t bins = 0;
  // rfind with position 0 can match only at the start, which makes it a prefix test; its truth
  // value adds 1 for each file in the folder. The entry "data" itself has no slash and is not
  // counted.
  for (const std::string& f : Files()) bins += f.rfind("data/", 0) == 0;
  EXPECT_EQ(bins, 2u + 4u * 2u);  // firmware and boot once; MPB and pages per adapter
}

TEST_F(Cli, BadPresetsAndFoldersAreRefused) {
  // A malformed command line gives status 2. The refusals further down give 1: there the command
  // is well formed and the folder is the obstacle.
  for (const char* preset : {"fleet:0", "fleet:256", "fleet:x", "many"})
    EXPECT_EQ(K({"init", dir_, "--preset", preset}).status, 2) << preset;
  fs::create_directories(dir_);
  std::ofstream(dir_ + "/other") << "x";
  Result r = K({"init", dir_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
  // work_ exists but holds no kivsim state, only the host folder below it.
  EXPECT_EQ(K({"show", work_}).status, 1);
  EXPECT_EQ(K({"frobnicate"}).status, 2);
}

// ---- show, add, set -----------------------------------------------------------------------------

TEST_F(Cli, ShowTextListsEveryAdapter) {
  Init();
  // The fault is set first because the text of show is to contain a line for it.
  ASSERT_EQ(K({"fault", dir_, "1", "reset-fail"}).status, 0);
  Result r = K({"show", dir_});
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("adapter 0: /dev/kiv2ctl number 0\n"), std::string::npos);
  EXPECT_NE(r.out.find("adapter 1: /dev/kiv2ctl number 1\n"), std::string::npos);
  EXPECT_NE(r.out.find("  device_id 0x0087\n"), std::string::npos);
  EXPECT_NE(r.out.find("  page man0 current 76 nvram 76 default 76\n"), std::string::npos);
  EXPECT_NE(r.out.find("  fault reset-fail\n"), std::string::npos);
}

TEST_F(Cli, AddAppendsAndPrintsTheIndex) {
  Init();
  // Moves adapter 1 to number 3, so that 0 and 3 are taken and 1 and 2 are free. The two adds must
  // fill this gap in order rather than continue at 4.
  ASSERT_EQ(K({"set", dir_, "1", "device_id=0x0064", "adapter_number=3"}).status, 0);
  Result plain = K({"add", dir_});
  EXPECT_EQ(plain.out, "2\n");
  // Copies adapter 1's device ID but not its number, which has to be unique on the control device.
  Result like = K({"add", dir_, "--like", "1"});
  EXPECT_EQ(like.out, "3\n");
  Json a = Show()["adapters"];
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[2]["device_id"], 0x72);
  EXPECT_EQ(a[2]["adapter_number"], 1);  // lowest free number on the device
  EXPECT_EQ(a[3]["device_id"], 0x64);
  EXPECT_EQ(a[3]["adapter_number"], 2);
  // The part of the location above the low 8 bits goes up by one from one added adapter to the
  // next.
  EXPECT_EQ(a[3]["location"].get<uint32_t>() >> 8, (a[2]["location"].get<uint32_t>() >> 8) + 1);
  EXPECT_EQ(K({"add", dir_, "--like", "9"}).status, 1);
}

// A large host in one call: `add --count` appends many adapters with one save, and the largest
// fleet fills every adapter number of its control device.
TEST_F(Cli, AddCountAppendsManyInOneSave) {
  Init("single");
  // Makes adapter 0 differ from the preset, so that a plain add (0x72) can be told from one with
  // --like 0 (0x64).
  ASSERT_EQ(K({"set", dir_, "0", "device_id=0x0064"}).status, 0);
  // The generation is read straight from the state file and goes up by one per save, which shows
  // whether the adapters were added in one save or in three.
  const uint64_t generation = Json::parse(ReadText(dir_ + "/state.json"))["generation"];
  Result plain = K({"add", dir_, "--count", "3"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "1\n2\n3\n");
  Json state = Json::parse(ReadText(dir_ + "/state.json"));
  EXPECT_EQ(state["generation"], generation + 1) << "one save for all three";
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(state["adapters"][i]["device_id"], 0x72) << i;
    EXPECT_EQ(state["adapters"][i]["adapter_number"], i) << i;
    // Adapter 1 gets 0x200, adapter 2 gets 0x300 and adapter 3 gets 0x400.
    EXPECT_EQ(state["adapters"][i]["location"], (i + 1) << 8) << i;
    EXPECT_EQ(state["adapters"][i]["regions"]["firmware"],
              state["adapters"][1]["regions"]["firmware"])
        << i;
  }
  Result like = K({"add", dir_, "--count", "2", "--like", "0"});
  ASSERT_EQ(like.status, 0) << like.err;
  EXPECT_EQ(like.out, "4\n5\n");
  Json a = Show()["adapters"];
  ASSERT_EQ(a.size(), 6u);
  EXPECT_EQ(a[5]["device_id"], 0x64);
  EXPECT_EQ(a[5]["adapter_number"], 5);
  EXPECT_EQ(a[5]["location"], 6 << 8);

  // Each of these is refused from the command line alone with status 2: a count outside 1 to 255,
  // a missing or empty value, an option given twice, an unknown option.
  const std::vector<std::vector<std::string>> usage = {{"--count", "0"},
                                                       {"--count", "256"},
                                                       {"--count", "x"},
                                                       {"--count"},
                                                       {"--count", "1", "--count", "2"},
                                                       {"--like", "0", "--like", "1"},
                                                       {"--like", ""},
                                                       {"--many", "2"}};
  for (const auto& args : usage) {
    std::vector<std::string> argv = {"add", dir_};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(K(argv).status, 2) << args[0] << " " << args.size();
  }
  // 250 is a valid count, so it passes the usage check, but with 6 of 255 numbers in use only 249
  // are left. The status is therefore 1 and not 2.
  EXPECT_EQ(K({"add", dir_, "--count", "250"}).status, 1)
      << "only 249 numbers are left on the device";
  EXPECT_EQ(Show()["adapters"].size(), 6u) << "a refused add changes nothing";

  // The largest preset uses numbers 0 to 254, the last one at location 0xFF00, so that not even
  // one more adapter fits.
  fs::remove_all(dir_);
  Init("fleet:255");
  a = Show()["adapters"];
  ASSERT_EQ(a.size(), 255u);
  EXPECT_EQ(a[254]["adapter_number"], 254);
  EXPECT_EQ(a[254]["location"], 255 << 8);
  EXPECT_EQ(K({"add", dir_}).status, 1) << "no adapter number left on /dev/kiv2ctl";
}

TEST_F(Cli, SetChangesEveryKindOfField) {
  Init();
  // Text, hexadecimal and decimal values in one call, so all the fields are set by a single
  // command; 4660 is 0x1234 written in decimal.
  ASSERT_EQ(K({"set", dir_, "0", "control_device=/dev/kiv2ctl_sv", "driver_version=drv 1.2",
               "device_id=0x97", "location=4660", "fw_version=0x0B010000", "facts_fail=1",
               "host_scsi_id=0xFF"})
                .status,
            0);
  Json a = Show()["adapters"][0];
  EXPECT_EQ(a["control_device"], "/dev/kiv2ctl_sv");
  EXPECT_EQ(a["driver_version"], "drv 1.2");
  EXPECT_EQ(a["device_id"], 0x97);
  EXPECT_EQ(a["location"], 4660);
  EXPECT_EQ(a["fw_version"], 0x0B010000);
  EXPECT_EQ(a["facts_fail"], 1);
  EXPECT_EQ(a["host_scsi_id"], 0xFF);
  // In order: an unknown field, a value too large, a negative value, a field without a value, an
  // adapter that does not exist, and a device that is not one of the tool's. The loop asks only
  // for a failure, not for a particular status.
  const std::vector<std::string> bad[] = {{"0", "colour=3"},     {"0", "revision=256"},
                                          {"0", "device_id=-1"}, {"0", "revision"},
                                          {"5", "revision=1"},   {"0", "control_device=/dev/sda"}};
  for (const auto& b : bad) {
    std::vector<std::string> args = {"set", dir_};
    args.insert(args.end(), b.begin(), b.end());
    EXPECT_NE(K(args).status, 0) << b[1];
  }
  // Two adapters may not share a number on one device.
  EXPECT_EQ(K({"set", dir_, "1", "control_device=kiv2ctl_sv", "adapter_number=0"}).status, 1);
  // Adapter 0 has held number 0 on /dev/kiv2ctl_sv since the first set, so the command is refused
  // as a whole and adapter 1 stays on its old device.
  EXPECT_EQ(Show()["adapters"][1]["control_device"], "/dev/kiv2ctl");
}

// ---- region, page, fault, image -----------------------------------------------------------------

TEST_F(Cli, RegionsLoadSaveAndErase) {
  Init();
  Bytes image(5000);
  // Neighbouring bytes differ, so a shifted or cut copy would not compare equal. The values wrap
  // at 256: byte 9 is 279 - 256 = 23.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31);
  WriteBytes(work_ + "/img", image);
  for (const char* region : {"firmware", "backup", "boot", "mpb"}) {
    ASSERT_EQ(K({"region", dir_, "1", region, "--load", work_ + "/img"}).status, 0) << region;
    ASSERT_EQ(K({"region", dir_, "1", region, "--save", work_ + "/back"}).status, 0) << region;
    EXPECT_EQ(ReadBytes(work_ + "/back"), image) << region;
    ASSERT_EQ(K({"region", dir_, "1", region, "--erase"}).status, 0) << region;
    // An erased region is shown as null, which is different from a region filled with bytes.
    EXPECT_TRUE(Show()["adapters"][1]["regions"][region].is_null()) << region;
  }
  EXPECT_FALSE(Show()["adapters"][0]["regions"]["firmware"].is_null())
      << "other adapters untouched";
  // An image too large for the region gives status 1; the unknown region name and the missing
  // action below are usage errors and give 2.
  WriteBytes(work_ + "/big", Bytes(0x70001, 1));
  EXPECT_EQ(K({"region", dir_, "0", "boot", "--load", work_ + "/big"}).status, 1);
  EXPECT_EQ(K({"region", dir_, "0", "nvdata", "--erase"}).status, 2);
  EXPECT_EQ(K({"region", dir_, "0", "boot"}).status, 2);
}

TEST_F(Cli, CompleteFlashCarriesEveryRegion) {
  Init();
  // Leaves adapter 1 with one empty region, so the round trip has to carry emptiness as well as
  // contents.
  ASSERT_EQ(K({"region", dir_, "1", "boot", "--erase"}).status, 0);
  ASSERT_EQ(K({"region", dir_, "1", "complete", "--save", work_ + "/flash"}).status, 0);
  // The image is the full 4 MiB although one region is empty.
  EXPECT_EQ(fs::file_size(work_ + "/flash"), 0x400000u);
  // Adapter 0 had a boot image of its own before this load; the null checked below shows that
  // loading also clears regions.
  ASSERT_EQ(K({"region", dir_, "0", "complete", "--load", work_ + "/flash"}).status, 0);
  Json a = Show()["adapters"];
  EXPECT_TRUE(a[0]["regions"]["boot"].is_null());
  EXPECT_EQ(a[0]["regions"]["firmware"], a[1]["regions"]["firmware"]);
  EXPECT_EQ(a[0]["regions"]["mpb"], a[1]["regions"]["mpb"]);
  // 4096 bytes of 0xFF, which the tool must refuse as not being a complete image.
  WriteBytes(work_ + "/junk", Bytes(4096, 0xFF));
  Result r = K({"region", dir_, "0", "complete", "--load", work_ + "/junk"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not a complete flash image"), std::string::npos) << r.err;
  ASSERT_EQ(K({"region", dir_, "0", "complete", "--erase"}).status, 0);
  for (const char* region : {"firmware", "backup", "boot", "mpb"})
    EXPECT_TRUE(Show()["adapters"][0]["regions"][region].is_null()) << region;
}

TEST_F(Cli, PagesPerCopy) {
  Init();
  ASSERT_EQ(K({"page", dir_, "0", "bios3", "--save", work_ + "/p"}).status, 0);
  Bytes page = ReadBytes(work_ + "/p");
  ASSERT_EQ(page.size(), 32u);
  // One changed byte makes the edited page recognisable in whichever copy it lands.
  page[8] = 0x42;
  WriteBytes(work_ + "/p2", page);
  ASSERT_EQ(K({"page", dir_, "0", "bios3", "--copy", "nvram", "--load", work_ + "/p2"}).status, 0);
  for (const char* copy : {"current", "nvram", "default"}) {
    ASSERT_EQ(K({"page", dir_, "0", "bios3", "--copy", copy, "--save", work_ + "/out"}).status, 0);
    // Only the NVRAM copy may hold the new byte; the other two must still match the page saved at
    // the start.
    uint8_t want = std::string(copy) == "nvram" ? 0x42 : ReadBytes(work_ + "/p")[8];
    EXPECT_EQ(ReadBytes(work_ + "/out")[8], want) << copy;
  }
  ASSERT_EQ(K({"page", dir_, "0", "bios3", "--load", work_ + "/p2"}).status, 0);
  ASSERT_EQ(K({"page", dir_, "0", "bios3", "--copy", "default", "--save", work_ + "/out"}).status,
            0);
  EXPECT_EQ(ReadBytes(work_ + "/out"), page) << "--load without --copy sets all three";
  ASSERT_EQ(K({"page", dir_, "0", "bios3", "--copy", "nvram", "--erase"}).status, 0);
  // Erasing one copy removes just its entry. When the last copies go as well, the page disappears
  // from the listing altogether.
  EXPECT_EQ(Show()["adapters"][0]["pages"]["bios3"], (Json{{"current", 32}, {"default", 32}}));
  ASSERT_EQ(K({"page", dir_, "0", "bios3", "--erase"}).status, 0);
  EXPECT_FALSE(Show()["adapters"][0]["pages"].contains("bios3"));
  EXPECT_EQ(K({"page", dir_, "0", "bios3", "--save", work_ + "/out"}).status, 1);
  // A file that is not that page is refused: wrong number, wrong length.
  Bytes wrong = page;
  // Byte 2 of the page holds its number: the file says 4 where page 3 is wanted.
  wrong[2] = 4;
  WriteBytes(work_ + "/w", wrong);
  Result r = K({"page", dir_, "0", "bios3", "--load", work_ + "/w"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("page number"), std::string::npos) << r.err;
  // One byte more than the 32 of the page, with the header otherwise right, so that the length
  // alone is at fault.
  page.push_back(0);
  WriteBytes(work_ + "/w", page);
  EXPECT_EQ(K({"page", dir_, "0", "bios3", "--load", work_ + "/w"}).status, 1);
  EXPECT_EQ(K({"page", dir_, "0", "man9", "--erase"}).status, 2);
  EXPECT_EQ(K({"page", dir_, "0", "man0", "--copy", "spare", "--erase"}).status, 2);
}

TEST_F(Cli, FaultRulesAddAndClear) {
  Init();
  ASSERT_EQ(K({"fault", dir_, "0", "fail-ioctl=3", "status=4/6:0x22:0x10"}).status, 0);
  // A second call, to show that new rules are added after the existing ones and do not replace
  // them.
  ASSERT_EQ(K({"fault", dir_, "0", "upload-size=boot:10", "fail-fn=18/5"}).status, 0);
  // Rules are listed in a normal form whatever way they were typed: 18/5 becomes 0x12/0x05, and
  // the count that was left out appears as 1.
  EXPECT_EQ(Show()["adapters"][0]["faults"],
            (Json{"fail-ioctl=3", "status=0x04/0x06:0x0022:0x00000010", "upload-size=boot:10",
                  "fail-fn=0x12/0x05:1"}));
  EXPECT_EQ(K({"fault", dir_, "0", "status=4"}).status, 2);
  ASSERT_EQ(K({"fault", dir_, "0", "--clear"}).status, 0);
  EXPECT_TRUE(Show()["adapters"][0]["faults"].empty());
}

TEST_F(Cli, ImageHandsItsArgumentsToTheBuilders) {
  ASSERT_EQ(K({"image", "firmware", "-o", work_ + "/fw.bin"}).status, 0);
  Bytes fw = ReadBytes(work_ + "/fw.bin");
  ASSERT_GE(fw.size(), 256u);
  EXPECT_EQ(simtest::Get32(fw, 0), 0xEA000000u);
  // The 32-bit words of a valid firmware image add up to zero; the unsigned sum wraps, as the
  // checksum needs it to.
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= fw.size(); i += 4) sum += simtest::Get32(fw, i);
  EXPECT_EQ(sum, 0u);
  ASSERT_EQ(K({"image", "boot", "-o", work_ + "/boot.bin"}).status, 0);
  Bytes boot = ReadBytes(work_ + "/boot.bin");
  ASSERT_GE(boot.size(), 512u);
  // The PCI option ROM signature, stored as the bytes 55 AA.
  EXPECT_EQ(simtest::Get16(boot, 0), 0xAA55u);
  EXPECT_NE(K({"image", "teapot", "-o", work_ + "/x"}).status, 0);
}

// ---- run ----------------------------------------------------------------------------------------

TEST_F(Cli, RunPassesStatusAndStreamsThrough) {
  Init();
  // Covers both ends of the exit status range and a command ended by a signal, which has to come
  // back as 128 + 15 = 143.
  struct {
    std::string script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + SIGTERM}};
  for (const auto& c : cases)
    EXPECT_EQ(K({"run", dir_, "--", "sh", "-c", c.script}).status, c.status) << c.script;
  // Shell built-ins only: in a sanitizer build every program of the run has the runtime preloaded.
  Result echo =
      K({"run", dir_, "--", "sh", "-c", "read line; echo \"got $line\"; echo err >&2"}, "hello\n");
  EXPECT_EQ(echo.out, "got hello\n");
  EXPECT_EQ(echo.err, "err\n");
  Result missing = K({"run", dir_, "--", "/nonexistent/tool"});
  // 127 is what a shell reports for a command it cannot find.
  EXPECT_EQ(missing.status, 127);
  // The "--" before the command is required, and so is a command after it.
  EXPECT_EQ(K({"run", dir_, "true"}).status, 2);
  EXPECT_EQ(K({"run", dir_, "--"}).status, 2);
}

TEST_F(Cli, RawClientPassesUnderRunAndTraceRecordsEveryCall) {
  Init();
  std::string client = RawClient();
  std::string trace = work_ + "/trace";
  Result r = K({"run", dir_, "--trace", trace, "--", client});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("checks passed"), std::string::npos);
  std::vector<Json> lines;
  std::ifstream in(trace);
  // Each line must be a complete JSON object: parse throws on anything else and fails the test.
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  ASSERT_GT(lines.size(), 10u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["seq"], i + 1);
    EXPECT_EQ(lines[i]["pid"], lines[0]["pid"]) << "one process made every call";
    EXPECT_TRUE(lines[i].contains("result"));
    EXPECT_TRUE(lines[i]["path"].is_string());
  }
  EXPECT_GT(lines[0]["pid"], 0);
  EXPECT_EQ(lines[0]["call"], "open");
  // The first call tries the other control device, on which the default preset has no adapter, so
  // the failed open has to be recorded too.
  EXPECT_EQ(lines[0]["path"], "/dev/kiv2ctl_sv");
  EXPECT_EQ(lines[0]["result"], -1);
  EXPECT_EQ(lines.back()["call"], "close");
  // Finds the first request with function 0x03. Lines for open and close may lack that field,
  // which is why it is read with a default.
  const Json* facts = nullptr;
  for (const Json& l : lines)
    if (!facts && l.value("function", "") == "0x03") facts = &l;
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ((*facts)["call"], "ioctl");
  EXPECT_EQ((*facts)["request"], "0xC0484C14");
  EXPECT_EQ((*facts)["adapter_number"], 0);
  EXPECT_EQ((*facts)["result"], 0);
  // The 12 request bytes as 24 hexadecimal digits; the fourth byte is the function, 03.
  EXPECT_EQ((*facts)["message"], "000000030000000000000000");
  EXPECT_EQ((*facts)["data_out_length"], 0);
  EXPECT_EQ((*facts)["data_in_length"], 0);
  EXPECT_EQ((*facts)["reply_length"], 64);
  // Two digits for each of the 64 reply bytes.
  EXPECT_EQ((*facts)["reply"].get<std::string>().size(), 128u);
  // The bytes 00 02 are the message version 0x0200 with its low byte first, 10 is the length of 16
  // four-byte words, which is the 64 bytes above, and 03 repeats the function.
  EXPECT_EQ((*facts)["reply"].get<std::string>().substr(0, 8), "00021003");
  EXPECT_EQ((*facts)["timeout"], 60);
  // A second run appends and numbers on.
  ASSERT_EQ(K({"run", dir_, "--trace", trace, "--", "sh", "-c", "exec 3</dev/kiv2ctl"}).status, 0);
  std::ifstream again(trace);
  std::string line, last;
  while (std::getline(again, line)) last = line;
  // The second run adds two lines, the open and the close of the device, so its last number is the
  // earlier count plus 2.
  EXPECT_EQ(Json::parse(last)["seq"], lines.size() + 2);
  EXPECT_NE(Json::parse(last)["pid"], lines[0]["pid"]);
}

// Processes that share a trace file share its numbering: two runs at once (each waits after its
// first open and close until the other has made its own, so their lines interleave), then a run
// whose command writes lines of its own to the file first. seq reads 1..N over the trace lines in
// file order, and each line names its process.
TEST_F(Cli, TraceLinesOfSeveralProcessesNumberOneToN) {
  Init();
  std::string trace = work_ + "/trace";
  // Builds the shell script of one run: open and close the device, create its own marker file,
  // wait for the other's marker for up to 1500 x 0.02 = 30 seconds, then open and close 20 times
  // more. That makes 21 pairs, or 42 trace lines.
  const auto opens = [&](const std::string& me, const std::string& other) {
    return "exec 3</dev/kiv2ctl; exec 3<&-; : > " + work_ + "/" + me + "; i=0; while [ ! -e " +
           work_ + "/" + other +
           " ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done; i=0; while [ $i -lt 20 ]; "
           "do exec 3</dev/kiv2ctl; exec 3<&-; i=$((i+1)); done";
  };
  // Filled in by the other thread, so it may be read only after the join.
  Result a;
  std::thread other([&] {
    a = K({"run", dir_, "--trace", trace, "--", "sh", "-c", opens("a", "b")});
  });
  EXPECT_EQ(K({"run", dir_, "--trace", trace, "--", "sh", "-c", opens("b", "a")}).status, 0);
  other.join();
  EXPECT_EQ(a.status, 0);
  ASSERT_EQ(K({"run", dir_, "--trace", trace, "--", "sh", "-c",
               "echo '{\"not\": \"a trace line\"}' >> " + trace + "; echo text >> " + trace +
                   "; exec 3</dev/kiv2ctl; exec 3<&-"})
                .status,
            0);
  std::vector<Json> lines;
  std::map<int, std::vector<uint64_t>> seqs;  // per process
  std::ifstream in(trace);
  for (std::string line; std::getline(in, line);) {
    // Skips the two lines the third command wrote itself; one of them is not JSON, and parsing it
    // would throw.
    if (line.rfind("{\"seq\":", 0) != 0) continue;
    lines.push_back(Json::parse(line));
    seqs[lines.back()["pid"].get<int>()].push_back(lines.back()["seq"]);
  }
  // Two runs of 42 lines and one of 2 make 86.
  ASSERT_EQ(lines.size(), 2 * 42u + 2);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["seq"], i + 1) << lines[i];
  // One process number per run, none of them missing from the lines.
  ASSERT_EQ(seqs.size(), 3u);
  EXPECT_EQ(lines.back()["seq"], 2 * 42u + 2) << "numbered on past the command's own lines";
}

TEST_F(Cli, RunLeavesNothingBehind) {
  Init();
  std::set<std::string> before = Files();
  // The command exits at once but leaves a background process: the run clears it too.
  ASSERT_EQ(K({"run", dir_, "--", "sh", "-c",
               "sleep 30 & echo $! > " + work_ + "/pid; exec 3</dev/kiv2ctl"})
                .status,
            0);
  // A run may use working files while it lasts, but the folder must look the same afterwards.
  EXPECT_EQ(Files(), before);
  pid_t pid = std::stoi(ReadText(work_ + "/pid"));
  // Signal 0 sends nothing and only tells whether the process still exists.
  EXPECT_NE(::kill(pid, 0), 0) << "the background process is gone";
}

// A run holds no lock while its command runs: a second run and the verbs go on meanwhile, as
// processes on one host do (each request takes the lock, and the tool's own lock orders the tool).
TEST_F(Cli, RunsAndVerbsGoOnWhileARunLasts) {
  Init();
  // The log records the order of events; the other two files are signals, "started" from the first
  // run to the test and "go" from the second run to the first.
  std::string log = work_ + "/log", started = work_ + "/started", go = work_ + "/go";
  Result first;
  std::thread firstRun([&] {
    first = K({"run", dir_, "--", "sh", "-c",
               "echo A >> " + log + "; : > " + started + "; i=0; while [ ! -e " + go +
                   " ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done; echo A >> " + log});
  });
  // Without this wait the second run could write its line before the first had begun, and the
  // order in the log would prove nothing.
  for (int i = 0; i < 1500 && !fs::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(K({"run", dir_, "--", "sh", "-c", "echo B >> " + log + "; : > " + go}).status, 0);
  EXPECT_EQ(K({"set", dir_, "0", "revision=8"}).status, 0) << "a verb that changes the host";
  firstRun.join();
  EXPECT_EQ(first.status, 0);
  // Had the first run held the lock, the second could not have written B until it ended, and the
  // log would read A, A, B.
  EXPECT_EQ(ReadText(log), "A\nB\nA\n") << "the second run ran while the first one waited";
  EXPECT_EQ(Show()["adapters"][0]["revision"], 8);
  // A run's command may call the verbs on its own folder.
  Result nested = K({"run", dir_, "--", Kivsim(), "set", dir_, "0", "revision=9"});
  EXPECT_EQ(nested.status, 0) << nested.err;
  EXPECT_EQ(Show()["adapters"][0]["revision"], 9);
}

TEST_F(Cli, KilledRunReleasesTheLockAndTheCommand) {
  Init();
  // Forks directly because Spawn waits for the program to end, and this test needs the process
  // number of a run in progress in order to kill it.
  pid_t pid = ::fork();
  if (pid == 0) {
    std::string k = Kivsim();
    std::string script = "sleep 30 & echo $! > " + work_ + "/pid; wait";
    ::execl(k.c_str(), k.c_str(), "run", dir_.c_str(), "--", "sh", "-c", script.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(126);
  }
  // The shell creates the file before echo has written to it, so the loop waits for contents and
  // not just for the file.
  for (int i = 0; i < 500 && ReadText(work_ + "/pid").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  // A lock left by the killed run would hold up this one; the 5-second limit turns such a wait
  // into a failure.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(K({"run", dir_, "--", "true"}).status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  pid_t command = std::stoi(ReadText(work_ + "/pid"));
  // The background process ends some time after its run is killed, so the test polls for up to 10
  // seconds before it checks.
  for (int i = 0; i < 500 && ::kill(command, 0) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(::kill(command, 0), 0);
}

// The watchdog's sweep reads the stat file of every process of the machine while any of them may
// be reaped: an entry it cannot read is skipped, never an error that ends the run.
TEST(RunSweep, ChildrenComeFromTheStatFilesThatCanBeRead) {
  std::string tmpl = (fs::temp_directory_path() / "kivsim-proc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  // A stat file reads: number, name in parentheses, state, parent number. Entry 102 has
  // parentheses and blanks in its name, so the parent can be found only by counting from the last
  // ")". Entry 103 has another parent, and the last two have text naming parent 42 under folder
  // names that are not numbers.
  const struct {
    const char* entry;
    const char* stat;  // nullptr: no stat file; "/": stat is a folder (reading it fails)
  } entries[] = {
      {"101", "101 (sh) S 42 101 101 0 -1"},
      {"102", "102 (odd) name) (x) R 42 1 1"},
      {"103", "103 (sh) S 43 1 1"},
      {"104", nullptr},
      {"105", "/"},
      {"106", "106 (cut short"},
      {"107", ""},
      {"self", "108 (sh) S 42 1 1"},
      {"10x", "109 (sh) S 42 1 1"},
  };
  for (const auto& e : entries) {
    fs::create_directories(tmpl + "/" + e.entry);
    if (!e.stat) continue;
    if (std::string(e.stat) == "/")
      fs::create_directories(tmpl + "/" + e.entry + "/stat");
    else
      std::ofstream(tmpl + "/" + e.entry + "/stat") << e.stat;
  }
  std::vector<pid_t> kids = kivsim::cli::ChildrenIn(tmpl, 42);
  // Compared as sets, because a folder is listed in no fixed order.
  EXPECT_EQ(std::set<pid_t>(kids.begin(), kids.end()), (std::set<pid_t>{101, 102}));
  EXPECT_TRUE(kivsim::cli::ChildrenIn(tmpl + "/none", 42).empty());
  fs::remove_all(tmpl);
  // And the real /proc: a child of this process is found.
  pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  // Taken while the child is alive and paused; the check itself comes after the child is killed
  // and reaped, so that a failure leaves no process behind.
  kids = kivsim::cli::ChildrenIn("/proc", ::getpid());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_NE(std::find(kids.begin(), kids.end(), child), kids.end());
}

// ---- malformed and interrupted state ------------------------------------------------------------

TEST_F(Cli, MalformedStateNamesFileAndField) {
  Init();
  Json state = Json::parse(ReadText(dir_ + "/state.json"));
  // A string where a number belongs: the file is still valid JSON and only the type of one field
  // is wrong.
  state["adapters"][1]["device_id"] = "0x72";
  std::ofstream(dir_ + "/state.json") << state.dump();
  Result run = K({"run", dir_, "--", "true"});
  // run reports its own failure as 125, which sets it apart from the usual statuses of a command;
  // show uses the ordinary 1.
  EXPECT_EQ(run.status, 125);
  EXPECT_NE(run.err.find(dir_ + "/state.json: adapters[1].device_id"), std::string::npos)
      << run.err;
  Result show = K({"show", dir_});
  EXPECT_EQ(show.status, 1);
  EXPECT_NE(show.err.find("adapters[1].device_id"), std::string::npos) << show.err;
}

TEST_F(Cli, InterruptedSaveLeavesOldOrNewState) {
  Init();
  std::set<std::string> before = Files();
  // The environment variable makes the save stop at the named point, and status 99 shows that the
  // process really ended there and not through some other failure.
  Result r = K({"set", dir_, "0", "revision=7"}, "", {"KIVSIM_TEST_ABORT_SAVE=data"});
  EXPECT_EQ(r.status, 99);
  EXPECT_EQ(Show()["adapters"][0]["revision"], 3)
      << "killed before state.json moved: the old state";
  // Uses a different change from the first case, so that the two outcomes cannot be confused: the
  // revision must be the old one and the boot region the new, empty one.
  r = K({"region", dir_, "0", "boot", "--erase"}, "", {"KIVSIM_TEST_ABORT_SAVE=state"});
  EXPECT_EQ(r.status, 99);
  EXPECT_TRUE(Show()["adapters"][0]["regions"]["boot"].is_null()) << "killed after: the new state";
  // The next complete save sweeps what the interrupted ones left.
  ASSERT_EQ(K({"set", dir_, "0", "revision=3"}).status, 0);
  // Temporary files carry ".tmp-" in their names, so finding none shows that the complete save
  // cleaned up.
  for (const std::string& f : Files()) EXPECT_EQ(f.find(".tmp-"), std::string::npos) << f;
  EXPECT_LT(Files().size(), before.size()) << "the boot image of adapter 0 is gone";
}

TEST_F(Cli, DownloadKilledInTheMiddleLeavesTheOldRegion) {
  Init();
  std::string client = RawClient();
  // The region is saved before the run, so that the comparison at the end covers every byte and
  // not just its presence.
  ASSERT_EQ(K({"region", dir_, "0", "boot", "--save", work_ + "/before"}).status, 0);
  // The raw client's boot-services download is its first request that changes the controller.
  Result r = K({"run", dir_, "--", client}, "", {"KIVSIM_TEST_ABORT_SAVE=data"});
  // run hands on the 99 of the client, which was stopped in the middle of its save.
  EXPECT_EQ(r.status, 99);
  ASSERT_EQ(K({"region", dir_, "0", "boot", "--save", work_ + "/after"}).status, 0);
  EXPECT_EQ(ReadBytes(work_ + "/after"), ReadBytes(work_ + "/before"));
}

}  // namespace
