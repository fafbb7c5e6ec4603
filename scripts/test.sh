#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest under an X display of
# its own (Xvfb + icewm).
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --fuzz       the common libraries' fuzz harnesses (clang, libFuzzer), in build-fuzz/,
#                                each for FUZZ_SECONDS (30 unless set); findings land in
#                                build-fuzz/fuzz-runs/<harness>/findings/
#   scripts/test.sh --windows    the Windows edition, cross-built with mingw-w64 in build-windows/, its
#                                tests run under Wine (a prefix in build-windows/wine-prefix); the tests
#                                that Linux programs drive are built in build/ first
#   scripts/test.sh --format     only the formatting check, on the normal build's folder: seconds, no build
# With --build-only after any of them, the build is made and no test runs (CI builds the next leg
# while this one's tests run).
set -euo pipefail
cd "$(dirname "$0")/.."

leg="${1:-}"
build_only=""
[ "${2:-}" = --build-only ] || [ "$leg" = --build-only ] && build_only=yes
[ "$leg" = --build-only ] && leg=""

if [ "$leg" = --windows ]; then
    bash scripts/install-windows-deps.sh
    # What drives the Windows programs from outside (the demo server, the release tool, the screen) is
    # Linux's: those tests are the normal build's programs, run against the Windows build under Wine.
    bash scripts/install-deps.sh
    cmake -S . -B build -DQIWU_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build -j2 --target WineEndToEndTest SignedUpdateProcessTest InstallFaultProcessTest RollbackProcessTest \
        qiwu-demo-server qiwu-release demo_release_key
    cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
        -DQIWU_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQIWU_HOST_BUILD_DIR="$PWD/build"
    cmake --build build-windows -j2
    [ -n "$build_only" ] && exit 0
    exec tests/support/with-display.sh tests/support/with-wine.sh build-windows/wine-prefix \
        ctest --test-dir build-windows --output-on-failure -j2
fi

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$leg" in
--sanitize)
    build=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DQIWU_SANITIZE=ON -DQIWU_BUILD_BENCHMARKS=OFF)
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
    ;;
--fuzz)
    build=build-fuzz
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQIWU_FUZZ=ON
        -DQIWU_FUZZ_SECONDS="${FUZZ_SECONDS:-30}")
    ;;
esac

bash scripts/install-deps.sh
cmake -S . -B "$build" -DQIWU_WERROR=ON "${flags[@]}"
if [ "$leg" = --format ]; then
    exec cmake --build "$build" --target format-check
fi
cmake --build "$build" -j2
[ -n "$build_only" ] && exit 0

if [ "$build" = build-fuzz ]; then
    # No display needed: the harnesses only read texts and write temporary files.
    exec ctest --test-dir "$build" --output-on-failure -j2 -L fuzz
fi

# The tests' temporary folders go on a memory file system when there is one that runs programs: the
# durable writes under test sync every file and folder, and on a slow disk those syncs, not the code,
# would take most of the run. The code makes the same calls either way.
if [ -z "${TMPDIR:-}" ] && scratch=$(mktemp -d /dev/shm/qiwu-tests.XXXXXX 2>/dev/null); then
    trap 'rm -rf "$scratch"' EXIT
    # Open to every user, as /tmp is: the package test runs the programs as another user.
    chmod 1777 "$scratch"
    printf '#!/bin/sh\n' >"$scratch/probe" && chmod +x "$scratch/probe" && "$scratch/probe" && export TMPDIR=$scratch
    rm -f "$scratch/probe"
fi

export QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
# The display tests take turns on their display; one labelled own_display is long and mostly waits,
# so it runs on a display of its own beside them. Its output follows theirs.
tests/support/with-display.sh ctest --test-dir "$build" --output-on-failure -L own_display \
    >"$build/own-display.log" 2>&1 &
own_display=$!
status=0
tests/support/with-display.sh ctest --test-dir "$build" --output-on-failure -j2 -LE own_display || status=$?
wait "$own_display" || status=$?
cat "$build/own-display.log"
exit "$status"
