#!/usr/bin/env bash
# Installs what is missing, checks the include arrows between the layers,
# builds Quillo three ways and runs every test:
#   build/       optimised, warnings as errors, benchmarks compiled (not run)
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, every test
#   build-tsan/  ThreadSanitizer, the concurrency suites (test names *Concurrency.*)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
echo "== layering"; ./scripts/check-layers.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DQUILLO_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

echo "== plain build"
configure_and_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_BUILD_BENCHMARKS=ON
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUILLO_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (concurrency suites)"
# die_after_fork=0: tests read their PDFs back with external tools, started
# (fork, then exec at once) from a process whose workers are running.
configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$PWD/scripts/tsan.supp \
  ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R 'Concurrency\.'

echo "All tests passed."
