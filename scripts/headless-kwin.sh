#!/usr/bin/env bash
# A private, headless KWin (Plasma's compositor) session with its own
# session bus and accessibility bus, for the Wayland desktop tests on KWin.
#
#   headless-kwin.sh run -- <command...>
#       Starts kwin_wayland --virtual (one 2560x1440 output), runs the command
#       with WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR,
#       XDG_DATA_HOME and GLINTKEY_HEADLESS_KWIN exported and DISPLAY unset
#       (the toolkits set to run natively on Wayland), stops every process
#       it started and exits with the command's status.
#
# Debian's kwin_wayland carries a file capability (cap_sys_resource) that a
# container may not grant, and then cannot execute at all: a copy of it
# without the capability runs. GLINTKEY_KWIN_FAKE_INPUT names programs
# (absolute paths, space-separated) that KWin is to give its fake input
# protocol: each gets a desktop entry asking for it in the session's own
# XDG_DATA_HOME, which KWin reads at its start. Exits 77 (skipped) when KWin is not installed or
# cannot start here.
set -euo pipefail

log() { echo "headless-kwin: $*" >&2; }

[[ ${1:-} == run ]] || {
  echo "usage: $0 run -- <command...>" >&2
  exit 2
}
shift
[[ ${1:-} == -- ]] && shift
(($# > 0)) || {
  echo "usage: $0 run -- <command...>" >&2
  exit 2
}
kwin=$(command -v kwin_wayland) || {
  log "kwin_wayland is not installed (kwin-wayland)"
  exit 77
}

pids=()
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-kwin.XXXXXX")
chmod 700 "$runtime_dir"

is_running() {
  local state
  state=$(sed -E 's/^.*\) ([A-Za-z]).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

cleanup() {
  local i pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid=${pids[i]}
    is_running "$pid" && kill -TERM "$pid" 2>/dev/null || true
  done
  for ((i = 0; i < 50; i++)); do
    local alive=0
    for pid in "${pids[@]+"${pids[@]}"}"; do
      is_running "$pid" && alive=1
    done
    ((alive == 0)) && break
    sleep 0.02
  done
  for pid in "${pids[@]+"${pids[@]}"}"; do
    is_running "$pid" && kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf -- "$runtime_dir"
}
trap cleanup EXIT

wait_for() {
  local tries=$1
  shift
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.02
  done
  return 1
}

export XDG_RUNTIME_DIR=$runtime_dir
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK

bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
pids+=("$(sed -n 2p <<<"$bus_info")")
for launcher in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  if [[ -x $launcher ]]; then
    "$launcher" --launch-immediately >/dev/null 2>&1 &
    pids+=($!)
    break
  fi
done
if wait_for 1500 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress; then
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null
else
  log "the accessibility bus did not start"
fi

# The programs KWin gives the fake input protocol to, by desktop entry.
export XDG_DATA_HOME=$runtime_dir/data
mkdir -p "$XDG_DATA_HOME/applications"
entry=0
for program in ${GLINTKEY_KWIN_FAKE_INPUT:-}; do
  entry=$((entry + 1))
  cat >"$XDG_DATA_HOME/applications/glintkey-test-$entry.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$(basename "$program") (test)
Exec=$program
NoDisplay=true
X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input
ENTRY
done

# A copy without the file capability (same name: KWin finds its helpers by it).
mkdir -p "$runtime_dir/bin"
cp "$kwin" "$runtime_dir/bin/kwin_wayland"
export XDG_CONFIG_HOME=$runtime_dir/config
mkdir -p "$XDG_CONFIG_HOME"
KWIN_COMPOSE=Q "$runtime_dir/bin/kwin_wayland" --virtual --no-lockscreen \
  --socket wayland-glintkey --width 2560 --height 1440 >"$runtime_dir/kwin.log" 2>&1 &
pids+=($!)
# Ready once its scripting object is there (KWin answers Ping on any path
# long before) and the shortcut service is.
kwin_ready() {
  [[ -S $runtime_dir/wayland-glintkey ]] &&
    dbus-send --session --print-reply --dest=org.kde.KWin /Scripting \
      org.freedesktop.DBus.Introspectable.Introspect | grep -q org.kde.kwin.Scripting &&
    dbus-send --session --print-reply --dest=org.kde.kglobalaccel /kglobalaccel \
      org.freedesktop.DBus.Introspectable.Introspect | grep -q org.kde.KGlobalAccel
}
if ! wait_for 1000 kwin_ready; then
  cat "$runtime_dir/kwin.log" >&2
  log "KWin did not start"
  exit 77
fi
export WAYLAND_DISPLAY=wayland-glintkey
# Test applications run natively on Wayland and on the accessibility bus.
export GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland GSK_RENDERER=cairo
# Tells the Wayland tests that this session is theirs to use.
export GLINTKEY_HEADLESS_KWIN=1

"$@" &
command_pid=$!
pids+=("$command_pid")
status=0
wait "$command_pid" || status=$?
exit "$status"
