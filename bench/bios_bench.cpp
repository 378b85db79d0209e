// SPDX-License-Identifier: Apache-2.0
// The boot-services region merge in process: a 1 MiB x86 file (ROM image and its four application
// images) over a 1 MiB region holding x86, EFI and FCode images with both application groups.
// Planning (chain and application searches in both), assembly into a fresh buffer, last-image
// flags and balancing bytes; the image-by-image check of the region given back whole; next to a
// plain copy of the same 2 MiB for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "biosimage.h"
#include "palmemio.h"
#include "testkit.h"

namespace {

constexpr uint32_t kMiB = 1u << 20;
constexpr uint32_t kAppsX86 = 0x1000 + 0x6000 + 0x1000 + 0x800;
constexpr uint32_t kAppsEfi = 0x1000 + 0x1000 + 0x4000 + 0x800;

const testkit::Bytes& File() {
  static const testkit::Bytes file = [] {
    testkit::BootRegionOptions o = testkit::DefaultBootFileOptions(testkit::kCodeX86, 0x0072);
    o.roms[0].size = kMiB - kAppsX86;
    o.roms[0].codeRevision = 0x0716;  // newer than the region's
    return testkit::BuildBootRegion(o);
  }();
  return file;
}

const testkit::Bytes& Region() {
  static const testkit::Bytes region = [] {
    testkit::BootRegionOptions o = testkit::DefaultBootRegionOptions(0x0072);
    o.roms[1].size =
        kMiB - (o.roms[0].size + o.roms[2].size + kAppsX86 + kAppsEfi);  // EFI fills the MiB
    return testkit::BuildBootRegion(o);
  }();
  return region;
}

void BM_RegionMerge(benchmark::State& state) {
  const testkit::Bytes& file = File();
  const testkit::Bytes& region = Region();
  if (file.size() != kMiB || region.size() != kMiB) {
    state.SkipWithError("fixture is not 1 MiB");
    return;
  }
  for (auto _ : state) {
    BIOS_REGION_PLAN plan;
    if (!PlanBiosRegion(file.data(), kMiB, region.data(), kMiB, TRUE, &plan) || plan.skipped) {
      state.SkipWithError("merge refused");
      return;
    }
    U8* out = static_cast<U8*>(MemAlloc(plan.totalSize));
    AssembleBiosRegion(&plan, out);
    benchmark::DoNotOptimize(out[plan.totalSize - 1]);
    MemFree(out);
    state.counters["region_bytes"] = plan.totalSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kMiB);
}
BENCHMARK(BM_RegionMerge)->Unit(benchmark::kMicrosecond);

// The image-by-image check of a whole region given back to "-b": the same 1 MiB region as a file.
void BM_ChainCheck(benchmark::State& state) {
  const testkit::Bytes& region = Region();
  for (auto _ : state) {
    BIOS_CHAIN_RESULT result;
    if (!CheckBiosChain(region.data(), static_cast<U32>(region.size()), &result)) {
      state.SkipWithError("region refused");
      return;
    }
    benchmark::DoNotOptimize(result.imagesEnd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(region.size()));
}
BENCHMARK(BM_ChainCheck)->Unit(benchmark::kMicrosecond);

void BM_CopyTwoMiB(benchmark::State& state) {
  const testkit::Bytes& file = File();
  const testkit::Bytes& region = Region();
  for (auto _ : state) {
    U8* out = static_cast<U8*>(MemAlloc(2 * kMiB));
    std::memcpy(out, file.data(), kMiB);
    std::memcpy(out + kMiB, region.data(), kMiB);
    benchmark::DoNotOptimize(out[2 * kMiB - 1]);
    MemFree(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kMiB);
}
BENCHMARK(BM_CopyTwoMiB)->Unit(benchmark::kMicrosecond);

}  // namespace
