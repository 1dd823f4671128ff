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

headless_name=kwin
source "$(dirname "$0")/headless-compositor.sh"
headless_parse "$@"
kwin=$(command -v kwin_wayland) || {
  log "kwin_wayland is not installed (kwin-wayland)"
  exit 77
}

headless_runtime

start_session_buses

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
# Tells the Wayland tests that this session is theirs to use.
export GLINTKEY_HEADLESS_KWIN=1

run_headless_command
