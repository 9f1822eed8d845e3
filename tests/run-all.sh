#!/usr/bin/env bash
# Installs what the tests need when it is missing, then builds with warnings
# as errors and runs every test twice: with g++, and with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer; builds a Release
# configuration and the Debian package, which it checks, and builds the
# package again in a clean Debian root and runs its autopkgtest; then
# cross-builds the Windows host and runs its tests under wine, and runs each
# fuzz target for FUZZ_SECONDS (20) seconds.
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
run() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -DTAVIKO_WERROR=ON -DTAVIKO_REQUIRE_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

run build-gcc -DCMAKE_CXX_COMPILER=g++
run build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DTAVIKO_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
# A Release build, so that warnings that only optimisation shows fail too.
cmake -S . -B build-release -DTAVIKO_WERROR=ON -DTAVIKO_REQUIRE_TESTS=ON -DCMAKE_BUILD_TYPE=Release
cmake --build build-release -j "$jobs"
bash tests/package/debian_package_test.sh .
# The package where Debian builds it: a clean root with its Build-Depends
# alone, then its autopkgtest there.
bash tests/package/clean_root_build_test.sh . || [ $? -eq 77 ]  # 77: skipped, and it says why
bash tests/host/win32/run.sh build-gcc
bash tests/fuzz/run.sh
