#!/usr/bin/env bash
# The applications the desktop benchmarks read, started on the current
# display (inside scripts/headless-desktop.sh) and stopped again:
#
#   bench/desktop_apps.sh start factory|six <folder>
#   bench/desktop_apps.sh stop <folder>
#
# factory: gtk3-widget-factory alone.
# six: chromium, firefox-esr, libreoffice-writer, thunar, mousepad and
#   xfce4-terminal, 900×650 each on a 3×2 grid of 500×400 steps, so that each
#   window overlaps its neighbours; both browsers show a local page of 40
#   links and 40 buttons.
#
# `start` returns once every window is up and arranged and the applications
# have had GLINTKEY_BENCH_SETTLE seconds (default 10) to settle. Profiles,
# settings, caches and the page live in <folder>; each application runs in a
# session of its own, and `stop` ends exactly those sessions' processes.
set -euo pipefail

usage() {
  echo "usage: $0 start factory|six <folder> | stop <folder>" >&2
  exit 2
}

client_windows() {
  xprop -root _NET_CLIENT_LIST 2>/dev/null | grep -o '0x[0-9a-f]*' || true
}

# launch <command...>: starts it in a new session and records the session id.
launch() {
  setsid "$@" >/dev/null 2>&1 </dev/null &
  echo $! >>"$folder/sessions"
}

write_page() {
  {
    echo '<!doctype html><html><head><title>Benchmark page</title></head><body>'
    for i in $(seq 1 40); do echo "<a href=\"#l$i\">Link $i</a>"; done
    for i in $(seq 1 40); do echo "<button>Button $i</button>"; done
    echo '</body></html>'
  } >"$folder/page.html"
}

start_six() {
  write_page
  mkdir -p "$folder/chromium" "$folder/firefox" "$folder/firefox-home" "$folder/libreoffice"
  local page="file://$folder/page.html"
  # Chromium refuses to run as root with its sandbox on; anyone else keeps it.
  local sandbox=()
  [[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
  launch chromium "${sandbox[@]}" --user-data-dir="$folder/chromium" --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync --disable-gpu "$page"
  launch env HOME="$folder/firefox-home" firefox-esr --no-remote --profile "$folder/firefox" "$page"
  launch env SAL_USE_VCLPLUGIN=gtk3 soffice -env:UserInstallation="file://$folder/libreoffice" \
    --writer --norestore --nologo
  launch thunar "$folder"
  launch mousepad
  launch xfce4-terminal --disable-server
}

# arrange: 900×650 windows on a grid of 500×400 steps, in mapping order.
# Maximized windows (LibreOffice starts so) are restored first.
arrange() {
  local i=0 window
  for window in $(client_windows); do
    wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
    wmctrl -i -r "$window" -e "0,$((i % 3 * 500)),$((i / 3 * 400)),900,650"
    i=$((i + 1))
  done
}

stop_all() {
  [[ -f $folder/sessions ]] || return 0
  local sid pids=() pid tries
  for sid in $(cat "$folder/sessions"); do
    for pid in $(ps -o pid= -s "$sid" 2>/dev/null); do pids+=("$pid"); done
  done
  ((${#pids[@]} > 0)) || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for tries in $(seq 1 50); do
    local alive=()
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
    ((${#alive[@]} == 0)) && break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -f "$folder/sessions"
}

case ${1:-} in
  start)
    [[ $# -eq 3 ]] || usage
    scenario=$2
    folder=$(mkdir -p "$3" && cd "$3" && pwd)
    # Settings, caches and recent files of their own, not the user's.
    export XDG_CONFIG_HOME=$folder/config XDG_CACHE_HOME=$folder/cache XDG_DATA_HOME=$folder/data
    case $scenario in
      factory)
        launch gtk3-widget-factory
        expected=1
        ;;
      six)
        for tool in wmctrl chromium firefox-esr soffice thunar mousepad xfce4-terminal; do
          command -v "$tool" >/dev/null || {
            echo "desktop_apps: $tool is missing (scripts/install-deps.sh --bench)" >&2
            exit 1
          }
        done
        start_six
        expected=6
        ;;
      *) usage ;;
    esac
    for tries in $(seq 1 600); do
      (($(client_windows | wc -l) >= expected)) && break
      sleep 0.1
    done
    if (($(client_windows | wc -l) < expected)); then
      echo "desktop_apps: only $(client_windows | wc -l) of $expected windows appeared" >&2
      exit 1
    fi
    [[ $scenario == six ]] && arrange
    sleep "${GLINTKEY_BENCH_SETTLE:-10}"
    ;;
  stop)
    [[ $# -eq 2 ]] || usage
    folder=$2
    stop_all
    ;;
  *) usage ;;
esac
