#!/usr/bin/env bash
# quillo, the application, started as a user starts it: with a photo it opens
# its window and keeps running; with a photo it cannot open it starts all the
# same (the file manager gives it no terminal) with an alert saying why on the
# first screen, and says the same in one line on standard error; a malformed
# command line is one line and exit status 2, with no window.
# Usage: quillo-test.sh QUILLO FIXTURES_DIR
set -u
app=$1
fixtures=$2
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Our lines on standard error: Qt's own notes (the runtime folder, a decoder's
# warning) and the application's timestamped log are not ours to count.
our_lines() {
  grep -v -e '^QStandardPaths:' -e '^qt\.' -e '^[0-9-]* [0-9:.]* Quillo\[' "$1"
}

# Refused before any window: the status and exactly one line saying why.
check_refused() {
  local expected_status=$1 says=$2; shift 2
  timeout 20 "$app" "$@" >"$work/out" 2>"$work/err"
  local status=$?
  our_lines "$work/err" >"$work/err.lines"
  [ $status -eq "$expected_status" ] || fail "$*: exit status $status, not $expected_status"
  [ "$(wc -l <"$work/err.lines")" -eq 1 ] || fail "$*: $(wc -l <"$work/err.lines") lines on standard error"
  grep -q -- "$says" "$work/err.lines" || fail "$*: '$(cat "$work/err.lines")' does not say '$says'"
}
check_refused 2 "at most one photo" "$fixtures/c00_A4.jpg" "$fixtures/c00_A4.jpg"

# A photo it cannot open: the one line on standard error comes once the alert
# is up, and the application runs on until it is ended. Exit status 0 after
# SIGTERM means its run loop was there to end it normally (the signal's
# default would be 143). What the screen shows is QuilloAppTest's to check.
check_alert() {
  local photo=$1 says=$2
  # The last run's lines must not be read before this run's redirection
  # empties the file.
  rm -f "$work/err"
  XDG_DATA_HOME="$work/refused" QUILLO_ANALYTICS_URL= "$app" "$photo" >"$work/out" 2>"$work/err" &
  local pid=$!
  for _ in $(seq 600); do
    grep -qs '^quillo: ' "$work/err" && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 $pid 2>/dev/null; then
    wait $pid
    fail "$photo: quit by itself with status $? ($(cat "$work/err"))"
    return
  fi
  grep -q '^quillo: ' "$work/err" || fail "$photo: nothing said on standard error"
  kill -TERM $pid
  wait $pid
  local status=$?
  [ $status -eq 0 ] || fail "$photo: exit status $status after SIGTERM, not a normal end"
  our_lines "$work/err" >"$work/err.lines"
  [ "$(wc -l <"$work/err.lines")" -eq 1 ] || fail "$photo: $(wc -l <"$work/err.lines") lines on standard error"
  grep -q -F -- "quillo: $photo: $says" "$work/err.lines" ||
    fail "$photo: '$(cat "$work/err.lines")' does not say '$says'"
}
mkdir "$work/folder"
mkfifo "$work/pipe.jpg"
check_alert "$work/missing.jpg" "no such file"
check_alert "$fixtures/not-an-image.jpg" "not an image"
check_alert "$fixtures/truncated.jpg" "the image is damaged or incomplete"
check_alert "$fixtures/huge-30000x30000.png" "the image is 30000 x 30000 pixels"
check_alert "$work/folder" "is a folder"
check_alert "$work/pipe.jpg" "is not a regular file"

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
! grep -q '^quillo: ' "$work/err" || fail "a good photo was refused: $(cat "$work/err")"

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
