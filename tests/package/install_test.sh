#!/usr/bin/env bash
# Installs the build with `cmake --install` (with a prefix, and with DESTDIR)
# and runs the installed program's help screen against the expected text.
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
"$work/prefix/bin/taviko" </dev/null >"$work/help.txt"
cmp "$work/help.txt" "$source/tests/package/help_screen.txt" || fail "the help screen differs"
echo "install: ok"
