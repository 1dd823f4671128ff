#!/usr/bin/env bash
# A private, headless sway session with its own session bus and accessibility
# bus, for the Wayland desktop tests.
#
#   headless-sway.sh run -- <command...>
#       Starts sway (two outputs side by side, 1280x800 each), runs the
#       command with WAYLAND_DISPLAY, SWAYSOCK, DBUS_SESSION_BUS_ADDRESS,
#       XDG_RUNTIME_DIR and GLINTKEY_HEADLESS_SWAY exported and DISPLAY
#       unset (the toolkits set to run natively on Wayland), stops every
#       process it started and exits with the command's status.
#
# sway refuses to run as root, so as root it runs in a user namespace as
# user 1000 (files it makes are still root's outside). Exits 77 (skipped)
# when sway is not installed or cannot start here.
set -euo pipefail

log() { echo "headless-sway: $*" >&2; }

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
command -v sway >/dev/null || {
  log "sway is not installed (scripts/install-deps.sh)"
  exit 77
}

pids=()
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-sway.XXXXXX")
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

cat >"$runtime_dir/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x800 position 0 0
output HEADLESS-2 resolution 1280x800 position 1280 0
default_border normal
focus_follows_mouse no
# A chord the configuration already takes (the trigger tests expect it taken).
bindsym Mod4+Return exec true
CONF

sway_command=(sway -c "$runtime_dir/sway.conf")
if [[ $(id -u) -eq 0 ]]; then
  sway_command=(unshare --user --map-user=1000 --map-group=1000 "${sway_command[@]}")
fi
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${sway_command[@]}" >"$runtime_dir/sway.log" 2>&1 &
pids+=($!)
if ! wait_for 500 sh -c "ls '$runtime_dir'/sway-ipc.*.sock"; then
  cat "$runtime_dir/sway.log" >&2
  log "sway did not start"
  exit 77
fi
export SWAYSOCK=$(ls "$runtime_dir"/sway-ipc.*.sock | head -n1)
export WAYLAND_DISPLAY=$(basename "$(ls "$runtime_dir"/wayland-*[0-9] | head -n1)")
swaymsg create_output >/dev/null
wait_for 250 sh -c 'swaymsg -t get_outputs | grep -q HEADLESS-2' || log "the second output did not appear"
# Test applications run natively on Wayland and on the accessibility bus.
export GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland GSK_RENDERER=cairo
# Tells the Wayland tests that this session is theirs to use.
export GLINTKEY_HEADLESS_SWAY=1

"$@" &
command_pid=$!
pids+=("$command_pid")
status=0
wait "$command_pid" || status=$?
exit "$status"
