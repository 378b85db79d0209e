// SPDX-License-Identifier: Apache-2.0
// Cost of one routed text: PrintOutput formats it into the print buffer and SignalOutput shows it
// (to /dev/null here), without the log and with it (each shown text reopens and appends to the
// log).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "linuxpal.h"
#include "linuxpal_testing.h"
#include "manager.h"
#include "manager_testing.h"

namespace {

struct Sink {
  Sink() : devNull(fopen("/dev/null", "w")) {
    PalInitFiles();
    ResetManagerState();
    PalSetOutput(devNull);
  }
  ~Sink() {
    PalInitFiles();
    if (devNull != nullptr) fclose(devNull);
  }
  FILE* devNull;
};

void RouteOneText(benchmark::State& state) {
  U32 step = 0;
  for (auto _ : state) {
    PrintOutput("\t\tDownloading image %u of %u: %s\n", step++, 8u, "firmware.bin");
    SignalOutput(OUTPUT_SILENT, 0);
  }
}

void BM_RoutedTextLogOff(benchmark::State& state) {
  Sink sink;
  RouteOneText(state);
}

void BM_RoutedTextLogOn(benchmark::State& state) {
  Sink sink;
  char folder[] = "/tmp/ferrox-bench-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string log = std::string(folder) + "/bench.log";
  if (!EnableLogging(log.c_str())) {
    state.SkipWithError("log file could not be created");
    return;
  }
  RouteOneText(state);
  PalInitFiles();
  unlink(log.c_str());
  rmdir(folder);
}

// A text that the mode discards: formatting is all it costs.
void BM_DiscardedText(benchmark::State& state) {
  Sink sink;
  SetOutputFlags(OUTPUT_SILENT);
  U32 step = 0;
  for (auto _ : state) {
    PrintOutput("\t\tDownloading image %u of %u: %s\n", step++, 8u, "firmware.bin");
    SignalOutput(OUTPUT_NORMAL, 0);
  }
}

BENCHMARK(BM_RoutedTextLogOff);
BENCHMARK(BM_RoutedTextLogOn);
BENCHMARK(BM_DiscardedText);

}  // namespace
