#!/bin/sh
# Our scan of gtk3-widget-factory next to naive walks of the same application,
# in one run of the headless desktop: scan_bench (our scan, and a naive C++
# walk through the bus and over the application's socket), then the pyatspi
# walk. Usage: bench/scan_comparison.sh [build directory, default build]
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
if [ ! -x "$build/scan_bench" ]; then
  echo "no $build/scan_bench: cmake --build $build --target scan_bench" >&2
  exit 1
fi
exec "$here/scripts/headless-desktop.sh" run -- sh -c "
  '$build/scan_bench' --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true &&
  '$here/bench/pyatspi_walk.py' 50"
