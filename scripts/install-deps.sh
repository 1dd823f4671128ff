#!/usr/bin/env bash
# Installs the Debian packages Glintkey needs to build, test and run, and only
# those that are missing. Safe to run again. With --bench, also what the
# desktop benchmarks start (bench/desktop_apps.sh), which no test needs.
set -euo pipefail

bench=false
case "${1:-}" in
  "") ;;
  --bench) bench=true ;;
  *)
    echo "usage: $0 [--bench]" >&2
    exit 2
    ;;
esac

packages=(
  # build and test
  cmake g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # desktop queries (X11 over XCB) and their desktop-labelled tests
  libxcb1-dev libxcb-randr0-dev libxcb-res0-dev xvfb openbox
  # the accessibility layer (sd-bus), the headless desktop and its test applications
  libsystemd-dev dbus at-spi2-core x11-utils xdotool gtk-3-examples libatk-adaptor python3-gi gir1.2-gtk-3.0
  # the demo's and the end-to-end tests' screenshots and widget reads
  imagemagick python3-pyatspi
  # real applications of the desktop tests: a Qt 5 application, a GTK 4
  # application and two browsers (Chromium also for the menu tests' open list box)
  featherpad gnome-calculator chromium firefox-esr
  # hot keys, keyboard capture, layout lookups and synthesized clicks (Xlib, XTest, XInput 2, xkbcommon)
  libx11-dev libx11-xcb-dev libxtst-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev
  # the latency benchmark's first-frame signal (DAMAGE); built with the rest, never run by the tests
  libxdamage-dev
  # labels, notice and icons (Qt 6 Widgets and its X11 platform plugin; a font for their tests)
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core
  # the sound theme's bell
  libcanberra-dev
  # the fuzz targets the test command runs (libFuzzer and the sanitizers' runtimes)
  clang-14 libclang-rt-14-dev
  # the Debian package and its checks (dpkg-shlibdeps, desktop-file-validate, groff)
  dpkg-dev desktop-file-utils groff-base
)
if $bench; then
  # the six-application desktop and the window arranger that lays it out
  packages+=(libreoffice-writer libreoffice-gtk3 thunar mousepad xfce4-terminal wmctrl)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
# Recommended packages come along: the test applications and the headless
# desktop rely on some of them (GSettings schemas, icon themes, fonts).
"${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
