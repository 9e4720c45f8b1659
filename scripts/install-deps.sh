#!/usr/bin/env bash
# Installs the Debian packages that building and testing need.
# Quiet and quick when everything is already there: only missing
# packages are fetched.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libssl-dev zlib1g-dev libjsoncpp-dev libminizip-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3 zip unzip curl nginx iproute2 util-linux
)
# Extra packages can be asked for by callers (the benchmark script does).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
