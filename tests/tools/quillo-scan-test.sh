#!/usr/bin/env bash
# quillo-scan as a user runs it: pages written whole, one-line errors, the
# right exit status, and never an output file from a failed run.
# Usage: quillo-scan-test.sh QUILLO_SCAN FIXTURES_DIR
set -u
scan=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Width and height from a PNG's header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d x %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }

a4_corners=489.671875,126.109375,1169.875,162.015625,1215.125,1162.703125,429.828125,1163.265625

# A photo and its EXIF-6 twin give the same page.
for photo in c00_A4.jpg v00_o6_c00_A4.jpg; do
  out="$work/$photo.png"
  printed=$("$scan" "$fixtures/$photo" --corners "$a4_corners" --output "$out" 2>"$work/log")
  status=$?
  [ $status -eq 0 ] || fail "$photo: exit status $status"
  [ "$printed" = "$out" ] || fail "$photo: printed '$printed' instead of the path written"
  [ "$(png_size "$out")" = "734 x 1038" ] || fail "$photo: page is $(png_size "$out"), not 734 x 1038"
  grep -q 'Calculated bounds: (734.70' "$work/log" || fail "$photo: no bounds line in the log"
done

# Without --output the page goes beside the photo; without --corners the
# corners sit at 5% and 95% of each side.
cp "$fixtures/c00_A4.jpg" "$work/desk photo.jpg"
printed=$("$scan" "$work/desk photo.jpg" 2>/dev/null)
[ "$printed" = "$work/desk photo-scan.png" ] || fail "default output is '$printed'"
[ "$(png_size "$work/desk photo-scan.png")" = "1440 x 1080" ] || fail "default corners give $(png_size "$work/desk photo-scan.png")"

# Bad input: one line on standard error, the stated status, no output file.
check_refused() {
  local expected_status=$1 says=$2; shift 2
  local out="$work/refused.png"
  rm -f "$out"
  "$scan" "$@" --output "$out" >"$work/stdout" 2>"$work/stderr"
  local status=$?
  [ $status -eq "$expected_status" ] || fail "$*: exit status $status, expected $expected_status"
  [ ! -e "$out" ] || fail "$*: wrote an output file"
  [ ! -s "$work/stdout" ] || fail "$*: printed on standard output"
  local last
  last=$(tail -n 1 "$work/stderr")
  case "$last" in quillo-scan:*"$says"*) ;; *) fail "$*: last error line is '$last'" ;; esac
}
check_refused 1 "no such file" "$work/missing.jpg"
check_refused 1 "not an image" "$fixtures/not-an-image.jpg"
check_refused 1 "megapixel limit" "$fixtures/huge-30000x30000.png"
check_refused 1 "damaged or incomplete" "$fixtures/truncated.jpg"
check_refused 1 "no page came out" "$fixtures/c00_A4.jpg" --corners 1,1,2,2,3,3,4,4
check_refused 2 "eight comma-separated numbers" "$fixtures/c00_A4.jpg" --corners 1,2,3
check_refused 2 "eight comma-separated numbers" "$fixtures/c00_A4.jpg" --corners 1,2,3,4,5,6,7,nan
check_refused 2 "unknown option" "$fixtures/c00_A4.jpg" --colour
check_refused 2 "no input photo" --corners 1,2,3,4,5,6,7,8

# A folder that does not exist: the scan runs, the page cannot be written.
"$scan" "$fixtures/c00_A4.jpg" --output "$work/no/such/folder/page.png" >"$work/stdout" 2>"$work/stderr"
status=$?
[ $status -eq 1 ] || fail "unwritable output: exit status $status"
[ ! -e "$work/no" ] || fail "unwritable output: something was created"
case "$(tail -n 1 "$work/stderr")" in quillo-scan:*"no/such/folder/page.png"*) ;; *) fail "unwritable output: '$(tail -n 1 "$work/stderr")'" ;; esac

"$scan" --help | grep -q -- '--corners x0,y0' || fail "--help does not document --corners"

[ $failures -eq 0 ] && echo "quillo-scan: all cases passed"
exit $((failures > 0))
