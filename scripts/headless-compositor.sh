# Sourced by the headless Wayland sessions (headless-sway.sh,
# headless-kwin.sh, headless-gnome.sh): what every one of them does alike.
# The sourcing script sets `headless_name` first.

log() { echo "headless-$headless_name: $*" >&2; }

# Checks `run -- <command...>` and keeps the command in `headless_command`.
headless_parse() {
  [[ ${1:-} == run ]] || headless_usage
  shift
  [[ ${1:-} == -- ]] && shift
  (($# > 0)) || headless_usage
  headless_command=("$@")
}

headless_usage() {
  echo "usage: $0 run -- <command...>" >&2
  exit 2
}

# A private runtime folder (removed at exit with every process in `pids`),
# made the session's, with no display of an outer session left over.
headless_runtime() {
  pids=()
  runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/glintkey-$headless_name.XXXXXX")
  chmod 700 "$runtime_dir"
  trap cleanup EXIT
  export XDG_RUNTIME_DIR=$runtime_dir
  unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
}

# A process that has exited but not been reaped yet still answers kill -0.
is_running() {
  local state
  state=$(sed -E 's/^.*\) ([A-Za-z]).*$/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n $state && $state != Z ]]
}

# Stops what was started, last first: TERM, then KILL shortly after.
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

# Runs the command up to `tries` times, 20 ms apart, until it succeeds.
wait_for() {
  local tries=$1
  shift
  while ((tries-- > 0)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.02
  done
  return 1
}

# A session bus of its own and the accessibility bus on it, switched on.
start_session_buses() {
  local bus_info launcher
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
}

# Runs the command with the test applications set to run natively on
# Wayland, and exits with its status.
run_headless_command() {
  export GDK_BACKEND=wayland QT_QPA_PLATFORM=wayland GSK_RENDERER=cairo
  "${headless_command[@]}" &
  local command_pid=$!
  pids+=("$command_pid")
  local status=0
  wait "$command_pid" || status=$?
  exit "$status"
}
