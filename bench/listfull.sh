#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Whole-process cost of `ferrox -json -listfull` against `ferrox -json -listall` under kivsim on a
# host of 64 adapters: the median wall time of RUNS runs of each (hyperfine, 3 warm-up runs), the
# driver calls of one traced run of each, and the ratio full/all of both.
#
# usage: bench/listfull.sh [BUILD_DIR] [PRESET]   (defaults: build, fleet:64)
#        RUNS=N to change the number of timed runs (default 30)
set -eu

. "$(dirname "$0")/lib.sh"
bench_setup "${1:-build}"
make_host "${2:-fleet:64}"

printf '%-10s %9s %9s %7s\n' option adapters median_ms ioctls
# One option's row; sets `median` and `ioctls`.
measure() {
  trace_calls "$dir" -json "$1"
  median=$(hyperfine_median_ms "$dir" -json "$1")
  printf '%-10s %9s %9s %7s\n' "$1" "$adapters" "$median" "$ioctls"
}
measure -listall
median_listall=$median ioctls_listall=$ioctls
measure -listfull
python3 -c "import sys; a, b, c, d = map(float, sys.argv[1:]); print('ratio full/all: wall %.2f, ioctls %.2f' % (b / a, d / c))" \
  "$median_listall" "$median" "$ioctls_listall" "$ioctls"
