#!/usr/bin/env bash
# A private, headless GNOME Shell session with its own session bus, a
# stand-in system bus and the accessibility bus, for the Wayland desktop
# tests on GNOME.
#
#   headless-gnome.sh run -- <command...>
#       Installs Glintkey's Shell extension (packaging/gnome-shell) into a
#       private home and enables it, starts gnome-shell --headless (one
#       1280x800 virtual monitor, Wayland only), runs the command with
#       WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, HOME and
#       GLINTKEY_HEADLESS_GNOME exported and DISPLAY unset, stops every
#       process it started and exits with the command's status.
#
# Exits 77 (skipped) when GNOME Shell is not installed or cannot start here.
set -euo pipefail

log() { echo "headless-gnome: $*" >&2; }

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
command -v gnome-shell >/dev/null || {
  log "gnome-shell is not installed"
  exit 77
}
extension_dir=$(cd "$(dirname "$0")/../packaging/gnome-shell" && pwd)

pids=()
runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-gnome.XXXXXX")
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

# The Shell wants a system bus (for logind, accounts, ...): a stand-in of our
# own, where those services are simply missing.
cat >"$runtime_dir/system.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$runtime_dir/system_bus_socket</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="*"/>
  </policy>
</busconfig>
CONF
system_info=$(dbus-daemon --config-file="$runtime_dir/system.conf" --fork --nopidfile --print-address=1 --print-pid=1)
export DBUS_SYSTEM_BUS_ADDRESS=$(sed -n 1p <<<"$system_info")
pids+=("$(sed -n 2p <<<"$system_info")")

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

# A private home with the extension installed and enabled before the start.
export HOME=$runtime_dir/home XDG_CONFIG_HOME=$runtime_dir/home/.config XDG_DATA_HOME=$runtime_dir/home/.local/share
mkdir -p "$XDG_DATA_HOME/gnome-shell/extensions" "$XDG_CONFIG_HOME/glib-2.0/settings"
cp -r "$extension_dir/glintkey@orvello.com" "$XDG_DATA_HOME/gnome-shell/extensions/"
export GSETTINGS_BACKEND=keyfile
cat >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile" <<'KEYS'
[org/gnome/shell]
enabled-extensions=['glintkey@orvello.com']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'
KEYS

gnome-shell --headless --virtual-monitor 1280x800 --wayland --no-x11 --wayland-display wayland-glintkey \
  >"$runtime_dir/gnome-shell.log" 2>&1 &
pids+=($!)
gnome_ready() {
  [[ -S $runtime_dir/wayland-glintkey ]] &&
    dbus-send --session --print-reply --dest=com.orvello.Glintkey.Shell /com/orvello/Glintkey/Shell \
      com.orvello.Glintkey.Shell.Windows
}
if ! wait_for 1000 gnome_ready; then
  cat "$runtime_dir/gnome-shell.log" >&2
  log "GNOME Shell did not start, or not with Glintkey's extension"
  exit 77
fi
export WAYLAND_DISPLAY=wayland-glintkey
# Test applications run natively on Wayland and on the accessibility bus.
export GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland GSK_RENDERER=cairo
# Tells the Wayland tests that this session is theirs to use.
export GLINTKEY_HEADLESS_GNOME=1

"$@" &
command_pid=$!
pids+=("$command_pid")
status=0
wait "$command_pid" || status=$?
exit "$status"
