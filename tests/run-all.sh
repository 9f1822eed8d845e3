#!/usr/bin/env bash
# Installs what the tests need when it is missing, then builds with warnings
# as errors and runs every test twice: with g++, and with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer; builds a Release
# configuration and the Debian package, which it checks, boots its example
# unit under systemd in a container, plays its example pod under podman,
# builds the package again in a clean Debian root and runs its autopkgtest;
# then cross-builds the Windows host and runs its tests under wine, and runs the
# fuzz targets for FUZZ_SECONDS (20) seconds, side by side. The stages run
# side by side; each one's output and time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v clang++ >/dev/null || need+=(clang)
command -v pkg-config >/dev/null || need+=(pkg-config)
[ -f /usr/include/vterm.h ] || need+=(libvterm-dev)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v tmux >/dev/null || need+=(tmux)
command -v screen >/dev/null || need+=(screen)
command -v groff >/dev/null || need+=(groff-base)
command -v man >/dev/null || need+=(man-db)
command -v dpkg-buildpackage >/dev/null || need+=(dpkg-dev)
command -v dh >/dev/null || need+=(debhelper)
command -v lintian >/dev/null || need+=(lintian)
command -v hardening-check >/dev/null || need+=(devscripts)
command -v Xvfb >/dev/null || need+=(xvfb)
/usr/bin/python3 -c "import gi; gi.require_version('Vte', '2.91')" 2>/dev/null ||
  need+=(python3-gi gir1.2-vte-2.91)
command -v kitty >/dev/null || need+=(kitty)
command -v xdotool >/dev/null || need+=(xdotool)
command -v pkill >/dev/null || need+=(procps)
command -v systemd-analyze >/dev/null || need+=(systemd)
command -v mmdebstrap >/dev/null || need+=(mmdebstrap)
command -v systemd-nspawn >/dev/null || need+=(systemd-container)
command -v podman >/dev/null || need+=(podman)
command -v runc >/dev/null || need+=(runc)
command -v gzip >/dev/null || need+=(gzip)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || need+=(wine64)
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi
# clang's sanitizer runtime comes in its own package on some systems.
if ! echo 'int main(){}' | clang++ -x c++ -fsanitize=address,undefined -o /dev/null - 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q libclang-rt-dev || true
fi

jobs=$(nproc)
logs=$(mktemp -d)
# The stages run side by side, each with its output in a log of its own; once
# all have ended, each log is shown whole, stage by stage, then each stage's
# time.
names=()
launch() {
  local i=${#names[@]}
  names+=("$1")
  shift
  (
    start=$SECONDS status=0
    "$@" >"$logs/$i.log" 2>&1 </dev/null || status=$?
    echo "$status $((SECONDS - start))" >"$logs/$i.end"
  ) &
}
report() {
  local i status seconds failed=0 times=()
  for i in "${!names[@]}"; do
    echo "== ${names[$i]}"
    cat "$logs/$i.log" 2>/dev/null || true
    read -r status seconds <"$logs/$i.end" 2>/dev/null || { status=1 seconds=$((SECONDS)); }
    [ "$status" -eq 0 ] || failed=1
    times+=("$(printf '%-44s %5d s%s' "${names[$i]}" "$seconds" "$([ "$status" -eq 0 ] || echo "  FAILED ($status)")")")
  done
  printf '\nStage times, side by side (%d s in all):\n' "$SECONDS"
  printf '  %s\n' "${times[@]}"
  return $failed
}
trap 'rm -rf "$logs"' EXIT
# Each test ctest showed as "(Skipped)", with the reason it gave.
skip_reasons() {
  awk '/^[0-9]+\/[0-9]+ Test: / { name = $3 }
       / Skipped$/ { getline reason; printf "  %s: %s\n", name, reason }' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null | sort -u
}
# A build and its tests: the tests side by side as many as there are cores,
# then the timing tests (label "timing": terminals that must answer within
# the program's half-second wait) side by side among themselves, one build's
# at a time, while nothing else of that build runs.
run() {
  local dir=$1 status=0
  shift
  rm -f "$dir/.built"
  cmake -S . -B "$dir" -DTAVIKO_WERROR=ON -DTAVIKO_REQUIRE_TESTS=ON \
    -DTAVIKO_TIMING_TESTS_ALONE=OFF "$@" &&
    cmake --build "$dir" -j "$jobs" && touch "$dir/.built" || return 1
  (cd "$dir" && ctest --output-on-failure -j "$jobs" -LE timing) || status=$?
  echo "Skipped tests and why:"
  skip_reasons "$dir"
  (cd "$dir" && flock "$logs/timing.lock" ctest --output-on-failure -j 8 -L timing) || status=$?
  echo "Skipped timing tests and why:"
  skip_reasons "$dir"
  return $status
}
# The package and its checks, then its example unit under a booted systemd
# and its example pod file under podman (each says why when it is skipped,
# 77).
package() {
  local debs status=0
  debs=$(mktemp -d)
  bash tests/package/debian_package_test.sh . "$debs" || status=$?
  if [ $status -eq 0 ]; then
    bash tests/package/systemd_boot_test.sh "$debs"/taviko_*.deb || [ $? -eq 77 ] || status=1
    bash tests/package/pod_test.sh "$debs"/taviko_*.deb docs/examples/taviko-node.yaml ||
      [ $? -eq 77 ] || status=1
  fi
  rm -rf "$debs"
  return $status
}
# The clean-root build says why when it is skipped (77).
clean_root() { bash tests/package/clean_root_build_test.sh . || [ $? -eq 77 ]; }
# The Windows host's end-to-end tests are part of the g++ build's test
# program: they start once it is built.
windows_host() {
  while [ ! -e build-gcc/.built ]; do
    [ -e "$logs/0.end" ] && { echo "the g++ build failed: no end-to-end tests of taviko.exe"; return 1; }
    sleep 2
  done
  bash tests/host/win32/run.sh build-gcc
}

# The package's tests run once in a package build: in the clean root where
# it can be made (as root, with mmdebstrap), else in the package built here.
if [ "$(id -u)" -eq 0 ] && command -v mmdebstrap >/dev/null; then
  export TAVIKO_PACKAGE_TESTS_ELSEWHERE=1
fi
launch "g++ build and tests" run build-gcc -DCMAKE_CXX_COMPILER=g++
launch "clang sanitizer build and tests" run build-sanitize -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVIKO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# A Release build, so that warnings that only optimisation shows fail too.
launch "Release build" bash -c 'cmake -S . -B build-release -DTAVIKO_WERROR=ON \
  -DTAVIKO_REQUIRE_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null &&
  cmake --build build-release -j "$1"' _ "$jobs"
launch "Debian package, its checks, its unit and pod" package
# The package where Debian builds it: a clean root with its Build-Depends
# alone, then its autopkgtest there.
launch "clean-root build and autopkgtest" clean_root
launch "Windows host under wine" windows_host
launch "fuzz targets" bash tests/fuzz/run.sh
wait
report
