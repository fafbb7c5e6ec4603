#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest under an X display of
# its own (Xvfb + icewm).
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--sanitize" ]; then
    build=build-asan
    flags=(-DCMAKE_BUILD_TYPE=Debug -DQIWU_SANITIZE=ON -DQIWU_BUILD_BENCHMARKS=OFF)
    export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp"
fi

bash scripts/install-deps.sh
cmake -S . -B "$build" -DQIWU_WERROR=ON "${flags[@]}"
cmake --build "$build" -j2

export QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu
tests/support/with-display.sh ctest --test-dir "$build" --output-on-failure -j2
