#!/usr/bin/env bash
# Installs what is missing, builds Quillo and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
# FIXME: the desktop window is not built yet; until it is, this shows how to
# scan from the command line.
exec ./build/quillo-scan --help
