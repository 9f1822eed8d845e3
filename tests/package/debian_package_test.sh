#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ with
# dpkg-buildpackage in a copy of
# the source, then checks it as a Debian maintainer would: lintian with every
# tag shown says nothing, hardening-check finds every feature, the installed
# files are the program, its gzipped manual page, the copyright, the
# changelog and the examples (the sample board executable), and the unpacked
# program shows its help screen.
#   debian_package_test.sh SOURCE_DIR [DIR]   (DIR: where a copy of the .deb is kept)
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir "$work/taviko-1.0.0"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source" && git ls-files -co --exclude-standard | tar -cf - -T -) | tar -xf - -C "$work/taviko-1.0.0"
else
  tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$work/taviko-1.0.0"
fi
# With TAVIKO_PACKAGE_TESTS_ELSEWHERE=1 (tests/run-all.sh, when the
# clean-root build runs) the package's tests are left to the clean-root
# build, which runs them with the package's Build-Depends alone: the same
# suite is not run a third time here.
options="parallel=$(nproc)"
[ "${TAVIKO_PACKAGE_TESTS_ELSEWHERE:-}" = 1 ] && options="nocheck $options"
(cd "$work/taviko-1.0.0" &&
  DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc >"$work/build.log" 2>&1) ||
  { tail -40 "$work/build.log"; fail "dpkg-buildpackage failed"; }
if [ "${TAVIKO_PACKAGE_TESTS_ELSEWHERE:-}" = 1 ]; then
  echo "dh_auto_test: left to the clean-root build"
else
  grep -q "tests passed, 0 tests failed" "$work/build.log" || fail "dh_auto_test ran no tests"
fi
arch=$(dpkg --print-architecture)
deb="$work/taviko_1.0.0_${arch}.deb"
[ -f "$deb" ] || fail "no $deb: $(ls "$work")"

# lintian on the source and the binary package: not one tag, pedantic and
# informational ones included. (As root it first says that it should not be
# run as root; that line is not a tag.)
tags=$(lintian --pedantic --info "$work/taviko_1.0.0_${arch}.changes" 2>&1 |
  grep -v '^running with root privileges is not recommended!$' || true)
echo "lintian --pedantic --info: ${tags:-(nothing)}"
[ -z "$tags" ] || fail "lintian has tags"

dpkg-deb -x "$deb" "$work/unpacked"
# Its exit status also counts stack clash protection and control-flow
# integrity, which Debian does not turn on: each asked-for feature is read.
hardening=$(hardening-check "$work/unpacked/usr/bin/taviko" || true)
echo "$hardening"
for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
  "Read-only relocations" "Immediate binding"; do
  grep -q "^ $feature: yes" <<<"$hardening" || fail "hardening-check: no $feature"
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' ./usr/bin/taviko ./usr/libexec/taviko/taviko-node-log \
  ./usr/share/doc/taviko/changelog.gz \
  ./usr/share/doc/taviko/copyright ./usr/share/doc/taviko/examples/DEMO \
  ./usr/share/doc/taviko/examples/taviko@.service \
  ./usr/share/man/man1/taviko.1.gz | sort)
[ "$files" = "$expected" ] || fail "installed files differ: $files"
gzip -t "$work/unpacked/usr/share/man/man1/taviko.1.gz" || fail "the manual page is not gzip"
[ -x "$work/unpacked/usr/share/doc/taviko/examples/DEMO" ] || fail "the sample board is not executable"
[ -x "$work/unpacked/usr/libexec/taviko/taviko-node-log" ] || fail "the unit's log helper is not executable"
"$work/unpacked/usr/bin/taviko" </dev/null >"$work/help.txt"
cmp "$work/help.txt" "$source/tests/package/help_screen.txt" || fail "the help screen differs"

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
echo "Depends: $depends"
grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" || fail "Depends: $depends"
# Nothing but the C and C++ runtime (libgcc-s1 is libstdc++'s unwinder).
others=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -v -x -E 'libc6|libstdc\+\+6|libgcc-s1' || true)
[ -z "$others" ] || fail "other dependencies: $others"
echo "Debian package: ok"
# Kept where the caller asked, for the unit's test under a booted systemd.
if [ -n "${2:-}" ]; then
  cp "$deb" "$2/"
fi
