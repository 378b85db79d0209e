// SPDX-License-Identifier: Apache-2.0
// Library figures against kivsim in process: a 2 MiB flash upload in 64 KiB pieces (throughput,
// driver calls and heap buffers per upload) and discovery of a 64-adapter host (time and calls).
// Driver calls are counted from kivsim's trace; heap buffers from the library's allocation count.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "KivLib2Int.h"
#include "kivlib2_testing.h"
#include "kivsim_testing.h"

namespace {

const U32 kToolFlags = 0x8200000F;
const U32 kRegionSize = 2u << 20;
const U32 kPiece = 0x10000;

struct CallCount {
  double opens = 0, ioctls = 0, closes = 0;
};

CallCount CountTrace() {
  CallCount c;
  for (const std::string& line : kivsim::testing::Trace()) {
    if (line.find("\"call\":\"open\"") != std::string::npos) c.opens++;
    if (line.find("\"call\":\"ioctl\"") != std::string::npos) c.ioctls++;
    if (line.find("\"call\":\"close\"") != std::string::npos) c.closes++;
  }
  return c;
}

// Size query, then the region in pieces at increasing offsets; the size uploaded, 0 on a failure
// of the transport or of the controller.
U32 UploadRegion(KIVLIB2_HANDLE handle, U8 imageType, std::vector<U8>& image) {
  ZPI2_FW_UPLOAD_REPLY reply = {};
  U32 replyLength = sizeof(reply);
  KIVLIB2_IOC_STATUS status = {};
  if (KivLib2FirmwareUpload(&handle, nullptr, 0, 0, imageType, &reply, &replyLength, &status) !=
          0 ||
      status.Flags) {
    return 0;
  }
  U32 size = reply.ActualImageSize;
  if (size > image.size()) return 0;
  for (U32 offset = 0; offset < size;) {
    U32 piece = (size - offset < kPiece) ? size - offset : kPiece;
    replyLength = sizeof(reply);
    if (KivLib2FirmwareUpload(&handle, image.data() + offset, piece, offset, imageType, &reply,
                              &replyLength, &status) != 0 ||
        status.Flags != 0) {
      return 0;
    }
    offset += piece;
  }
  return size;
}

// Arg 0: the complete flash (image type 0x0A) reported as 2 MiB, so that one upload is exactly
// 32 pieces; kivsim composes the whole flash image for each of its requests. Arg 1: the firmware
// region (type 0x01) as the preset holds it (1016272 bytes, 16 pieces), which kivsim serves from
// memory as it is.
void BM_Upload(benchmark::State& state) {
  const bool complete = state.range(0) == 0;
  const U8 imageType = complete ? ZPI2_FW_UPLOAD_ITYPE_COMPLETE : ZPI2_FW_UPLOAD_ITYPE_FW_FLASH;
  std::string dir = kivsim::testing::MakeHost("single");
  if (complete) {
    kivsim::testing::Kivsim(
        {"fault", dir, "0", "upload-size=complete:" + std::to_string(kRegionSize)});
    kivsim::testing::ReloadState();
  }
  KivLib2Init();
  U32 count = 0;
  KivLib2GetAdapterCount(&count, kToolFlags);
  std::vector<U8> image(kRegionSize);
  const KIVLIB2_HANDLE handle = 0x01000001;

  // One counted upload outside the timed loop.
  kivsim::testing::ClearTrace();
  U32 allocationsBefore = KivLib2AllocationCount();
  U32 size = UploadRegion(handle, imageType, image);
  U32 allocations = KivLib2AllocationCount() - allocationsBefore;
  CallCount calls = CountTrace();
  if (size == 0) state.SkipWithError("upload failed");

  kivsim::testing::KeepTrace(false);  // the timed uploads leave no trace behind
  for (auto _ : state) {
    if (UploadRegion(handle, imageType, image) != size) {
      state.SkipWithError("upload failed");
      break;
    }
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["bytes"] = size;
  state.counters["requests"] = calls.ioctls;  // size query + pieces
  state.counters["opens"] = calls.opens;
  state.counters["closes"] = calls.closes;
  state.counters["heap_buffers"] = allocations;
  kivsim::testing::KeepTrace(true);
  KivLib2ResetState();
  kivsim::testing::RemoveHost(dir);
}
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DiscoveryFleet64(benchmark::State& state) {
  std::string dir = kivsim::testing::MakeHost("fleet:64");
  // One counted discovery outside the timed loop.
  KivLib2Init();
  kivsim::testing::ClearTrace();
  U32 count = 0;
  if (KivLib2GetAdapterCount(&count, kToolFlags) != 0) state.SkipWithError("discovery failed");
  CallCount calls = CountTrace();

  kivsim::testing::KeepTrace(false);
  for (auto _ : state) {
    state.PauseTiming();
    KivLib2Init();  // a fresh list, so that discovery runs again
    state.ResumeTiming();
    if (KivLib2GetAdapterCount(&count, kToolFlags) != 0) {
      state.SkipWithError("discovery failed");
      break;
    }
  }
  state.counters["adapters"] = count;
  state.counters["opens"] = calls.opens;
  state.counters["ioctls"] = calls.ioctls;
  state.counters["closes"] = calls.closes;
  kivsim::testing::KeepTrace(true);
  KivLib2ResetState();
  kivsim::testing::RemoveHost(dir);
}
BENCHMARK(BM_DiscoveryFleet64)->Unit(benchmark::kMillisecond);

}  // namespace
