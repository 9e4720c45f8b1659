#!/usr/bin/env bash
# The main job: installs what is needed, builds the library, the example
# hosts and the local configuration service, starts the service on the
# development addresses with a copy of a sample configuration file, runs
# the configuration client's example host against it, then publishes a
# small resource package through the service and runs the resource
# client's example host, which loads it. Stops the service and prints what
# the hosts received.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

scripts/install-deps.sh
build=build/demo
cmake -S . -B "$build" -G Ninja -DKA_BUILD_TESTS=OFF -DKA_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "${KA_JOBS:-$(nproc)}" --target konfa_host assetra_host konfa_config_service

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

# The service reads its file again for every request: the resource's
# record goes into this copy later.
cp examples/demo_service.json "$work/service.json"
mkdir "$work/packages"
# The development base addresses: production, test, pre-release.
"$build/tools/config_service/konfa_config_service" --config "$work/service.json" \
  --files "$work/packages" --port 28443 --port 28444 --port 28445 --bind-retry-ms 10000 \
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
"$build/examples/konfa_host" "$work/store" --interval 2 >"$work/konfa_host.out" || status=$?

# A small package with fixed entry times (so its digest is the same on
# every run), served by the service's file endpoint, and its record as an
# item of type 4 keyed by the resource id.
python3 - "$work/service.json" "$work/packages" <<'PY'
import hashlib, json, os, sys, zipfile

config_path, folder = sys.argv[1], sys.argv[2]
res_id, version, name = "demo-banner", 1, "demo-banner-1.zip"
entries = {
    "manifest.json": '{"title": "Spring banner", "image": "images/banner.svg"}\n',
    "images/banner.svg": '<svg xmlns="http://www.w3.org/2000/svg" width="320" height="80">'
                         '<rect width="320" height="80" fill="#4a8"/>'
                         '<text x="16" y="48" font-size="28">Spring</text></svg>\n',
    "text/welcome.txt": "Welcome to the spring campaign.\n",
}
package = os.path.join(folder, name)
with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as archive:
    for entry, text in entries.items():
        archive.writestr(zipfile.ZipInfo(entry, date_time=(2024, 3, 1, 12, 0, 0)), text)
with open(package, "rb") as f:
    md5 = hashlib.md5(f.read()).hexdigest()
record = {
    "id": res_id,
    "version": version,
    "md5": md5,
    "innerMd5": {e: hashlib.md5(t.encode()).hexdigest() for e, t in entries.items()},
    "downloadUrl": "https://127.0.0.1:28443/files/" + name,
}
with open(config_path) as f:
    config = json.load(f)
config["items"].append({"key": res_id, "type": 4, "value": record})
with open(config_path + ".new", "w") as f:
    json.dump(config, f, indent=2)
os.replace(config_path + ".new", config_path)
print("published %s version %d: %s (%d bytes, md5 %s)"
      % (res_id, version, name, os.path.getsize(package), md5))
PY
"$build/examples/assetra_host" "$work/assetra" demo-banner >"$work/assetra_host.out" || status=$?

kill "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=""
count() { grep -c "$1" "$work/requests.jsonl" 2>/dev/null || true; }
echo "service stopped after $(count '"event":"request"') requests:" \
  "$(count '"path":"/v3/config/pull"') pulls, $(count '"file":"demo-banner-1.zip"') package downloads"
echo
echo "=== what the configuration client's example host received ==="
cat "$work/konfa_host.out"
echo
echo "=== what the resource client's example host received ==="
cat "$work/assetra_host.out"
exit "$status"
