#!/usr/bin/env bash
# Installs what is needed, then builds and runs every test: the plain
# build, the AddressSanitizer+UndefinedBehaviorSanitizer build, and the
# ThreadSanitizer build of the tests labelled "tsan".
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh

jobs="${KA_JOBS:-$(nproc)}"
builds=(${KA_BUILDS:-plain asan tsan})

run_build() {
  local name="$1" sanitize="$2" label="${3:-}"
  local dir="build/$name"
  echo "=== $name build ==="
  cmake -S . -B "$dir" -G Ninja -DKA_WERROR=ON -DKA_SANITIZE="$sanitize" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" -j "$jobs"
  local args=(--test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error)
  if [ -n "$label" ]; then args+=(-L "$label"); fi
  ctest "${args[@]}"
}

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"

for b in "${builds[@]}"; do
  case "$b" in
    plain) run_build plain "" ;;
    asan) run_build asan address ;;
    tsan) run_build tsan thread tsan ;;
    *) echo "unknown build $b" >&2; exit 2 ;;
  esac
done
echo "all tests passed"
