#!/usr/bin/env bash
# Installs the build with `cmake --install` (with a prefix, and with DESTDIR),
# builds the Debian package, unpacks it, runs the unpacked program's help
# screen against the expected text and reads the package's fields.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Install: the program and the manual page, nothing else.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
[ -x "$work/prefix/bin/taviko" ] || fail "no bin/taviko under the prefix"
[ -f "$work/prefix/share/man/man1/taviko.1" ] || fail "no share/man/man1/taviko.1 under the prefix"
count=$(find "$work/prefix" -type f | wc -l)
[ "$count" -eq 2 ] || fail "installed $count files, not 2: $(find "$work/prefix" -type f)"
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/taviko >/dev/null
[ -x "$work/dest/opt/taviko/bin/taviko" ] || fail "DESTDIR is not honoured"

# The package.
command -v dpkg-deb >/dev/null || { echo "dpkg-deb missing: package not checked"; exit 77; }
(cd "$build" && cpack -G DEB -B "$work/package" --config CPackConfig.cmake >/dev/null)
arch=$(dpkg --print-architecture)
deb="$work/package/taviko_1.0.0_${arch}.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work/package")"
dpkg-deb -x "$deb" "$work/unpacked"
[ -x "$work/unpacked/usr/bin/taviko" ] || fail "the package has no usr/bin/taviko"
man="$work/unpacked/usr/share/man/man1/taviko.1.gz"
[ -f "$man" ] || fail "the package has no gzipped manual page"
gzip -t "$man" || fail "the manual page is not gzip"
"$work/unpacked/usr/bin/taviko" </dev/null >"$work/help.txt"
cmp "$work/help.txt" "$source/tests/package/help_screen.txt" || fail "the help screen differs"

info=$(dpkg-deb -I "$deb")
echo "$info"
grep -q '^ Depends: .*libc6' <<<"$info" || fail "no libc6 in Depends"
grep -q '^ Depends: .*libstdc++6' <<<"$info" || fail "no libstdc++6 in Depends"
grep -q '^ Maintainer: The TAVIKO project developers <' <<<"$info" || fail "no maintainer"
grep -q '^ Version: 1.0.0$' <<<"$info" || fail "not version 1.0.0"
grep -q '^ Description: keeps a bulletin-board program running unattended$' <<<"$info" ||
  fail "no one-line description"
grep -q '^  TAVIKO counts a delay down' <<<"$info" || fail "no paragraph in the description"
echo "package and install: ok"
