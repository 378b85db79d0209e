// SPDX-License-Identifier: Apache-2.0
// The NVDATA compatibility check over crafted firmware files that hold nothing but NVDATA headers
// after the main header, none of which fits the adapter: every image must be looked at. Figures
// per header count, up to the 524284 bare headers a 32 MiB file can hold; texts go to /dev/null.
//   build/bench/nvdata_bench --benchmark_filter=Bare
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "adapter.h"
#include "flashval.h"
#include "linuxpal_testing.h"
#include "testkit.h"

namespace {

constexpr uint32_t kMainHeader = testkit::kFwHeaderSize;
constexpr uint32_t kExtHeader = testkit::kExtHeaderSize;
constexpr uint32_t kMostBareHeaders = ((32u << 20) - kMainHeader) / kExtHeader;  // 524284

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A main header whose chain is `count` NVDATA images of `stride` bytes each, back to back. With
// `records`, each image holds a sound directory header and product block for another device (so
// each is rejected for its device ID and reported); without, each is a bare 64-byte header whose
// directory would be the next header (rejected for its signature).
std::vector<uint8_t> Crafted(uint32_t count, bool records) {
  testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions(0x0072, 3);
  o.chain.clear();
  o.mainSize = kMainHeader;
  o.firstExtOffset = kMainHeader;
  o.balanceChecksum = false;
  std::vector<uint8_t> file = testkit::BuildFirmware(o);
  testkit::ExtImage nv;
  nv.type = testkit::kExtNvdata;
  nv.nvdata.pciDeviceId = 0x0064;  // a device of another family
  nv.nvdata.dataSize = 0;
  nv.nextOffset = 0;
  const std::vector<uint8_t> one = [&] {
    testkit::FirmwareOptions single = o;
    single.chain = {nv};
    std::vector<uint8_t> b = testkit::BuildFirmware(single);
    return std::vector<uint8_t>(b.begin() + kMainHeader, b.end());
  }();
  const uint32_t stride = records ? static_cast<uint32_t>(one.size()) : kExtHeader;
  file.resize(kMainHeader + static_cast<size_t>(count) * stride, 0);
  for (uint32_t k = 0; k < count; ++k) {
    const size_t at = kMainHeader + static_cast<size_t>(k) * stride;
    std::memcpy(file.data() + at, one.data(), stride);
    Put32(file, at + 8, stride);  // ImageSize
    Put32(file, at + 12,
          k + 1 < count ? static_cast<uint32_t>(at + stride) : 0);  // NextImageHeaderOffset
  }
  return file;
}

const std::vector<uint8_t>& File(uint32_t count, bool records) {
  static std::map<std::pair<uint32_t, bool>, std::vector<uint8_t>> files;
  auto it = files.find({count, records});
  if (it == files.end())
    it = files.emplace(std::pair{count, records}, Crafted(count, records)).first;
  return it->second;
}

void Prepare() {
  static ADAPTER_ENTRY adapter;
  static bool done = false;
  if (done) return;
  done = true;
  PalSetOutput(std::fopen("/dev/null", "w"));
  adapter.deviceID = 0x0072;
  adapter.revID = 3;
  adapter.ssvID = 0x1000;
  adapter.ssID = 0x3020;
  adapterSelected = &adapter;
}

void Check(benchmark::State& state, bool records) {
  Prepare();
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t>& file = File(count, records);
  for (auto _ : state) {
    const BOOLEAN ok =
        CheckNVDATACompatibility(file.data(), static_cast<U32>(file.size()), nullptr, 0);
    if (ok) state.SkipWithError("a crafted image fitted the adapter");
    benchmark::DoNotOptimize(ok);
  }
  state.counters["headers"] = count;
  state.counters["file_MiB"] = static_cast<double>(file.size()) / (1 << 20);
  state.SetComplexityN(count);
}

void BM_NvdataCheckBare(benchmark::State& state) {
  Check(state, false);
}
BENCHMARK(BM_NvdataCheckBare)
    ->RangeMultiplier(4)
    ->Range(1024, 262144)
    ->Arg(kMostBareHeaders)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_NvdataCheckReported(benchmark::State& state) {
  Check(state, true);
}
BENCHMARK(BM_NvdataCheckReported)
    ->RangeMultiplier(4)
    ->Range(1024, 65536)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
