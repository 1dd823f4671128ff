#!/usr/bin/env bash
# The headless demo: starts a private headless desktop with
# gtk3-widget-factory, runs Glintkey on it and performs one whole session as
# a user would (the settings window, the trigger chord, the labels, a typed
# label, the press), saves screenshots of the settings window and of the
# labels, prints what was pressed, and stops everything it started.
#
# Runs from the source tree (scripts/) and from an installation
# (share/glintkey/, where `glintkey --demo` finds it beside headless-desktop.sh).
#
#   GLINTKEY_PROGRAM   the program to run (default: build/glintkey in the
#                      source tree, glintkey on the PATH when installed)
#   GLINTKEY_DEMO_DIR  where the screenshots go (default: build/demo in the
#                      source tree, ~/.cache/glintkey/demo when installed)
set -euo pipefail
here=$(dirname "$(realpath "$0")")

if [[ -f $here/../CMakeLists.txt ]]; then
  build=${GLINTKEY_BUILD_DIR:-build}
  [[ $build == /* ]] || build=$here/../$build
  program=${GLINTKEY_PROGRAM:-$build/glintkey}
  out_dir=${GLINTKEY_DEMO_DIR:-$build/demo}
else
  program=${GLINTKEY_PROGRAM:-$(command -v glintkey || echo glintkey)}
  out_dir=${GLINTKEY_DEMO_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/glintkey/demo}
fi

if [[ ${1:-} != --inside ]]; then
  if [[ ! -x $program ]]; then
    echo "demo: $program is not built (run scripts/start.sh, or set GLINTKEY_PROGRAM)" >&2
    exit 1
  fi
  # The demo's desktop and application, by the command each package brings.
  missing=()
  for need in Xvfb:xvfb openbox:openbox dbus-daemon:dbus gtk3-widget-factory:gtk-3-examples \
    xdotool:xdotool import:imagemagick; do
    command -v "${need%%:*}" >/dev/null || missing+=("${need#*:}")
  done
  if ((${#missing[@]} > 0)); then
    echo "demo: the demo needs these packages: sudo apt install ${missing[*]}" >&2
    exit 1
  fi
  export GLINTKEY_PROGRAM=$(realpath "$program")
  mkdir -p "$out_dir"
  export GLINTKEY_DEMO_DIR=$(realpath "$out_dir")
  exec "$here/headless-desktop.sh" run -- "$here/demo.sh" --inside
fi

say() { echo "demo: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-demo.XXXXXX")
factory_pid=""
program_pid=""
finish() {
  # Only what this script started, by pid.
  [[ -n $program_pid ]] && kill -TERM "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null || true
  [[ -n $factory_pid ]] && kill -TERM "$factory_pid" 2>/dev/null && wait "$factory_pid" 2>/dev/null || true
  rm -rf -- "$work"
}
trap finish EXIT

# A settings folder of the demo's own: the user's settings stay untouched, and
# the first-run setup window opens as it would on a fresh installation.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME"

trace=$work/trace
# Waits for a line of the program's trace that starts with $1 and prints it.
wait_line() {
  local prefix=$1 tries=${2:-500} line
  while ((tries-- > 0)); do
    line=$(grep -m1 -- "^$prefix" "$trace" 2>/dev/null | tail -n1) || true
    if [[ -n $line ]]; then
      echo "$line"
      return 0
    fi
    sleep 0.02
  done
  echo "demo: the program never said \"$prefix\"" >&2
  return 1
}
# Lines after the first $1 lines of the trace.
trace_from() { tail -n +"$(($1 + 1))" "$trace"; }

say "starting gtk3-widget-factory"
gtk3-widget-factory >/dev/null 2>&1 &
factory_pid=$!
factory_window=$(timeout 15 xdotool search --sync --onlyvisible --class gtk3-widget-factory | head -n1)

say "starting Glintkey"
GLINTKEY_TRACE=1 "$GLINTKEY_PROGRAM" >"$trace" 2>"$work/stderr" &
program_pid=$!
wait_line ready >/dev/null

# First run: the setup guide opens by itself.
settings_window=$(timeout 15 xdotool search --sync --onlyvisible --name 'Welcome to Glintkey' | head -n1)
sleep 0.5
import -window "$settings_window" "$GLINTKEY_DEMO_DIR/settings.png"
say "saved the settings window: $GLINTKEY_DEMO_DIR/settings.png"
# Closed the way a user would, with its Close shortcut.
xdotool windowactivate --sync "$settings_window"
xdotool key ctrl+w
timeout 5 bash -c "while xdotool search --onlyvisible --name 'Welcome to Glintkey' >/dev/null; do sleep 0.05; done"

xdotool windowactivate --sync "$factory_window"
mark=$(wc -l <"$trace")
say "pressing the trigger chord (Shift+Super+Space)"
xdotool key super+shift+space
tries=500
while ! trace_from "$mark" | grep -q '^labels [1-9]'; do
  ((tries-- > 0)) || { say "no labels appeared"; cat "$work/stderr" >&2; exit 1; }
  sleep 0.02
done
count=$(trace_from "$mark" | grep -m1 '^labels ' | awk '{print $2}')
say "$count labels are showing"
sleep 0.5
import -window root "$GLINTKEY_DEMO_DIR/labels.png"
say "saved the labels: $GLINTKEY_DEMO_DIR/labels.png"

# A check box is the most visible thing to press.
read -r _ label role x y w h < <(trace_from "$mark" | grep -m1 '^hint [a-z]* check-box ' ||
  trace_from "$mark" | grep -m1 '^hint ')
say "typing the label \"$label\" of a $role at ($x, $y)"
xdotool type --delay 60 "$label"
pressed=$(trace_from "$mark" | grep -m1 '^press ' || true)
tries=500
while [[ -z $pressed ]] && ((tries-- > 0)); do
  sleep 0.02
  pressed=$(trace_from "$mark" | grep -m1 '^press ' || true)
done
[[ -n $pressed ]] || { say "nothing was pressed"; exit 1; }
tries=500
until trace_from "$mark" | grep -q '^log perform '; do
  ((tries-- > 0)) || break
  sleep 0.02
done
say "pressed: ${pressed#press }"
trace_from "$mark" | grep -m1 '^log perform ' | sed 's/^log /demo: log: /' || true
sleep 0.3
import -window root "$GLINTKEY_DEMO_DIR/after.png"
say "saved the screen after the press: $GLINTKEY_DEMO_DIR/after.png"
say "done; stopping Glintkey and the desktop"
