// SPDX-License-Identifier: Apache-2.0
// The in-process host: a test's own open/ioctl/close calls on /dev/kiv2ctl reach the simulated
// adapters of a state folder, the trace records them, "no driver" fails the open, and flock on a
// control device locks per simulated host.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kivsim_testing.h"
#include "sim_records.h"

extern "C" int __open_2(const char*, int);
extern "C" int __open64_2(const char*, int);
extern "C" int __openat_2(int, const char*, int);
extern "C" int __openat64_2(int, const char*, int);

namespace {

using namespace simtest;

// Every entry point a program may reach open through, fortified forms included.
using Opener = int (*)(const char*);
const std::pair<const char*, Opener> kOpeners[] = {
    {"open", [](const char* p) { return open(p, O_RDWR); }},
    {"open64", [](const char* p) { return open64(p, O_RDWR); }},
    {"openat", [](const char* p) { return openat(AT_FDCWD, p, O_RDWR); }},
    {"openat64", [](const char* p) { return openat64(AT_FDCWD, p, O_RDWR); }},
    {"__open_2", [](const char* p) { return __open_2(p, O_RDWR); }},
    {"__open64_2", [](const char* p) { return __open64_2(p, O_RDWR); }},
    {"__openat_2", [](const char* p) { return __openat_2(AT_FDCWD, p, O_RDWR); }},
    {"__openat64_2", [](const char* p) { return __openat64_2(AT_FDCWD, p, O_RDWR); }},
};

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kivsim::testing::MakeHost("default");
    ASSERT_FALSE(dir_.empty());
    kivsim::testing::ClearTrace();
  }
  void TearDown() override { kivsim::testing::RemoveHost(dir_); }
  int Exchange(Command& c) {
    int fd = open("/dev/kiv2ctl", O_RDWR);
    EXPECT_GE(fd, 0);
    int rc = ioctl(fd, kCommand, c.record.data());
    close(fd);
    return rc;
  }
  std::string dir_;
};

// Two descriptions of one host's control device exclude each other (even in one process, as two
// processes' would); closing the holder frees the lock; another host's device is never held.
TEST_F(InProcess, FlockLocksTheSimulatedHostsDevice) {
  int holder = open("/dev/kiv2ctl", O_RDWR), second = open("/dev/kiv2ctl", O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_GE(second, 0);
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  errno = 0;
  EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  const std::string other = kivsim::testing::MakeHost("single");
  ASSERT_FALSE(other.empty());
  int elsewhere = open("/dev/kiv2ctl", O_RDWR);
  ASSERT_GE(elsewhere, 0);
  EXPECT_EQ(flock(elsewhere, LOCK_EX | LOCK_NB), 0) << "another host's device is free";
  close(elsewhere);
  kivsim::testing::RemoveHost(other);
  kivsim::testing::UseStateFolder(dir_);
  close(holder);
  EXPECT_EQ(flock(second, LOCK_EX | LOCK_NB), 0) << "closing the holder frees the lock";
  close(second);
  std::vector<std::string> flocks;
  for (const std::string& line : kivsim::testing::Trace())
    if (line.find("\"call\":\"flock\"") != std::string::npos) flocks.push_back(line);
  ASSERT_EQ(flocks.size(), 4u);
  EXPECT_NE(flocks[1].find("\"result\":-1,\"errno\":11"), std::string::npos) << flocks[1];
}

TEST_F(InProcess, AdapterInformationComesFromTheFolder) {
  int fd = open("/dev/kiv2ctl", O_RDWR);
  ASSERT_GE(fd, 0);
  Bytes info = IocInfoRecord(1);
  ASSERT_EQ(ioctl(fd, kIocInfo, info.data()), 0);
  EXPECT_EQ(Get32(info, 20), 0x0087u);
  EXPECT_EQ(Get32(info, 84), 0x00000300u);
  Bytes absent = IocInfoRecord(2);
  EXPECT_LT(ioctl(fd, kIocInfo, absent.data()), 0);
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(kivsim::testing::Trace().size(), 4u);  // open, two ioctls, close
}

TEST_F(InProcess, PageReadAndFirmwareRoundTrip) {
  Bytes man0(76, 0);
  Command read(0, ConfigMsg(0x06, 0x09, 0, 0, 0, 19), 24, man0.data(), 76);
  ASSERT_EQ(Exchange(read), 0);
  EXPECT_EQ(read.Status(), 0);
  EXPECT_EQ(man0[1], 19);  // 76 bytes in words

  Bytes image(0x20000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
  Command down(0, TransferMsg(0x09, 0x01, 0, static_cast<uint32_t>(image.size()), true), 20,
               nullptr, 0, image.data(), static_cast<uint32_t>(image.size()));
  ASSERT_EQ(Exchange(down), 0);
  EXPECT_EQ(down.Status(), 0);

  Bytes back(0x10000);
  Command up(0, TransferMsg(0x12, 0x05, 0x10000, 0x10000), 24, back.data(), 0x10000);
  ASSERT_EQ(Exchange(up), 0);
  EXPECT_EQ(up.Status(), 0);
  EXPECT_EQ(Get32(up.reply, 20), image.size());
  EXPECT_TRUE(std::equal(back.begin(), back.end(), image.begin() + 0x10000));

  // The download was saved: a fresh load of the folder sees it.
  ASSERT_EQ(kivsim::testing::ReloadState(), "");
  Command query(0, TransferMsg(0x12, 0x01, 0, 0), 24);
  ASSERT_EQ(Exchange(query), 0);
  EXPECT_EQ(Get32(query.reply, 20), image.size());
}

// A page write is traced with the bytes the caller sent; the controller keeps its own attribute
// bits, so only the trace shows that the caller cleared them. Reads and firmware transfers carry
// no data_out field.
TEST_F(InProcess, PageWriteTracesTheBytesSent) {
  Bytes eth1(156, 0);
  Command read(0, ConfigMsg(0x01, 0x0F, 1, 0x19, 0, 0, 39), 24, eth1.data(), 156);
  ASSERT_EQ(Exchange(read), 0);
  ASSERT_EQ(read.Status(), 0);
  ASSERT_EQ(eth1[3], 0x3F);  // extended page, persistent and changeable
  eth1[3] = 0x0F;
  eth1[124] = 'Z';  // first character of the host name
  Command write(0, ConfigMsg(0x04, 0x0F, 1, 0x19, 0, 0, 39), 24, nullptr, 0, eth1.data(), 156);
  ASSERT_EQ(Exchange(write), 0);
  ASSERT_EQ(write.Status(), 0);
  Bytes nvram(156, 0);
  Command back(0, ConfigMsg(0x06, 0x0F, 1, 0x19, 0, 0, 39), 24, nvram.data(), 156);
  ASSERT_EQ(Exchange(back), 0);
  EXPECT_EQ(nvram[3], 0x3F);
  EXPECT_EQ(nvram[124], 'Z');

  std::vector<nlohmann::json> commands;
  for (const std::string& line : kivsim::testing::Trace()) {
    nlohmann::json entry = nlohmann::json::parse(line);
    if (entry.contains("function")) commands.push_back(entry);
  }
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_FALSE(commands[0].contains("data_out"));
  EXPECT_EQ(commands[1]["data_out_length"], 156);
  std::string sent;
  for (uint8_t b : eth1) {
    static const char kDigits[] = "0123456789abcdef";
    sent += kDigits[b >> 4];
    sent += kDigits[b & 0xF];
  }
  EXPECT_EQ(commands[1]["data_out"], sent);
  EXPECT_FALSE(commands[2].contains("data_out"));

  kivsim::testing::ClearTrace();
  Bytes image(64, 0x5A);
  Command down(0, TransferMsg(0x09, 0x01, 0, 64, true), 20, nullptr, 0, image.data(), 64);
  ASSERT_EQ(Exchange(down), 0);
  const std::vector<std::string> lines = kivsim::testing::Trace();
  ASSERT_FALSE(lines.empty());
  EXPECT_FALSE(
      nlohmann::json::parse(lines[lines.size() - 2]).contains("data_out"));  // before the close
}

TEST_F(InProcess, EveryOpenFormReachesTheHostAndNothingElseDoes) {
  std::string plain = dir_ + "/plain";
  std::ofstream(plain) << "abc";
  for (const auto& [name, opener] : kOpeners) {
    kivsim::testing::ClearTrace();
    int fd = opener("/dev/kiv2ctl");
    ASSERT_GE(fd, 0) << name;
    Bytes info = IocInfoRecord(0);
    EXPECT_EQ(ioctl(fd, kIocInfo, info.data()), 0) << name;
    EXPECT_EQ(close(fd), 0) << name;
    EXPECT_EQ(kivsim::testing::Trace().size(), 3u) << name;
    // An ordinary file goes to the C library: it opens, reads, refuses the driver's request, and
    // none of it is traced.
    kivsim::testing::ClearTrace();
    int other = opener(plain.c_str());
    ASSERT_GE(other, 0) << name;
    char buf[4] = {};
    EXPECT_EQ(read(other, buf, 3), 3) << name;
    EXPECT_STREQ(buf, "abc") << name;
    errno = 0;
    EXPECT_EQ(ioctl(other, kIocInfo, info.data()), -1) << name;
    EXPECT_EQ(errno, ENOTTY) << name;
    EXPECT_EQ(close(other), 0) << name;
    EXPECT_TRUE(kivsim::testing::Trace().empty()) << name;
  }
}

TEST_F(InProcess, VerbChangesReachAnOpenDescriptor) {
  int fd = open("/dev/kiv2ctl", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(kivsim::testing::Kivsim({"fault", dir_, "0", "status=0x03:0x0004"}), 0);
  Command facts(0, Facts(), 64);
  ASSERT_EQ(ioctl(fd, kCommand, facts.record.data()), 0);
  EXPECT_EQ(facts.Status(), 0x0004);
  // A change this process saves keeps the verb's change.
  Bytes page(32, 0);
  Command write(0, ConfigMsg(0x02, 0x02, 3), 24, nullptr, 0, page.data(), 32);
  Command read(0, ConfigMsg(0x01, 0x02, 3), 24, page.data(), 32);
  ASSERT_EQ(ioctl(fd, kCommand, read.record.data()), 0);
  ASSERT_EQ(ioctl(fd, kCommand, write.record.data()), 0);
  EXPECT_EQ(write.Status(), 0);
  close(fd);
  std::string out;
  ASSERT_EQ(kivsim::testing::Kivsim({"show", dir_}, &out), 0);
  EXPECT_NE(out.find("  fault status=0x03:0x0004\n"), std::string::npos) << out;
}

TEST_F(InProcess, NoDriverFailsTheOpenWithEnoent) {
  kivsim::testing::UseNoDriver();
  errno = 0;
  EXPECT_EQ(open("/dev/kiv2ctl", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
  // Devices without an adapter are missing too.
  kivsim::testing::UseStateFolder(dir_);
  errno = 0;
  EXPECT_EQ(open("/dev/kiv3ctl", O_RDWR), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(InProcess, MalformedFolderFailsTheOpenAndNamesTheField) {
  std::string state = dir_ + "/state.json";
  std::string text;
  {
    std::ifstream in(state);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string field = "\"revision\": 3";
  auto at = text.find(field);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, field.size(), "\"revision\": -3");
  std::ofstream(state) << text;
  std::string error = kivsim::testing::ReloadState();
  EXPECT_NE(error.find(state + ": adapters[0].revision"), std::string::npos) << error;
  errno = 0;
  EXPECT_EQ(open("/dev/kiv2ctl", O_RDWR), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(kivsim::testing::LastError(), error);
  // Mending the folder through a verb brings the adapters back at the next open.
  ASSERT_EQ(kivsim::testing::Kivsim({"init", dir_, "--preset", "single"}), 0);
  int fd = open("/dev/kiv2ctl", O_RDWR);
  EXPECT_GE(fd, 0);
  close(fd);
}

}  // namespace
