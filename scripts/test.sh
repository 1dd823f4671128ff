#!/usr/bin/env bash
# Builds Glintkey from scratch and runs every test. Exits non-zero when
# anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${GLINTKEY_BUILD_DIR:-build}
jobs=$(nproc)
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "$jobs"

# Tests that need no desktop run in parallel. Tests labelled "desktop" need an
# X server, a session bus and the accessibility bus: they run inside a private
# headless desktop, one at a time, since the applications they start are
# single-instance on the session bus. Both sets always run; either failing
# fails the whole.
status=0
ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 300 -LE desktop || status=1

# The Debian package made from this build: its files, its computed
# dependencies and its program (a few seconds).
scripts/check-package.sh "$build_dir" || status=1

scripts/headless-desktop.sh run -- \
  ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -L desktop || status=1
exit "$status"
