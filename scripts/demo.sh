#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, and starts the launcher when the build
# has one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2

if [ -x build/bin/platform ]; then
    exec build/bin/platform
fi
echo "demo: the build holds the shared libraries and their tests so far; the launcher is not part of it yet."
