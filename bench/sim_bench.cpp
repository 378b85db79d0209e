// SPDX-License-Identifier: Apache-2.0
// One 64 KiB firmware-upload request through the interposed ioctl into the kivsim model and back
// (the piece size every region upload uses), with and without the open/close that the driver
// transport wraps around each request.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "kivsim_testing.h"

namespace {

constexpr uint32_t kPiece = 0x10000;

void Put32(uint8_t* p, uint32_t v) {
  std::memcpy(p, &v, 4);
}
void Put64(uint8_t* p, const void* a) {
  uint64_t v = reinterpret_cast<uintptr_t>(a);
  std::memcpy(p, &v, 8);
}

// A 64-bit controller command record for a ZPI2 firmware upload of one piece of type 0x01.
struct Upload {
  std::vector<uint8_t> record = std::vector<uint8_t>(72 + 36, 0);
  std::vector<uint8_t> data = std::vector<uint8_t>(kPiece);
  uint8_t reply[24] = {};
  explicit Upload(uint32_t offset) {
    uint8_t* r = record.data();
    Put32(r + 8, 72);
    Put32(r + 12, 60);
    Put64(r + 16, reply);
    Put64(r + 24, data.data());
    Put32(r + 48, sizeof reply);
    Put32(r + 52, kPiece);
    Put32(r + 64, 9);
    uint8_t* m = r + 68;
    m[0] = 0x01;
    m[3] = 0x12;
    m[22] = 12;
    Put32(m + 28, offset);
    Put32(m + 32, kPiece);
  }
};

class Host {
 public:
  Host() : dir_(kivsim::testing::MakeHost("default")) { kivsim::testing::KeepTrace(false); }
  ~Host() { kivsim::testing::RemoveHost(dir_); }

 private:
  std::string dir_;
};

void BM_UploadPieceIoctl(benchmark::State& state) {
  Host host;
  Upload up(0x10000);
  int fd = open("/dev/kiv2ctl", O_RDWR);
  if (fd < 0) state.SkipWithError("no simulated adapter");
  for (auto _ : state) {
    if (ioctl(fd, 0xC0484C14UL, up.record.data()) != 0 || up.reply[14] != 0)
      state.SkipWithError("upload failed");
    benchmark::DoNotOptimize(up.data.data());
  }
  close(fd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece);
}
BENCHMARK(BM_UploadPieceIoctl);

void BM_UploadPieceOpenIoctlClose(benchmark::State& state) {
  Host host;
  Upload up(0x10000);
  for (auto _ : state) {
    int fd = open("/dev/kiv2ctl", O_RDWR);
    if (fd < 0 || ioctl(fd, 0xC0484C14UL, up.record.data()) != 0 || up.reply[14] != 0)
      state.SkipWithError("upload failed");
    close(fd);
    benchmark::DoNotOptimize(up.data.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece);
}
BENCHMARK(BM_UploadPieceOpenIoctlClose);

}  // namespace
