#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Whole-process start-up cost: `ferrox -o -c 0` (banner, library start, discovery, the adapter list,
# selection of adapter 0) under kivsim against hosts of 1, 16 and 64 adapters. Prints, per host,
# the median wall time (hyperfine, or /usr/bin/time when hyperfine is missing) and the driver calls
# the run makes, counted from kivsim's trace.
#
# usage: bench/startup.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/ferrox and BUILD_DIR/sim/kivsim)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

. "$(dirname "$0")/lib.sh"
bench_setup "${1:-build}"
PRESETS="single fleet:16 fleet:64"

printf '%-10s %9s %8s %6s %6s %6s %s\n' host adapters median_ms calls opens ioctls closes
for preset in $PRESETS; do
  make_host "$preset"
  trace_calls "$dir" -o -c 0
  if command -v hyperfine >/dev/null 2>&1; then
    median=$(hyperfine_median_ms "$dir" -o -c 0)
  else
    median=$(time_median_ms 1 "$dir" -o -c 0)
  fi
  printf '%-10s %9s %8s %6s %6s %6s %s\n' "$preset" "$adapters" "$median" "$total" "$opens" "$ioctls" "$closes"
done
