#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Whole-process figure of `ferrox -ver` on a host without adapters: median wall time over N runs
# (default 20) measured with hyperfine, and peak resident memory of each run from /usr/bin/time -v.
# Usage: bench/ver.sh [FERROX_BINARY] [RUNS]   (default binary: build/ferrox of the repository)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(realpath "${1:-$top/build/ferrox}")
runs=${2:-20}
[ -x "$bin" ] || { echo "ver.sh: no ferrox binary at $bin (run ./dev build first)" >&2; exit 2; }
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "ver.sh: $tool is missing (./dev bench ver installs hyperfine and time)" >&2; exit 2; }
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
hyperfine --style none --shell=none --warmup 3 --runs "$runs" --export-json wall.json "$bin -ver" >/dev/null
for i in $(seq 1 "$runs"); do
  /usr/bin/time -v -o "rss$i" "$bin" -ver >/dev/null
done
python3 - "$runs" <<'PY'
import json, re, statistics, sys
runs = int(sys.argv[1])
times = [t * 1000.0 for t in json.load(open("wall.json"))["results"][0]["times"]]
rss = [int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(f"rss{i}").read()).group(1))
       for i in range(1, runs + 1)]
print(f"ferrox -ver, {runs} runs: wall median {statistics.median(times):.3f} ms "
      f"(min {min(times):.3f}, max {max(times):.3f}); peak RSS median {statistics.median(rss) / 1024:.2f} MiB "
      f"(max {max(rss) / 1024:.2f} MiB)")
PY
