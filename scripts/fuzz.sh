#!/usr/bin/env bash
# Builds the analytics archive fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs it.
#   scripts/fuzz.sh [SECONDS] [BUILD_DIR]     (default: 120 seconds, build-fuzz)
# Findings (crash-*, timeout-*, oom-*) are written to BUILD_DIR/findings; the
# corpus grows in BUILD_DIR/corpus and is reused by the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
dir=${2:-build-fuzz}

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQUILLO_BUILD_FUZZERS=ON -DQUILLO_SANITIZE=fuzzer-no-link,address,undefined >/dev/null
cmake --build "$dir" -j "${JOBS:-2}" --target analytics_archive_fuzzer

mkdir -p "$dir/corpus" "$dir/findings"
# Seed an empty corpus with the smallest valid file of each kind: a date, an
# empty list, and a list holding one record with a key of every type.
if [ -z "$(ls -A "$dir/corpus")" ]; then
  printf 'QANA\x00\x01\x01\x41\xd2\x65\x80\xb4\x87\xe6\xb6' >"$dir/corpus/date"
  printf 'QANA\x00\x01\x0a\x00\x00\x00\x00' >"$dir/corpus/empty-list"
  printf 'QANA\x00\x01\x0a\x00\x00\x00\x01\x00\x00\x00\x06'\
'\x00\x00\x00\x09startTime\x01\x41\xd2\x65\x80\xb4\x87\xe6\xb6'\
'\x00\x00\x00\x06events\x07\x00\x00\x00\x01\x00\x00\x00\x03abc\x00\x00\x00\x03'\
'\x00\x00\x00\x06errors\x08\x00\x00\x00\x01\x02\x41\xd2\x65\x80\xb4\x87\xe6\xb6\x00\x00\x00\x01E'\
'\x00\x00\x00\x08accuracy\x03\x00\x00\x00\x00'\
'\x00\x00\x00\x07crashed\x05\x01'\
'\x00\x00\x00\x06apiKey\x06\x00\x00\x00\x01K' >"$dir/corpus/one-record"
fi
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0 \
  "$dir/tests/analytics_archive_fuzzer" "$dir/corpus" \
  -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -malloc_limit_mb=256 \
  -artifact_prefix="$dir/findings/" -print_final_stats=1
