#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Whole-process cost of `ferrox -listall` under kivsim: hosts of 1, 4 and 16 adapters (fleet:16 is
# the reported figure). Per host: the median wall time of RUNS runs (/usr/bin/time, 10 ms steps)
# and the driver calls of one traced run (total, opens, ioctls, closes), with the ioctls each adapter
# added since the previous host costs: constant when the cost grows linearly with the adapters.
#
# usage: bench/listall.sh [BUILD_DIR]      (default: build; needs BUILD_DIR/ferrox and BUILD_DIR/sim/kivsim)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

. "$(dirname "$0")/lib.sh"
bench_setup "${1:-build}"
PRESETS="single fleet:4 fleet:16"

printf '%-10s %9s %9s %6s %6s %6s %6s %s\n' host adapters median_ms calls opens ioctls closes ioctls_per_added_adapter
prev_adapters=0 prev_ioctls=0
for preset in $PRESETS; do
  make_host "$preset"
  trace_calls "$dir" -listall
  median=$(time_median_ms 0 "$dir" -listall)
  per=$(python3 -c "print('-' if $prev_adapters == 0 else '%.1f' % (($ioctls - $prev_ioctls) / ($adapters - $prev_adapters)))")
  prev_adapters=$adapters prev_ioctls=$ioctls
  printf '%-10s %9s %9s %6s %6s %6s %6s %s\n' "$preset" "$adapters" "$median" "$total" "$opens" "$ioctls" "$closes" "$per"
done
