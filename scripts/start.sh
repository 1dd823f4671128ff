#!/usr/bin/env bash
# Builds Glintkey and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build_dir=${GLINTKEY_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" -j "$(nproc)"

if [[ ! -x "$build_dir/app/glintkey" ]]; then
  echo "Glintkey has no program to start yet: only the core library and its tests are built."
  exit 0
fi
exec "$build_dir/app/glintkey" "$@"
