#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it: the
# files it installs, the libraries it depends on (computed by dpkg-shlibdeps),
# lintian's verdict (any error fails), the desktop entry and the manual page,
# the icons' sizes, that the extracted program runs and knows no path of the
# build machine, and that `cmake --install` puts a stripped program in place.
# Exits non-zero and says why when anything is off.
#
#   scripts/check-package.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

cpack -G DEB -B "$work" --config "$build_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/*.deb)
((${#debs[@]} == 1)) || fail "expected one package, found ${#debs[@]}"
deb=${debs[0]}

# Exactly these files, nothing of the tests, benchmarks or libraries.
sizes=(16 22 24 32 48 64 128 256 512)
expected=(./usr/bin/glintkey ./usr/share/applications/glintkey.desktop ./usr/share/man/man1/glintkey.1.gz
  ./usr/share/doc/glintkey/copyright ./usr/share/doc/glintkey/changelog.gz
  ./usr/share/glintkey/demo.sh ./usr/share/glintkey/headless-desktop.sh
  ./usr/share/gnome-shell/extensions/glintkey@orvello.com/metadata.json
  ./usr/share/gnome-shell/extensions/glintkey@orvello.com/extension.js)
for size in "${sizes[@]}"; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/glintkey.png")
done
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [[ $actual != "$wanted" ]]; then
  diff <(echo "$wanted") <(echo "$actual") >&2 || true
  fail "the package's files differ from the expected list (< expected, > found)"
fi

# Computed from the program's libraries: the toolkit, X, Wayland, the buses
# and the sound theme, and no development package.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6network6 libx11-6 libxtst6 libxi6 libxcb-randr0 libxkbcommon-x11-0 \
  libwayland-client0 libxkbcommon0 libsystemd0 libcanberra0; do
  [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends lacks $library: $depends"
done
[[ $depends != *-dev* ]] || fail "Depends names a development package: $depends"

# Debian's own checks of the package; warnings are printed, errors fail.
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.log" >&2 || true
((lintian_status == 0)) || fail "lintian reports errors (above)"

dpkg-deb -x "$deb" "$work/root"
version=$(dpkg-deb -f "$deb" Version)
said=$("$work/root/usr/bin/glintkey" --version)
[[ $said == "glintkey $version" ]] || fail "the packaged program says '$said', the package is $version"

desktop-file-validate "$work/root/usr/share/applications/glintkey.desktop" ||
  fail "the desktop entry is not valid"
warnings=$(zcat "$work/root/usr/share/man/man1/glintkey.1.gz" | groff -man -Tutf8 -z -ww 2>&1)
[[ -z $warnings ]] || fail "the manual page has warnings: $warnings"
for size in "${sizes[@]}"; do
  measured=$(identify -format '%wx%h' "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/glintkey.png")
  [[ $measured == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $measured"
done

# The demo is found beside the installed program, not in the source tree the
# program was built from: no path of the build machine is left in it.
source_dir=$(pwd -P)
if grep -qF "$source_dir" "$work/root/usr/bin/glintkey"; then
  fail "the packaged program holds the build machine's path $source_dir"
fi
[[ -x $work/root/usr/share/glintkey/demo.sh ]] || fail "the demo script is not installed executable"

# A plain `cmake --install` installs the program stripped, as the package has it.
DESTDIR="$work/installed" cmake --install "$build_dir" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
installed=$work/installed/usr/bin/glintkey
if readelf -S "$installed" | grep -q '\.debug_info'; then
  fail "cmake --install put an unstripped program in place ($(stat -c %s "$installed") bytes)"
fi

echo "check-package: $(basename "$deb") holds ${#expected[@]} files; Depends: $depends"
