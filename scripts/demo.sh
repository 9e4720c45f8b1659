#!/usr/bin/env bash
# The main job: installs what is needed, builds the library and runs the
# example host.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh
cmake -S . -B build/demo -G Ninja -DKA_BUILD_TESTS=OFF -DKA_BUILD_BENCH=OFF >/dev/null
cmake --build build/demo -j "$(nproc)" --target version_host
build/demo/examples/version_host
