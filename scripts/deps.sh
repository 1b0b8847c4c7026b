#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (run as root, or with sudo).
# Prints one line naming what it installs; apt's own output goes to
# build/logs/deps.log and is shown only when the install fails.
set -euo pipefail
cd "$(dirname "$0")/.."
# clang and its run-time libraries build the fuzz targets (libFuzzer); python3 writes their seeds.
# lld lays out the programs' start-up code together; ccache lets a second test run reuse the first one's compiles.
pkgs=(cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev faketime
      clang libclang-rt-dev python3 lld ccache)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  mkdir -p build/logs
  log=$PWD/build/logs/deps.log
  echo "deps.sh: installing ${missing[*]}"
  if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
      >"$log" 2>&1 </dev/null; then
    cat "$log"
    echo "deps.sh: installing ${missing[*]} failed (log: build/logs/deps.log)"
    exit 1
  fi
fi
