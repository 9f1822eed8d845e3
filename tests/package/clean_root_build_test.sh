#!/usr/bin/env bash
# Builds the Debian package where Debian builds it: in a new bookworm root of
# the buildd variant (mmdebstrap) that gets only what Build-Depends names
# (apt-get build-dep), with dpkg-buildpackage and the package's tests; then
# installs autopkgtest in that root and runs the package's own autopkgtest
# against the package just built.
#   clean_root_build_test.sh SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
if ! command -v mmdebstrap >/dev/null; then
  echo "mmdebstrap missing: the clean-root build is not checked"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the clean-root build is not checked (mmdebstrap's root mode mounts /dev and /proc)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in/taviko-1.0.0" "$work/out"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$source" && git ls-files -co --exclude-standard | tar -cf - -T -) |
    tar -xf - -C "$work/in/taviko-1.0.0"
else
  tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -xf - -C "$work/in/taviko-1.0.0"
fi

# In the root: the build as a buildd makes it, then the autopkgtest on the
# package it made. Each step's log comes back out.
cat >"$work/in/build.sh" <<'SCRIPT'
set -eu
cd /build/taviko-1.0.0
export DEBIAN_FRONTEND=noninteractive
apt-get build-dep -y -q ./ >/build/build-dep.log 2>&1
DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -us -uc -b >/build/build.log 2>&1
apt-get install -y -q --no-install-recommends autopkgtest >/build/autopkgtest-install.log 2>&1
autopkgtest --output-dir /build/autopkgtest ../taviko_1.0.0_*.deb ./ -- null \
  >/build/autopkgtest.log 2>&1
SCRIPT

status=0
mmdebstrap --variant=buildd --mode=root \
  --customize-hook='mkdir -p "$1/build"' \
  --customize-hook="sync-in $work/in /build" \
  --customize-hook='chroot "$1" sh /build/build.sh || touch "$1/build/failed"' \
  --customize-hook="sync-out /build $work/out" \
  bookworm /dev/null >"$work/mmdebstrap.log" 2>&1 || status=$?
show() { for log in "$@"; do [ -f "$work/out/$log" ] && { echo "== $log"; tail -40 "$work/out/$log"; }; done; }
if [ $status -ne 0 ]; then
  tail -30 "$work/mmdebstrap.log"
  echo "FAIL: mmdebstrap failed ($status)"
  exit 1
fi
if [ -f "$work/out/failed" ]; then
  show build-dep.log build.log autopkgtest-install.log autopkgtest.log
  echo "FAIL: the build or the autopkgtest in the clean root failed"
  exit 1
fi
grep -q "tests passed, 0 tests failed" "$work/out/build.log" ||
  { show build.log; echo "FAIL: the build in the clean root ran no tests"; exit 1; }
# What was skipped there for want of a tool, said by the tests themselves.
grep -o 'needs [^,]*, which is not installed' "$work/out/build.log" | sort -u || true
grep -E '^smoke +PASS' "$work/out/autopkgtest.log" ||
  { show autopkgtest.log; echo "FAIL: the autopkgtest did not pass"; exit 1; }
echo "clean-root build and autopkgtest: ok"
