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

headless_name=sway
source "$(dirname "$0")/headless-compositor.sh"
headless_parse "$@"
command -v sway >/dev/null || {
  log "sway is not installed (scripts/install-deps.sh)"
  exit 77
}

headless_runtime

start_session_buses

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
# Tells the Wayland tests that this session is theirs to use.
export GLINTKEY_HEADLESS_SWAY=1

run_headless_command
