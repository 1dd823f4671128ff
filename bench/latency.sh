#!/usr/bin/env bash
# Chord to labels on the headless desktop: for each scenario a fresh desktop,
# the program started first, then the applications (bench/desktop_apps.sh),
# then latency_bench's sessions: one cold (the first chord after the
# applications started) and N warm ones, each closed with Escape.
#
#   bench/latency.sh [build directory, default build] [warm sessions, default 20]
#
# GLINTKEY_BENCH_SCENARIOS picks the scenarios (default "factory six");
# GLINTKEY_BENCH_SETTLE the seconds the applications get between their
# windows appearing and the cold chord (default 10).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
sessions=${2:-20}
if [[ ! -x $build/latency_bench || ! -x $build/glintkey ]]; then
  echo "no $build/latency_bench: cmake --build $build --target latency_bench" >&2
  exit 1
fi

status=0
for scenario in ${GLINTKEY_BENCH_SCENARIOS:-factory six}; do
  folder=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-latency.XXXXXX")
  apps=$(printf '%q' "$here/bench/desktop_apps.sh")
  before="$apps start $scenario $(printf '%q' "$folder")"
  "$here/scripts/headless-desktop.sh" run -- bash -c '
    trap "$1 stop \"$2\"" EXIT
    "$3/latency_bench" --program "$3/glintkey" --name "$4" --sessions "$5" --before "$6"
  ' _ "$apps" "$folder" "$build" "$scenario" "$sessions" "$before" || status=$?
  rm -rf -- "$folder"
  echo
done
exit "$status"
