#!/usr/bin/env bash
# The store's crash test at full length (not part of the test run): every
# store configuration gets N trials (default 1,000) in which its writer is
# killed with SIGKILL, at random moments or at a chosen step inside a full
# rewrite, then a new process loads the store cold. Prints the figures of
# each configuration.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh

dir=build/plain
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" -j "${KA_JOBS:-$(nproc)}" --target tessel_crash_test tessel_peer
KA_TESSEL_CRASH_TRIALS="${1:-1000}" "$dir/tests/tessel/tessel_crash_test" --gtest_brief=1
