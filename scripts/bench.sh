#!/usr/bin/env bash
# Runs the store's benchmarks against the peers a user would choose
# instead (LMDB, SQLite, LevelDB, installed here from Debian), all in one
# run on the same disk, five repetitions of each case, and prints each
# peer's median time as a ratio to the store's (above 1: the store is
# faster). Arguments go to the benchmark program (e.g. a filter, or
# --benchmark_repetitions=9); the whole run takes a few minutes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh liblmdb-dev libsqlite3-dev libleveldb-dev

dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKA_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "${KA_JOBS:-$(nproc)}" --target tessel_peer_bench
data="$(mktemp -d "$here/$dir/data.XXXXXX")"
trap 'rm -rf "$data"' EXIT
(cd "$data" && "$here/$dir/bench/tessel/tessel_peer_bench" \
  --benchmark_format=json --benchmark_out="$data/result.json" --benchmark_out_format=json \
  --benchmark_repetitions=5 --benchmark_min_time=0.2 "$@" >/dev/null)
python3 bench/tessel/ratios.py "$data/result.json"
