#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whole-process cost of `kivsim run DIR -- true` on the default host and on a 64-adapter fleet
# (lock, state check, fork, exec under the preload library). Uses hyperfine when installed,
# else /usr/bin/time -v over a loop.   usage: bench/sim_run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-50}
kivsim="$build/sim/kivsim"
[ -x "$kivsim" ] || { echo "sim_run.sh: $kivsim not built" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for preset in default fleet:64; do
  dir="$work/${preset/:/-}"
  "$kivsim" init "$dir" --preset "$preset"
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 5 --runs "$runs" "$kivsim run $dir -- true"
  else
    echo "== kivsim run ($preset) -- true, $runs runs"
    /usr/bin/time -v bash -c "for i in \$(seq $runs); do '$kivsim' run '$dir' -- true; done" 2>&1 |
      grep -E 'Elapsed \(wall clock\)|Maximum resident'
    echo "(divide the elapsed time by $runs for one run)"
  fi
done
