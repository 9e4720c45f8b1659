#!/usr/bin/env bash
# The main job: installs what is needed, builds the library, the example
# host and the local configuration service, starts the service on the
# development addresses with a sample configuration file, runs the example
# host against it, stops the service and prints what the host received.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh
build=build/demo
cmake -S . -B "$build" -G Ninja -DKA_BUILD_TESTS=OFF -DKA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KA_JOBS:-$(nproc)}" --target konfa_host konfa_config_service

work="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The development base addresses: production, test, pre-release.
"$build/tools/config_service/konfa_config_service" --config examples/demo_service.json \
  --port 28443 --port 28444 --port 28445 --bind-retry-ms 10000 \
  --record "$work/requests.jsonl" >"$work/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 1 300); do
  grep -qx READY "$work/service.out" 2>/dev/null && break
  kill -0 "$service_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qx READY "$work/service.out"; then
  echo "the local configuration service did not start:" >&2
  cat "$work/service.out" >&2
  exit 1
fi
echo "local configuration service ready on 127.0.0.1:28443-28445"

status=0
"$build/examples/konfa_host" "$work/store" --interval 2 >"$work/host.out" || status=$?

kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=""
requests=$(grep -c '"event":"request"' "$work/requests.jsonl" 2>/dev/null || true)
echo "service stopped after ${requests:-0} requests"
echo
echo "=== what the example host received ==="
cat "$work/host.out"
exit "$status"
