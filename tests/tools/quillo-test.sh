#!/usr/bin/env bash
# quillo, the application, started as a user starts it: with a photo it opens
# its window and keeps running; a photo it cannot show is one line on
# standard error, exit status 1 and no window.
# Usage: quillo-test.sh QUILLO FIXTURES_DIR
set -u
app=$1
fixtures=$2
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Refused before any window: the status and exactly one line naming the file.
check_refused() {
  local expected_status=$1 says=$2; shift 2
  timeout 20 "$app" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  # Qt's own notes (the runtime folder, a decoder's warning) are not ours to count.
  grep -v -e '^QStandardPaths:' -e '^qt\.' "$work/err" >"$work/err.lines"
  [ $status -eq "$expected_status" ] || fail "$*: exit status $status, not $expected_status"
  [ "$(wc -l <"$work/err.lines")" -eq 1 ] || fail "$*: $(wc -l <"$work/err.lines") lines on standard error"
  grep -q -- "$says" "$work/err.lines" || fail "$*: '$(cat "$work/err.lines")' does not say '$says'"
}
check_refused 1 "missing.jpg" "$work/missing.jpg"
check_refused 1 "not-an-image.jpg" "$fixtures/not-an-image.jpg"
check_refused 1 "huge-30000x30000.png" "$fixtures/huge-30000x30000.png"
check_refused 1 "truncated.jpg" "$fixtures/truncated.jpg"
check_refused 2 "at most one photo" "$fixtures/c00_A4.jpg" "$fixtures/c00_A4.jpg"

"$app" --help >"$work/help" 2>/dev/null || fail "--help: exit status $?"
grep -q "Usage: quillo" "$work/help" || fail "--help says no usage"

# With a good photo the window opens and stays until it is closed. Its
# analytics session is on disk while it runs; SIGTERM ends the application
# normally, which stores the session for the next upload.
export XDG_DATA_HOME="$work/data"
export QUILLO_ANALYTICS_URL=http://127.0.0.1:1/aar.do
store="$XDG_DATA_HOME/Quillo"
"$app" "$fixtures/v00_o6_c00_A4.jpg" >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 100); do
  [ -f "$store/currentAnalyticsSessions.archive" ] && break
  sleep 0.1
done
[ -f "$store/currentAnalyticsSessions.archive" ] || fail "no current-session file while running"
if kill -0 $pid 2>/dev/null; then
  kill -TERM $pid
  wait $pid
  status=$?
  [ $status -eq 0 ] || fail "SIGTERM: exit status $status, not a normal end"
  [ -f "$store/analyticsSessions.archive" ] || fail "SIGTERM: the session was not stored"
  [ ! -f "$store/currentAnalyticsSessions.archive" ] || fail "SIGTERM: the current-session file is left"
else
  wait $pid
  fail "quit by itself with status $? ($(cat "$work/err"))"
fi

# Set but empty, the analytics address turns analytics off: nothing is written.
export XDG_DATA_HOME="$work/quiet"
QUILLO_ANALYTICS_URL= "$app" "$fixtures/c00_A4.jpg" >"$work/out" 2>"$work/err" &
pid=$!
sleep 2
kill -TERM $pid
wait $pid
[ ! -e "$work/quiet/Quillo/currentAnalyticsSessions.archive" ] && [ ! -e "$work/quiet/Quillo/analyticsSessions.archive" ] ||
  fail "analytics turned off still wrote a session"

if [ $failures -eq 0 ]; then echo "quillo: all checks passed"; fi
exit $((failures > 0))
