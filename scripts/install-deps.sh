#!/usr/bin/env bash
# Installs the Debian packages Glintkey needs, and only those that are
# missing. Safe to run again.
#
#   install-deps.sh            what the tests need (the test command's set):
#                              the program's, the demo's and the tests' own
#   install-deps.sh --program  what building and running the program and its
#                              demo need, nothing of the tests (the start command's)
#   install-deps.sh --bench    the tests' set and what the desktop benchmarks
#                              start (bench/desktop_apps.sh, bench/scale.py), which no test needs
set -euo pipefail

mode=tests
case "${1:-}" in
  "") ;;
  --program) mode=program ;;
  --bench) mode=bench ;;
  *)
    echo "usage: $0 [--program | --bench]" >&2
    exit 2
    ;;
esac

packages=(
  # building the program
  cmake g++ make pkg-config nlohmann-json3-dev
  # desktop queries, hot keys, keyboard capture, layout lookups and synthesized
  # clicks (XCB, Xlib, XTest, XInput 2, xkbcommon)
  libxcb1-dev libxcb-randr0-dev libxcb-res0-dev
  libx11-dev libx11-xcb-dev libxtst-dev libxi-dev libxkbcommon-dev libxkbcommon-x11-dev
  # the accessibility layer (sd-bus) and the bus it reads
  libsystemd-dev dbus at-spi2-core
  # labels, notice, icons, tray and notifications (Qt 6 Widgets, D-Bus and the X11 platform plugin)
  qt6-base-dev qt6-qpa-plugins
  # the Wayland platform: its client library, protocol generator and protocol
  # files (KWin's fake input among KDE's)
  libwayland-dev wayland-protocols plasma-wayland-protocols
  # the sound theme's bell
  libcanberra-dev
  # the headless demo: its private desktop, its application and its screenshots
  xvfb openbox gtk-3-examples libatk-adaptor xdotool imagemagick
)
if [[ $mode != program ]]; then
  packages+=(
    # the test and benchmark frameworks
    libgtest-dev libgmock-dev libbenchmark-dev
    # the desktop tests' tools and test applications (Python GTK, AT-SPI reads,
    # a tray to embed the tray icon in)
    x11-utils python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 python3-pyatspi tint2
    # real applications of the desktop tests: a Qt 5 application, a GTK 4
    # application and two browsers (Chromium also for the menu tests' open list box)
    featherpad gnome-calculator chromium firefox-esr
    # the latency benchmark's first-frame signal (DAMAGE); built with the rest, never run by the tests
    libxdamage-dev
    # a font for the widget tests
    fonts-dejavu-core
    # the Wayland desktop tests: a headless compositor, screenshots, typed keys,
    # Qt's Wayland platform plugin for the Qt test programs, and GTK 4's widget
    # factory
    sway grim wtype qt6-wayland gtk-4-examples
    # the KWin desktop tests' compositor (the GNOME tests need gnome-shell,
    # installed by hand: it brings PipeWire's ALSA plugin, whose leaks the
    # sanitizer run reports in every program that beeps)
    kwin-wayland
    # the Debian package and its checks (dpkg-shlibdeps, desktop-file-validate, groff, lintian)
    dpkg-dev desktop-file-utils groff-base lintian
    # the fuzz targets the test command runs (libFuzzer and the sanitizers' runtimes)
    clang-14 libclang-rt-14-dev
  )
fi
if [[ $mode == bench ]]; then
  # the six-application desktop and the window arranger that lays it out
  # bench/scale.py also opens a Calc sheet.
  packages+=(libreoffice-writer libreoffice-calc libreoffice-gtk3 thunar mousepad xfce4-terminal wmctrl)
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
