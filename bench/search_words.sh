#!/bin/bash
# How long a search takes to read the words of its candidates, timed by the
# program itself (its "words <count> in <ms> ms" trace line) over a GTK 3
# window of 500 buttons. Run inside the headless desktop:
#
#   scripts/headless-desktop.sh run -- bench/search_words.sh [build-dir] [count] [runs]
set -eu
build=${1:-build}
count=${2:-500}
runs=${3:-5}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/glintkey"
echo '{"setupComplete": true}' > "$work/glintkey/defaults.json"
XDG_CONFIG_HOME=$work GLINTKEY_TRACE=1 "$build/glintkey" > "$work/trace" 2>/dev/null &
/usr/bin/python3 "$here/bench/many_buttons.py" "$count" > "$work/window" &
for _ in $(seq 50); do grep -q ready "$work/window" 2>/dev/null && break; sleep 0.2; done
sleep 1
for _ in $(seq "$runs"); do
  xdotool key super+shift+space; sleep 1.5
  xdotool key slash; sleep 1
  xdotool key Escape Escape; sleep 0.5
done
grep '^words\|^log scan' "$work/trace"
