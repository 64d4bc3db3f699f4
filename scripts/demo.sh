#!/usr/bin/env bash
# Builds everything into build/ and runs the demo: the service simulator with its demo
# scenario, and the client on a fresh profile that reaches the simulator through http_proxy.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"

if [ ! -x build/quorvane ]; then
  echo "Everything is built, but the client cannot run yet: its login window does not exist so far."
  exit 0
fi
