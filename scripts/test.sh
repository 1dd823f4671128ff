#!/usr/bin/env bash
# Builds Glintkey from scratch and runs every test twice: as built for use,
# and built once more with the address and undefined-behaviour sanitizers.
# Exits non-zero when anything fails or a sanitizer reports anything.
#
#   GLINTKEY_BUILD_DIR            the build folder (default build)
#   GLINTKEY_SANITIZER_BUILD_DIR  the sanitizer build folder (default <build folder>-asan)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Sounds the tests make go to ALSA's null device (see the file).
export ALSA_CONFIG_PATH="$PWD/scripts/silent-alsa.conf"

build_dir=${GLINTKEY_BUILD_DIR:-build}
sanitizer_dir=${GLINTKEY_SANITIZER_BUILD_DIR:-${build_dir}-asan}
jobs=$(nproc)
status=0

# Tests that need no desktop run in parallel. Tests labelled "desktop" need an
# X server, a session bus and the accessibility bus: they run inside a private
# headless desktop, one at a time, since the applications they start are
# single-instance on the session bus. Tests labelled "wayland" do the same in
# a headless sway, tests labelled "kwin" in a headless KWin, tests labelled
# "gnome" in a headless GNOME Shell. Tests labelled "slow" (the long soak) are run by hand only.
# Every set always runs; any failing fails the whole.
run_tests() {
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 300 -LE 'desktop|slow|wayland|kwin|gnome' || status=1
  scripts/headless-desktop.sh run -- \
    ctest --test-dir "$1" --output-on-failure --timeout 300 -L desktop -LE slow || status=1
  run_wayland_tests "$1"
  run_kwin_tests "$1"
  run_gnome_tests "$1"
}

# Tests labelled "wayland" run inside a private headless sway (with its own
# session and accessibility buses), one at a time, like the desktop tests.
# Where sway cannot start at all (exit 77: not installed, or no user
# namespaces to run it in as root), they are reported skipped.
run_wayland_tests() {
  local lane=0
  scripts/headless-sway.sh run -- \
    ctest --test-dir "$1" --output-on-failure --timeout 300 -L wayland || lane=$?
  if ((lane == 77)); then
    echo "test.sh: the Wayland tests were skipped: headless sway cannot start here" >&2
  elif ((lane != 0)); then
    status=1
  fi
}

# Tests labelled "kwin" run inside a private headless KWin, one at a time.
# KWin gives its fake input only to programs a desktop entry names: the
# program and the tests' typer. Skipped where KWin cannot start (exit 77).
run_kwin_tests() {
  local lane=0 dir
  dir=$(realpath "$1")
  GLINTKEY_KWIN_FAKE_INPUT="$dir/glintkey $dir/kwin_fake_keys" scripts/headless-kwin.sh run -- \
    ctest --test-dir "$1" --output-on-failure --timeout 300 -L kwin || lane=$?
  if ((lane == 77)); then
    echo "test.sh: the KWin tests were skipped: headless KWin cannot start here" >&2
  elif ((lane != 0)); then
    status=1
  fi
}

# Tests labelled "gnome" run inside a private headless GNOME Shell with
# Glintkey's extension. Skipped where it cannot start (exit 77).
run_gnome_tests() {
  local lane=0
  scripts/headless-gnome.sh run -- ctest --test-dir "$1" --output-on-failure --timeout 300 -L gnome || lane=$?
  if ((lane == 77)); then
    echo "test.sh: the GNOME tests were skipped: headless GNOME Shell cannot start here" >&2
  elif ((lane != 0)); then
    status=1
  fi
}

# Tests and benchmarks on, also in a folder the start command made without them.
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLINTKEY_BUILD_TESTS=ON -DGLINTKEY_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" -j "$jobs"
run_tests "$build_dir"

# The Debian package made from this build: its files, its computed
# dependencies and its program (a few seconds).
scripts/check-package.sh "$build_dir" || status=1

# The fuzz targets (clang, with the address and undefined-behaviour
# sanitizers), each run for a fixed time from its seeds under a memory limit,
# all three at once: a crash, a leak, a timeout or an input that makes a
# decoder allocate past the limit is a finding, and any finding fails the
# run (the input is kept in <fuzz folder>/findings). About a minute to build
# and half a minute to run.
fuzz_dir=${GLINTKEY_FUZZ_BUILD_DIR:-${build_dir}-fuzz}
fuzz_seconds=${GLINTKEY_FUZZ_SECONDS:-25}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLINTKEY_BUILD_FUZZERS=ON -DGLINTKEY_BUILD_TESTS=OFF -DGLINTKEY_BUILD_BENCHMARKS=OFF
fuzz_targets=(automation_request_fuzz:automation atspi_reply_fuzz:atspi_reply x11_property_fuzz:x11_property)
cmake --build "$fuzz_dir" -j "$jobs" --target "${fuzz_targets[@]%%:*}"
rm -rf "$fuzz_dir/findings" "$fuzz_dir/corpus"
mkdir -p "$fuzz_dir/findings"
fuzz_runs=()
for entry in "${fuzz_targets[@]}"; do
  target=${entry%%:*}
  seeds=${entry#*:}
  mkdir -p "$fuzz_dir/corpus/$target"
  dict=()
  [[ -f fuzz/$seeds.dict ]] && dict=(-dict="fuzz/$seeds.dict")
  "$fuzz_dir/$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$fuzz_dir/findings/$target-" "${dict[@]}" \
    "$fuzz_dir/corpus/$target" "fuzz/seeds/$seeds" >"$fuzz_dir/$target.log" 2>&1 &
  fuzz_runs+=("$!:$target")
done
for run in "${fuzz_runs[@]}"; do
  if ! wait "${run%%:*}"; then
    echo "Fuzzing ${run#*:} found something:" >&2
    tail -n 60 "$fuzz_dir/${run#*:}.log" >&2
    status=1
  fi
done

# The sanitizer build: unoptimised with line tables (it builds in about
# 60 % of the time -O1 takes, and the tests mostly wait on other processes),
# without the benchmarks, which no test runs. Every report is fatal to
# the process that meets it (GLINTKEY_SANITIZE turns recovery off) and is
# written to a file of its own, so that a report from a program a test
# started in the background also fails the run.
cmake -S . -B "$sanitizer_dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" \
  -DGLINTKEY_SANITIZE=ON -DGLINTKEY_BUILD_BENCHMARKS=OFF
cmake --build "$sanitizer_dir" -j "$jobs"
reports="$(realpath "$sanitizer_dir")/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# A quarantine of 32 MB rather than 256: the long session test checks that
# the program's resident memory stays flat, and a quarantine still filling
# with freed memory over its two hundred sessions would read as growth.
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:quarantine_size_mb=32"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0"
run_tests "$sanitizer_dir"
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:" >&2
  for report in "$reports"/*; do
    echo "== $report" >&2
    cat "$report" >&2
  done
  status=1
fi
exit "$status"
