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
for option in -listall -listfull; do
  trace_calls "$dir" -json "$option"
  median=$(hyperfine_median_ms "$dir" -json "$option")
  printf '%-10s %9s %9s %7s\n' "$option" "$adapters" "$median" "$ioctls"
  eval "median_${option#-}=$median ioctls_${option#-}=$ioctls"
done
python3 -c "import sys; a, b, c, d = map(float, sys.argv[1:]); print('ratio full/all: wall %.2f, ioctls %.2f' % (b / a, d / c))" \
  "$median_listall" "$median_listfull" "$ioctls_listall" "$ioctls_listfull"
