#!/usr/bin/env bash
# Our scan next to naive walks, each scenario on a fresh headless desktop:
#
# factory: gtk3-widget-factory. scan_bench's BM_Scan (our scan), BM_Floor
#   (one query for the visible elements, then their extents) and
#   BM_NaiveWalk (a naive C++ walk), then the pyatspi walk of the same
#   application.
# six: chromium, firefox-esr, libreoffice-writer, thunar, mousepad and
#   xfce4-terminal, overlapping (bench/desktop_apps.sh). Rounds of our scan
#   of all six (BM_DesktopScan, 5 scans) and the pyatspi walk of all six
#   (2 walks, one application after another), interleaved.
#
# Each ends with medians, ranges and ratios (bench/comparison_summary.py).
#
#   bench/scan_comparison.sh [build directory, default build] [rounds, default 5]
#
# GLINTKEY_BENCH_SCENARIOS picks the scenarios (default "factory six");
# GLINTKEY_BENCH_SETTLE the seconds the six applications get to settle
# (default 10).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
rounds=${2:-5}
if [[ ! -x $build/scan_bench ]]; then
  echo "no $build/scan_bench: cmake --build $build --target scan_bench" >&2
  exit 1
fi

factory() {
  "$build/scan_bench" --benchmark_filter='BM_(Scan|Floor|NaiveWalk)/' \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$folder/factory.json" --benchmark_out_format=json
  "$here/bench/pyatspi_walk.py" 50 | tee "$folder/walk.txt"
  echo
  "$here/bench/comparison_summary.py" factory "$folder/factory.json" "$folder/walk.txt"
}

six() {
  trap '"$here/bench/desktop_apps.sh" stop "$folder"' EXIT
  "$here/bench/desktop_apps.sh" start six "$folder"
  local round jsons=()
  for round in $(seq 1 "$rounds"); do
    echo "round $round of $rounds"
    # Only the summary is shown; the library's own report stays in the folder.
    "$build/scan_bench" --benchmark_filter='BM_DesktopScan' \
      --benchmark_out="$folder/desktop.$round.json" --benchmark_out_format=json \
      >"$folder/desktop.$round.txt" 2>&1 || {
      cat "$folder/desktop.$round.txt" >&2
      return 1
    }
    jsons+=("$folder/desktop.$round.json")
    "$here/bench/pyatspi_walk.py" --desktop 2 | tee -a "$folder/walks.txt"
  done
  echo
  "$here/bench/comparison_summary.py" desktop "$folder/walks.txt" "${jsons[@]}"
}

status=0
for scenario in ${GLINTKEY_BENCH_SCENARIOS:-factory six}; do
  case $scenario in
    factory | six) ;;
    *)
      echo "unknown scenario $scenario (factory, six)" >&2
      exit 2
      ;;
  esac
  folder=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-comparison.XXXXXX")
  export here build rounds folder
  export -f factory six
  "$here/scripts/headless-desktop.sh" run -- bash -c "set -euo pipefail; $scenario" || status=$?
  rm -rf -- "$folder"
  echo
done
exit "$status"
