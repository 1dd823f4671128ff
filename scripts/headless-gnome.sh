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

headless_name=gnome
source "$(dirname "$0")/headless-compositor.sh"
headless_parse "$@"
command -v gnome-shell >/dev/null || {
  log "gnome-shell is not installed"
  exit 77
}
extension_dir=$(cd "$(dirname "$0")/../packaging/gnome-shell" && pwd)

headless_runtime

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

start_session_buses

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
# Tells the Wayland tests that this session is theirs to use.
export GLINTKEY_HEADLESS_GNOME=1

run_headless_command
