// SPDX-License-Identifier: Apache-2.0
// Validation of a 32 MiB firmware image in process (word checksum, supported devices, the chain
// walks for NVDATA, initialization and boot loader, and the NVDATA rules against the adapter),
// next to a plain memory copy of the same buffer in the same run. Texts go to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "adapter.h"
#include "flashval.h"
#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "testkit.h"

namespace {

constexpr uint32_t kImageBytes = 32u << 20;
// A handle no adapter has: it reads as faulted, so the validation runs its NVDATA rules against
// the adapter and uploads nothing.
constexpr U32 kNoAdapter = 0x0100FFFF;

const std::vector<uint8_t>& Image() {
  static const std::vector<uint8_t> image = [] {
    testkit::FirmwareOptions o = testkit::DefaultFirmwareOptions(0x0072, 3);
    o.mainSize = kImageBytes / 2;
    const size_t chainEnd = testkit::BuildFirmware(o).size();
    // The main image grows to fill the 32 MiB; the chain follows it.
    o.mainSize = static_cast<uint32_t>(kImageBytes - (chainEnd - o.mainSize));
    return testkit::BuildFirmware(o);
  }();
  return image;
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

void BM_ValidateFirmware(benchmark::State& state) {
  Prepare();
  const std::vector<uint8_t>& image = Image();
  const BOOLEAN hostBoot = state.range(0) ? TRUE : FALSE;
  if (image.size() != kImageBytes) state.SkipWithError("the benchmark image is not 32 MiB");
  for (auto _ : state) {
    U16 status = 0;
    U32 logInfo = 0;
    const BOOLEAN ok = ValidateFirmware(image.data(), static_cast<U32>(image.size()), kNoAdapter,
                                        hostBoot, &status, &logInfo);
    if (!ok) state.SkipWithError("the benchmark image did not validate");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_ValidateFirmware)->Arg(1)->Arg(0)->ArgName("hostBoot")->Unit(benchmark::kMillisecond);

void BM_Checksum(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  for (auto _ : state)
    benchmark::DoNotOptimize(FirmwareChecksum(image.data(), static_cast<U32>(image.size())));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_Checksum)->Unit(benchmark::kMillisecond);

void BM_MemoryCopy(benchmark::State& state) {
  const std::vector<uint8_t>& image = Image();
  std::vector<uint8_t> copy(image.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.data(), image.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond);

}  // namespace
