#!/usr/bin/env bash
# Builds Glintkey and starts it: on your desktop when DISPLAY or
# WAYLAND_DISPLAY is set, otherwise as the headless demo (scripts/demo.sh),
# which runs one whole session on a private desktop and saves screenshots.
# Installs only what the program and its demo need; the tests are not built
# here (scripts/test.sh builds and runs them).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --program
build_dir=${GLINTKEY_BUILD_DIR:-build}
# A fresh build folder leaves the tests and benchmarks out, whose frameworks
# are not installed here; a folder the test command configured keeps them.
options=()
[[ -f $build_dir/CMakeCache.txt ]] || options=(-DGLINTKEY_BUILD_TESTS=OFF -DGLINTKEY_BUILD_BENCHMARKS=OFF)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$build_dir" --target glintkey -j "$(nproc)"

program=$build_dir/glintkey
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec "$program" "$@"
fi
echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the headless demo instead."
GLINTKEY_PROGRAM=$program exec scripts/demo.sh
