#!/usr/bin/env bash
# A private, headless X11 desktop with its own session bus and accessibility
# bus, for the desktop tests and the demo.
#
#   headless-desktop.sh run -- <command...>
#       Starts the desktop, runs the command inside it (DISPLAY,
#       DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR exported), stops every
#       process it started and exits with the command's status.
#   headless-desktop.sh start
#       Starts the desktop and prints shell lines to eval (the variables above
#       plus GLINTKEY_HEADLESS_PIDS and GLINTKEY_HEADLESS_DIR).
#   headless-desktop.sh stop
#       Stops a desktop made by `start` (reads the two GLINTKEY_HEADLESS_*
#       variables from the environment).
#
# Only the processes this script started are stopped, by pid.
set -euo pipefail

usage() {
  echo "usage: $0 run -- <command...> | start | stop" >&2
  exit 2
}

pids=()
runtime_dir=""

log() { echo "headless-desktop: $*" >&2; }

find_bus_launcher() {
  local candidate
  for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher \
    /usr/lib/*/at-spi2-core/at-spi-bus-launcher; do
    if [[ -x $candidate ]]; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}

# A process that has exited but not been reaped yet still answers kill -0.
is_running() {
  local state
  state=$(sed -E 's/^.*\) ([A-Za-z]).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# Stops the given pids: TERM first, KILL whatever is still there shortly after.
stop_pids() {
  local pid alive=()
  for pid in "$@"; do
    if is_running "$pid"; then
      kill -TERM "$pid" 2>/dev/null || true
      alive+=("$pid")
    fi
  done
  local tries=0
  while ((${#alive[@]} > 0 && tries < 50)); do
    local still=()
    for pid in "${alive[@]}"; do
      is_running "$pid" && still+=("$pid")
    done
    alive=("${still[@]+"${still[@]}"}")
    ((${#alive[@]} == 0)) && break
    sleep 0.02
    tries=$((tries + 1))
  done
  for pid in "${alive[@]+"${alive[@]}"}"; do
    kill -KILL "$pid" 2>/dev/null || true
  done
}

cleanup() {
  # The reverse order of starting: clients before the servers they use.
  local reversed=() i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    reversed+=("${pids[i]}")
  done
  stop_pids "${reversed[@]+"${reversed[@]}"}"
  pids=()
  if [[ -n $runtime_dir && -d $runtime_dir ]]; then
    rm -rf -- "$runtime_dir"
  fi
  runtime_dir=""
}

wait_for() {
  # wait_for <tries of 20 ms> <command...>
  local tries=$1
  shift
  while ((tries-- > 0)); do
    if "$@" >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.02
  done
  return 1
}

start_desktop() {
  runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-desktop.XXXXXX")
  chmod 700 "$runtime_dir"
  export XDG_RUNTIME_DIR=$runtime_dir
  # An X11 desktop: started from a Wayland session, the program and the test
  # applications must not pick that session's display instead.
  unset WAYLAND_DISPLAY SWAYSOCK

  # The X server writes its display number to fd 3 once it accepts clients,
  # so no lock file has to be guessed. Without -noreset the server resets
  # whenever its last client leaves, which wipes the root window's
  # properties: the bus launcher's AT_SPI_BUS, set while the launcher is the
  # only client, would be gone by the time the applications start.
  local display_file=$runtime_dir/display
  Xvfb -noreset -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  pids+=($!)
  local tries=1500
  while [[ ! -s $display_file ]] || ! grep -q $'\n' "$display_file"; do
    if ! kill -0 "${pids[0]}" 2>/dev/null || ((tries-- == 0)); then
      log "Xvfb did not start"
      return 1
    fi
    sleep 0.02
  done
  export DISPLAY=":$(head -n1 "$display_file")"

  local bus_info
  bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_info")
  pids+=("$(sed -n 2p <<<"$bus_info")")

  local launcher
  launcher=$(find_bus_launcher) || {
    log "at-spi-bus-launcher not found (install at-spi2-core)"
    return 1
  }
  "$launcher" --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
  if ! wait_for 1500 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress; then
    log "the accessibility bus did not start"
    return 1
  fi
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null

  openbox --sm-disable >/dev/null 2>"$runtime_dir/openbox.log" &
  pids+=($!)
  # The window manager is ready once it owns the screen's WM selection.
  wait_for 1500 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || {
    cat "$runtime_dir/openbox.log" >&2
    log "openbox did not start"
    return 1
  }
  wait_for_managed_window || {
    cat "$runtime_dir/openbox.log" >&2
    log "openbox does not manage windows"
    return 1
  }
  publish_bus_address || {
    log "the accessibility bus address is not on the root window"
    return 1
  }
}

# Qt 5 applications find the accessibility bus through the root window's
# AT_SPI_BUS property; asked over the session bus instead, they register
# before their connection is up and stay off the bus. The bus launcher sets
# the property; should it not have, it is set here from the same address.
publish_bus_address() {
  wait_for 50 sh -c 'xprop -root AT_SPI_BUS | grep -q "unix:"' && return 0
  local address
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress | tr -d ' ') || return 1
  [[ -n $address ]] || return 1
  xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address"
  wait_for 50 sh -c 'xprop -root AT_SPI_BUS | grep -q "unix:"'
}

# Openbox owns the WM selection a moment before it manages windows, and a
# window mapped in between is never shown. Map probe windows until one appears
# in the client list, so the applications started next are managed.
wait_for_managed_window() {
  local attempt probe
  for ((attempt = 0; attempt < 30; attempt++)); do
    xmessage -geometry 20x20+0+0 -timeout 5 glintkey-probe >/dev/null 2>&1 &
    probe=$!
    if wait_for 25 sh -c 'xprop -root _NET_CLIENT_LIST | grep -q "0x"'; then
      kill "$probe" 2>/dev/null
      wait "$probe" 2>/dev/null
      wait_for 50 sh -c '! xprop -root _NET_CLIENT_LIST | grep -q "0x"' || true
      return 0
    fi
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
  done
  return 1
}

# The bus launcher starts the accessibility bus daemon and, on first use, the
# registry; neither is a child of this shell, so their pids are looked up on
# the buses they serve and stopped too.
collect_bus_children() {
  local address pid
  address=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') || return 0
  [[ -n $address ]] || return 0
  pid=$(dbus-send --bus="$address" --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.a11y.atspi.Registry \
    2>/dev/null | awk '{print $2}') || true
  [[ -n ${pid:-} ]] && pids+=("$pid")
  pid=$(dbus-send --bus="$address" --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus \
    2>/dev/null | awk '{print $2}') || true
  [[ -n ${pid:-} ]] && pids+=("$pid")
  return 0
}

mode=${1:-}
# On a loaded machine a server can be slow or fail to come up; the whole
# desktop is then taken down and started once more before giving up.
start_desktop_retrying() {
  local attempt
  for attempt in 1 2 3; do
    if start_desktop; then
      return 0
    fi
    collect_bus_children
    cleanup
    ((attempt < 3)) && log "starting the desktop again (attempt $((attempt + 1)) of 3)"
  done
  return 1
}

case $mode in
  run)
    shift
    [[ ${1:-} == -- ]] && shift
    (($# > 0)) || usage
    command_pid=""
    trap 'collect_bus_children; cleanup' EXIT
    # The command runs in the background so that an interrupt is handled at
    # once (bash defers traps until a foreground child returns); it is
    # stopped with the desktop.
    on_signal() {
      [[ -n $command_pid ]] && stop_pids "$command_pid"
      exit "$1"
    }
    trap 'on_signal 130' INT
    trap 'on_signal 143' TERM
    trap 'on_signal 129' HUP
    start_desktop_retrying
    "$@" <&0 &
    command_pid=$!
    status=0
    wait "$command_pid" || status=$?
    command_pid=""
    exit "$status"
    ;;
  start)
    # On any failure the EXIT trap takes down what was started; on success the
    # desktop is handed over to the caller and the lists are cleared.
    trap 'collect_bus_children; cleanup' EXIT
    start_desktop_retrying
    collect_bus_children
    printf 'export DISPLAY=%q\n' "$DISPLAY"
    printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
    printf 'export XDG_RUNTIME_DIR=%q\n' "$XDG_RUNTIME_DIR"
    printf 'export GLINTKEY_HEADLESS_PIDS=%q\n' "${pids[*]}"
    printf 'export GLINTKEY_HEADLESS_DIR=%q\n' "$runtime_dir"
    pids=()
    runtime_dir=""
    trap - EXIT
    ;;
  stop)
    [[ -n ${GLINTKEY_HEADLESS_PIDS:-} ]] || {
      log "GLINTKEY_HEADLESS_PIDS is not set"
      exit 1
    }
    # Services started later by D-Bus activation (the registry) are found again.
    collect_bus_children
    read -r -a started <<<"$GLINTKEY_HEADLESS_PIDS"
    pids=("${started[@]}" "${pids[@]+"${pids[@]}"}")
    runtime_dir=${GLINTKEY_HEADLESS_DIR:-}
    [[ $runtime_dir == "${TMPDIR:-/tmp}"/glintkey-desktop.* ]] || runtime_dir=""
    cleanup
    ;;
  *)
    usage
    ;;
esac
