#!/usr/bin/env bash
# Cross-builds taviko.exe and the in-process tests for Windows with mingw-w64,
# runs those tests under wine, then the end-to-end tests of taviko.exe under
# wine in a pseudo-terminal (part of the POSIX test binary in POSIX_BUILD).
#   tests/host/win32/run.sh POSIX_BUILD
set -euo pipefail
cd "$(dirname "$0")/../../.."
posix=$1
build=build-win32
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTAVIKO_WERROR=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)"
# One wine prefix of the build's own, shared by every test: a first start of
# wine takes some seconds.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all
(cd "$build" && ctest --output-on-failure)
export TAVIKO_WIN32_EXE="$PWD/$build/taviko.exe"
export TAVIKO_WIN32_MODES="$PWD/$build/tests/host/win32/console_modes.exe"
export TAVIKO_WIN32_CRASH="$PWD/$build/tests/host/win32/crash_board.exe"
# The test program is run itself rather than through ctest, which may be
# running the rest of that build's tests at the same time, in the same
# folder, and would write its logs over theirs.
e2e="$PWD/$posix/tests/e2e/taviko_e2e_tests"
(cd "$posix/tests/e2e" && timeout 600 "$e2e" --gtest_filter='Win32Console.*')
# The tests in a real console window need a wine server of their own start:
# one started without an X display keeps its desktop without one.
timeout 60 /usr/lib/wine/wineserver -w || /usr/lib/wine/wineserver -k || true
(cd "$posix/tests/e2e" && timeout 900 "$e2e" --gtest_filter='Win32Window.*')
