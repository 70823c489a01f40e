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
  printed=$("$scan" "$fixtures/$photo" --corners "$a4_corners" --output "$out" --verbose 2>"$work/log")
  status=$?
  [ $status -eq 0 ] || fail "$photo: exit status $status"
  [ "$printed" = "$out" ] || fail "$photo: printed '$printed' instead of the path written"
  [ "$(png_size "$out")" = "734 x 1038" ] || fail "$photo: page is $(png_size "$out"), not 734 x 1038"
  grep -q 'Calculated bounds: (734.70' "$work/log" || fail "$photo: no bounds line in the log"
done

# The pipeline's log lines only with --verbose (-v); without it, standard
# error stays empty when standard error is not a terminal.
"$scan" "$fixtures/c00_A4.jpg" --corners "$a4_corners" --output "$work/quiet.png" >/dev/null 2>"$work/log"
[ ! -s "$work/log" ] || fail "without --verbose standard error has: $(head -n 1 "$work/log")"
for flag in --verbose -v; do
  "$scan" "$fixtures/c00_A4.jpg" --corners "$a4_corners" --output "$work/verbose.png" $flag >/dev/null 2>"$work/log"
  grep -q 'Quillo\[.*\] Start\.\.\.' "$work/log" || fail "$flag: no first log line"
  grep -q 'Quillo\[.*\] 9 -' "$work/log" || fail "$flag: no last log line"
done

# On a terminal: the progress bar and the path written, and no log lines
# without --verbose.
if command -v script >/dev/null; then
  script -qec "'$scan' '$fixtures/c00_A4.jpg' --output '$work/tty.png'" /dev/null >"$work/tty" 2>&1
  grep -q '\] 100%' "$work/tty" || fail "terminal: no progress bar"
  grep -q "$work/tty.png" "$work/tty" || fail "terminal: the path written is not shown"
  ! grep -q 'Quillo\[' "$work/tty" || fail "terminal: log lines without --verbose"
fi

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
check_refused 1 "the corners enclose no page" "$fixtures/c00_A4.jpg" --corners 1,1,2,2,3,3,4,4
# 300 x 0.1 pixels, enlarged until its short side is 320 pixels: 960000 x 320.
check_refused 1 "more than the 200-megapixel limit" "$fixtures/c00_A4.jpg" --corners 10,10,310,10,310,10.1,10,10.1
# Flat photos as PPM, which Qt reads: a colour channel that is zero
# everywhere leaves no background to even out.
flat_ppm() { printf 'P6\n64 48\n255\n'; for _ in $(seq 3072); do printf "$1"; done; }
flat_ppm '\000\000\000' >"$work/black.ppm"
flat_ppm '\377\000\000' >"$work/red.ppm"
check_refused 1 "no red, green, blue at all" "$work/black.ppm"
check_refused 1 "no green, blue at all" "$work/red.ppm"
check_refused 2 "eight comma-separated numbers" "$fixtures/c00_A4.jpg" --corners 1,2,3
check_refused 2 "eight comma-separated numbers" "$fixtures/c00_A4.jpg" --corners 1,2,3,4,5,6,7,nan
check_refused 2 "unknown option" "$fixtures/c00_A4.jpg" --colour
check_refused 2 "no input photo" --corners 1,2,3,4,5,6,7,8
# An interrupted copy of a photo is refused, not scanned into a blank page.
head -c "$(($(stat -c %s "$fixtures/c00_A4.jpg") / 2))" "$fixtures/c00_A4.jpg" >"$work/cut.jpg"
check_refused 1 "damaged or incomplete" "$work/cut.jpg"
# A pipe as input is refused at once, never waited on.
mkfifo "$work/pipe.jpg"
timeout 10 "$scan" "$work/pipe.jpg" --output "$work/refused.png" 2>"$work/stderr"
status=$?
[ $status -eq 1 ] || fail "pipe input: exit status $status (124 is a hang)"
grep -q "is not a regular file" "$work/stderr" || fail "pipe input: '$(cat "$work/stderr")'"

# Outputs that cannot take the page are found before the scan: no log line
# of the pipeline, even with --verbose, one line, status 1.
check_output_refused() {
  local says=$1 output=$2 input=${3:-$fixtures/c00_A4.jpg}
  "$scan" "$input" --verbose --output "$output" >"$work/stdout" 2>"$work/stderr"
  local status=$?
  [ $status -eq 1 ] || fail "--output $output: exit status $status"
  ! grep -q 'Start\.\.\.' "$work/stderr" || fail "--output $output: scanned before refusing"
  case "$(tail -n 1 "$work/stderr")" in quillo-scan:*"$says"*) ;; *) fail "--output $output: '$(tail -n 1 "$work/stderr")'" ;; esac
}
check_output_refused "does not exist" "$work/no/such/folder/page.png"
[ ! -e "$work/no" ] || fail "unwritable output: something was created"
check_output_refused "is a folder" "$work"
# The input is never the output, also through a link.
cp "$fixtures/c00_A4.jpg" "$work/photo.jpg"
ln "$work/photo.jpg" "$work/same.jpg"
check_output_refused "is the input photo itself" "$work/photo.jpg" "$work/photo.jpg"
check_output_refused "is the input photo itself" "$work/same.jpg" "$work/photo.jpg"
cmp -s "$work/photo.jpg" "$fixtures/c00_A4.jpg" || fail "the input photo was touched"

# A device is written into, never replaced; standard output takes the page
# itself; standard input gives the photo; a full device is a failure.
"$scan" "$fixtures/c00_A4.jpg" --output /dev/null >/dev/null 2>&1 || fail "--output /dev/null failed"
[ -c /dev/null ] || fail "/dev/null is no longer a device"
"$scan" "$fixtures/c00_A4.jpg" --output - 2>/dev/null >"$work/stdout.png"
[ "$(png_size "$work/stdout.png")" = "1440 x 1080" ] || fail "--output - gave $(png_size "$work/stdout.png")"
"$scan" - <"$fixtures/c00_A4.jpg" 2>/dev/null >"$work/stdin.png"
cmp -s "$work/stdin.png" "$work/stdout.png" || fail "input - did not give the same page on standard output"
if [ -e /dev/full ]; then
  "$scan" "$fixtures/c00_A4.jpg" --output /dev/full >/dev/null 2>"$work/stderr"
  [ $? -eq 1 ] || fail "--output /dev/full: not a failure"
fi
# A path that cannot be printed is a failure, though the page is written.
"$scan" "$fixtures/c00_A4.jpg" --output "$work/unprinted.png" >&- 2>"$work/stderr"
[ $? -eq 1 ] || fail "closed standard output: not a failure"

# File names are bytes: a Latin-1 name is read, written and printed as given.
latin1="$work/caf$(printf '\351')"
cp "$fixtures/c00_A4.jpg" "$latin1.jpg"
printed=$("$scan" "$latin1.jpg" 2>/dev/null)
[ "$printed" = "$latin1-scan.png" ] || fail "Latin-1 name printed as '$printed'"
[ -f "$latin1-scan.png" ] || fail "Latin-1 name: the page is not under the name printed"

# The page found by itself: --detect prints corners near the true ones (or
# none on a flat photo) and writes nothing; --corners auto scans with them;
# several photos go into a folder, each failure reported, the rest scanned.
near() { awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, ","); split(b, y, ",");
  for (i = 1; i <= 8; i++) if (x[i] - y[i] > 3 || y[i] - x[i] > 3) exit 1 }'; }
before=$(ls "$work" | wc -l)
"$scan" --detect "$fixtures/c00_A4.jpg" "$work/black.ppm" "$fixtures/not-an-image.jpg" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 1 ] || fail "--detect with a bad photo: not exit status 1"
found=$(awk -v p="$fixtures/c00_A4.jpg" '$1 == p { print $2 }' "$work/stdout")
near "$found" "$a4_corners" || fail "--detect found '$found'"
grep -qx "$work/black.ppm none" "$work/stdout" || fail "--detect on a flat photo: '$(cat "$work/stdout")'"
grep -q "not-an-image.jpg: not an image" "$work/stderr" || fail "--detect: the bad photo is not reported"
[ "$(ls "$work" | wc -l)" -eq "$before" ] || fail "--detect wrote something"
"$scan" "$fixtures/c00_A4.jpg" --corners auto --output "$work/auto.png" >/dev/null 2>&1 || fail "--corners auto failed"
case "$(png_size "$work/auto.png")" in 73[45]" x "10[34][0-9]) ;; *) fail "--corners auto gave $(png_size "$work/auto.png")" ;; esac
check_refused 1 "no page found" "$work/black.ppm" --corners auto
mkdir "$work/batch"
"$scan" "$fixtures/c00_A4.jpg" "$fixtures/truncated.jpg" "$fixtures/v00_o6_c00_A4.jpg" --corners auto \
  --output-dir "$work/batch" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 1 ] || fail "batch with a failing photo: not exit status 1"
[ -f "$work/batch/c00_A4-scan.png" ] && [ -f "$work/batch/v00_o6_c00_A4-scan.png" ] || fail "batch: pages missing"
[ "$(wc -l <"$work/stdout")" -eq 2 ] || fail "batch: $(wc -l <"$work/stdout") paths printed"
grep -q "truncated.jpg: the image is damaged" "$work/stderr" || fail "batch: the failure is not reported"
check_refused 2 "several photos need --output-dir" "$fixtures/c00_A4.jpg" "$fixtures/c00_A4.jpg"

# Two photos never share a page, and no page takes an input's name: the
# second of two NAMEs becomes NAME-2-scan.png (with a line saying so), and
# a photo already in the output folder under a page's name is left alone.
mkdir -p "$work/a" "$work/b" "$work/collide"
cp "$fixtures/c00_A4.jpg" "$work/a/x.jpg"
cp "$fixtures/v00_o6_c00_A4.jpg" "$work/b/x.jpg"
"$scan" "$fixtures/c00_A4.jpg" --output "$work/x.png" >/dev/null 2>&1
cp "$fixtures/c00_A4.jpg" "$work/collide/x-scan.png"
"$scan" "$work/a/x.jpg" "$work/b/x.jpg" "$work/x.png" "$work/collide/x-scan.png" \
  --output-dir "$work/collide" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 0 ] || fail "colliding batch: exit status not 0: $(cat "$work/stderr")"
sort "$work/stdout" >"$work/printed"
printf '%s\n' "$work/collide/x-2-scan.png" "$work/collide/x-3-scan.png" "$work/collide/x-4-scan.png" \
  "$work/collide/x-scan-scan.png" | sort >"$work/expected"
cmp -s "$work/printed" "$work/expected" || fail "colliding batch printed: $(tr '\n' ' ' <"$work/stdout")"
[ "$(grep -c 'its page goes to' "$work/stderr")" -eq 3 ] || fail "colliding batch: renames not reported: $(cat "$work/stderr")"
cmp -s "$work/collide/x-scan.png" "$fixtures/c00_A4.jpg" || fail "colliding batch: an input photo was replaced"
# The photos' pages, in order: a/x.jpg, b/x.jpg, x.png (a page, scanned again), collide/x-scan.png.
for page in "x-2 1440 x 1080" "x-3 1440 x 1080" "x-4 1296 x 972" "x-scan 1440 x 1080"; do
  set -- $page
  [ "$(png_size "$work/collide/$1-scan.png")" = "$2 x $4" ] || fail "colliding batch: $1-scan.png is $(png_size "$work/collide/$1-scan.png")"
done

# A batch with a manifest: one line a photo; a rerun passes over the pages
# recorded and there, scans again what failed, what is missing and what was
# never recorded, and reads past a line cut short by a killed run. Photos
# come from a list on standard input too.
mkdir -p "$work/m/photos" "$work/m/out"
cp "$fixtures/c00_A4.jpg" "$work/m/photos/one.jpg"
cp "$fixtures/v00_o6_c00_A4.jpg" "$work/m/photos/two.jpg"
cp "$fixtures/truncated.jpg" "$work/m/photos/bad.jpg"
manifest=$work/m/manifest.jsonl
printf '%s\n' "$work/m/photos/two.jpg" "" "$work/m/photos/bad.jpg" |
  "$scan" "$work/m/photos/one.jpg" --inputs - --corners "$a4_corners" --output-dir "$work/m/out" \
  --manifest "$manifest" --mode grey >"$work/stdout" 2>"$work/stderr"
[ $? -eq 1 ] || fail "manifest batch with a damaged photo: not exit status 1"
[ "$(wc -l <"$manifest")" -eq 3 ] || fail "manifest: $(wc -l <"$manifest") lines, not 3"
grep -F "\"input\":\"$work/m/photos/one.jpg\"" "$manifest" | grep -F "\"output\":\"$work/m/out/one-scan.png\"" |
  grep -F '"corners":[489.67,126.11,1169.88,162.02,1215.13,1162.7,429.83,1163.27]' |
  grep -F '"corners_from":"given"' | grep -F '"confidence":null' | grep -F '"mode":"grey"' | grep -F '"pages":1' |
  grep -F '"failure":null' | grep -q '"seconds":[0-9.]*[,}]' || fail "manifest line of one.jpg: $(grep one.jpg "$manifest")"
grep -F bad.jpg "$manifest" | grep -F '"pages":0' | grep -F '"corners":null' | grep -q '"failure":".*bad.jpg: the image is damaged' ||
  fail "manifest line of bad.jpg: $(grep bad.jpg "$manifest")"
rerun() {
  "$scan" "$work/m/photos/one.jpg" "$work/m/photos/two.jpg" "$work/m/photos/bad.jpg" --corners "$a4_corners" \
    --output-dir "$work/m/out" --manifest "$manifest" --mode grey >"$work/stdout" 2>"$work/stderr"
}
cp "$fixtures/c00_A4.jpg" "$work/m/photos/bad.jpg"
rm "$work/m/out/two-scan.png"
printf '{"input":"%s","out' "$work/m/photos/one.jpg" >>"$manifest"
rerun || fail "manifest rerun: $(cat "$work/stderr")"
printf '%s\n' "$work/m/out/bad-scan.png" "$work/m/out/two-scan.png" >"$work/expected"
sort "$work/stdout" | cmp -s - "$work/expected" || fail "manifest rerun scanned: $(tr '\n' ' ' <"$work/stdout")"
grep -q "1 of 3 photos already scanned" "$work/stderr" || fail "manifest rerun: no line on what it passed over: $(cat "$work/stderr")"
[ "$(grep -c '"pages":1' "$manifest")" -eq 4 ] || fail "manifest after the rerun: $(cat "$manifest")"
rerun && [ ! -s "$work/stdout" ] || fail "a rerun with everything done scanned: $(cat "$work/stdout")"
"$scan" "$work/m/photos/one.jpg" --corners "$a4_corners" --output-dir "$work/m/out" --manifest "$manifest" \
  --mode bw >"$work/stdout" 2>/dev/null && [ -s "$work/stdout" ] || fail "a page recorded in another mode is not scanned again"
rm "$manifest"
rerun && [ "$(wc -l <"$work/stdout")" -eq 3 ] || fail "pages not in a new manifest are not scanned again"

# Shards: two parts of the sorted photos, each its own manifest, never a
# photo in both; joined, they give the totals and the failures.
mkdir -p "$work/s/out"
for name in d c b a; do cp "$fixtures/c00_A4.jpg" "$work/s/$name.jpg"; done
cp "$fixtures/truncated.jpg" "$work/s/e.jpg"
ls "$work"/s/*.jpg >"$work/s/list"
for k in 1 2; do
  "$scan" --inputs "$work/s/list" --shard $k/2 --corners "$a4_corners" --output-dir "$work/s/out" \
    >"$work/shard$k" 2>/dev/null
done
sort "$work/shard1" "$work/shard2" | tr '\n' ' ' >"$work/printed"
[ "$(cat "$work/printed")" = "$work/s/out/a-scan.png $work/s/out/b-scan.png $work/s/out/c-scan.png $work/s/out/d-scan.png " ] ||
  fail "shards printed: $(cat "$work/printed")"
grep -q '/[ace].jpg"' "$work/s/out/manifest.1.jsonl" && ! grep -q '/[bd].jpg"' "$work/s/out/manifest.1.jsonl" ||
  fail "shard 1/2 is not every second photo from the first: $(cat "$work/s/out/manifest.1.jsonl")"
"$scan" --merge-manifests "$work/s/out" >"$work/stdout" 2>"$work/stderr"
[ $? -eq 1 ] || fail "merge with a failure: not exit status 1"
[ "$(cat "$work/stdout")" = "$work/s/out/manifest.jsonl: 5 photos, 4 pages written, 1 failed" ] ||
  fail "merge printed: $(cat "$work/stdout")"
grep -q "e.jpg: the image is damaged" "$work/stderr" || fail "merge: the failure is not printed"
sed 's/.*"input":"\([^"]*\)".*/\1/' "$work/s/out/manifest.jsonl" | tr '\n' ' ' >"$work/printed"
[ "$(cat "$work/printed")" = "$(printf '%s ' "$work"/s/[a-e].jpg)" ] || fail "merged manifest: $(cat "$work/printed")"
# As check_refused, for a batch's command lines (they name no --output).
check_batch_refused() {
  local expected_status=$1 says=$2; shift 2
  "$scan" "$@" >"$work/stdout" 2>"$work/stderr"
  local status=$?
  [ $status -eq "$expected_status" ] || fail "$*: exit status $status, expected $expected_status"
  [ ! -s "$work/stdout" ] || fail "$*: printed on standard output"
  case "$(tail -n 1 "$work/stderr")" in quillo-scan:*"$says"*) ;; *) fail "$*: last error line is '$(tail -n 1 "$work/stderr")'" ;; esac
}
check_batch_refused 1 "no shard's manifest" --merge-manifests "$work/m/photos"
check_batch_refused 1 "lists no photo" --inputs /dev/null --output-dir "$work/s/out"
check_batch_refused 1 "the list of photos cannot be read" --inputs "$work/none.txt" --output-dir "$work/s/out"
for shard in 0/2 3/2 x/2 1/0 1/2/3; do
  check_batch_refused 2 "--shard needs K/N" "$fixtures/c00_A4.jpg" --output-dir "$work/s/out" --shard $shard
done
check_batch_refused 2 "go with --output-dir" "$fixtures/c00_A4.jpg" --manifest "$work/m.jsonl"

# -- ends the options; a number too large for any photo is its own reason.
cp "$fixtures/c00_A4.jpg" "$work/-dash.jpg"
(cd "$work" && "$scan" -- -dash.jpg >"$work/stdout" 2>"$work/stderr") || fail "-- -dash.jpg: $(cat "$work/stderr")"
[ "$(cat "$work/stdout")" = "-dash-scan.png" ] || fail "-- -dash.jpg printed '$(cat "$work/stdout")'"
check_refused 1 "1e200 lies beyond any photo" "$fixtures/c00_A4.jpg" --corners 0,0,1e200,0,10,10,0,10

# An output pipe nobody reads from fails at once, never waits.
mkfifo "$work/out.fifo"
timeout 20 "$scan" "$fixtures/c00_A4.jpg" --output "$work/out.fifo" >/dev/null 2>"$work/stderr"
status=$?
[ $status -eq 1 ] || fail "pipe output without a reader: exit status $status (124 is a hang)"
grep -q "nothing reads from the pipe" "$work/stderr" || fail "pipe output: '$(cat "$work/stderr")'"

# Interrupted or over the file size limit while the page is written:
# nothing hidden is left, and the page is there whole or not at all.
mkdir "$work/signals"
for sig in INT TERM HUP; do
  for delay in 0.05 0.1 0.15 0.2 0.25 0.3 0.4; do
    "$scan" "$fixtures/c00_A4.jpg" --output "$work/signals/page.png" >/dev/null 2>&1 &
    pid=$!
    sleep "$delay"
    kill -s "$sig" "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    if [ -e "$work/signals/page.png" ]; then
      [ "$(png_size "$work/signals/page.png")" = "1440 x 1080" ] || fail "SIG$sig after ${delay}s: a torn page"
      rm -f "$work/signals/page.png"
    fi
  done
done
(ulimit -f 64; "$scan" "$fixtures/c00_A4.jpg" --output "$work/signals/limited.png" >/dev/null 2>"$work/stderr")
[ $? -eq 1 ] || fail "file size limit: not exit status 1"
grep -q "File too large" "$work/stderr" || fail "file size limit: '$(cat "$work/stderr")'"
[ ! -e "$work/signals/limited.png" ] || fail "file size limit: a partial page was left"
left=$(ls -A "$work/signals")
[ -z "$left" ] || fail "signals and limits left: $left"

"$scan" --help >"$work/help"
grep -q -- '--corners x0,y0' "$work/help" || fail "--help does not document --corners"
grep -q -- '--verbose' "$work/help" || fail "--help does not document --verbose"
# Page modes in PNG: grey pages are 8-bit grey, black-and-white ones one bit
# a pixel at twice the size; an unknown mode or format is a malformed line.
png_depth_and_type() { od -An -tu1 -j24 -N2 "$1" | awk '{ printf "%d %d", $1, $2 }'; }
"$scan" "$fixtures/c00_A4.jpg" --corners "$a4_corners" --mode grey --output "$work/grey.png" >/dev/null 2>&1
[ "$(png_depth_and_type "$work/grey.png")" = "8 0" ] || fail "--mode grey: PNG bit depth and colour type $(png_depth_and_type "$work/grey.png")"
"$scan" "$fixtures/c00_A4.jpg" --corners "$a4_corners" --mode bw --output "$work/bw.png" >/dev/null 2>&1
# One bit a pixel, as grey or as a palette of black and white.
[ "$(png_depth_and_type "$work/bw.png" | cut -d' ' -f1)" = "1" ] || fail "--mode bw: PNG bit depth and colour type $(png_depth_and_type "$work/bw.png")"
[ "$(png_size "$work/bw.png")" = "1468 x 2076" ] || fail "--mode bw: page is $(png_size "$work/bw.png")"
check_refused 2 "--mode needs document, colour, grey or bw" "$fixtures/c00_A4.jpg" --mode sepia
check_refused 2 "--format needs png or pdf" "$fixtures/c00_A4.jpg" --format tiff

# Documents: several photos into one PDF, a page each in the order given,
# on their paper; a photo that fails among them leaves no PDF and is named.
check_pdf_refused() {
  local expected_status=$1 says=$2; shift 2
  rm -f "$work/refused.pdf"
  "$scan" "$@" >"$work/stdout" 2>"$work/stderr"
  local status=$?
  [ $status -eq "$expected_status" ] || fail "$*: exit status $status, expected $expected_status"
  [ ! -e "$work/refused.pdf" ] || fail "$*: wrote a PDF"
  local last
  last=$(tail -n 1 "$work/stderr")
  case "$last" in quillo-scan:*"$says"*) ;; *) fail "$*: last error line is '$last'" ;; esac
}
if command -v pdfinfo >/dev/null && command -v pdftotext >/dev/null && command -v pdfimages >/dev/null; then
  printed=$("$scan" "$fixtures/c00_A4.jpg" "$fixtures/v00_o6_c00_A4.jpg" --corners "$a4_corners" --mode bw \
    --output "$work/two pages.pdf" 2>"$work/stderr")
  [ "$printed" = "$work/two pages.pdf" ] || fail "PDF: printed '$printed' ($(head -n 1 "$work/stderr"))"
  pdfinfo -f 1 -l 2 "$work/two pages.pdf" >"$work/info"
  grep -q '^Pages: *2$' "$work/info" || fail "PDF: not two pages"
  [ "$(grep -c 'size: *595.276 x 841.89 pts (A4)' "$work/info")" = 2 ] || fail "PDF: pages are not A4: $(grep size "$work/info")"
  grep -q '^Title: *two pages$' "$work/info" || fail "PDF: title is $(grep Title "$work/info")"
  [ "$(pdfimages -list "$work/two pages.pdf" | grep -c 'gray *1 *1 *ccitt')" = 2 ] || fail "PDF: bw pages are not 1-bit G4"
  for p in 1 2; do
    pdftotext -f $p -l $p "$work/two pages.pdf" - | grep -q 'Harbour Street Trading' || fail "PDF: page $p has not its words"
  done
  "$scan" "$fixtures/c00_A4.jpg" --corners "$a4_corners" --no-ocr --output "$work/silent.pdf" >/dev/null 2>&1
  [ -z "$(pdftotext "$work/silent.pdf" - | tr -d '[:space:]\f')" ] || fail "--no-ocr: the PDF has text"
  "$scan" "$fixtures/c00_A4.jpg" --corners "$a4_corners" --format pdf --no-ocr --output "$work/named.png" >/dev/null 2>&1
  pdfinfo "$work/named.png" >/dev/null 2>&1 || fail "--format pdf: no PDF under a .png name"

  # One PDF per photo into a folder.
  mkdir -p "$work/pdfs"
  "$scan" "$fixtures/c00_A4.jpg" "$work/photo.jpg" --corners "$a4_corners" --no-ocr --output-dir "$work/pdfs" \
    --format pdf >"$work/stdout" 2>"$work/stderr" || fail "--format pdf into a folder: $(head -n 1 "$work/stderr")"
  for name in c00_A4-scan.pdf photo-scan.pdf; do
    pdfinfo "$work/pdfs/$name" >/dev/null 2>&1 || fail "--format pdf into a folder: no $name"
  done
fi
check_pdf_refused 1 "$fixtures/truncated.jpg: " "$fixtures/c00_A4.jpg" "$fixtures/truncated.jpg" "$fixtures/c00_A4.jpg" \
  --corners "$a4_corners" --no-ocr --output "$work/refused.pdf"
check_pdf_refused 1 "install the Debian package tesseract-ocr-xyz" "$fixtures/c00_A4.jpg" --lang eng+xyz \
  --output "$work/refused.pdf"
check_pdf_refused 2 "standard input is read for a PNG page only" - --output "$work/refused.pdf"
check_pdf_refused 2 "a PDF is written to a file" "$fixtures/c00_A4.jpg" --format pdf --output -

# The statuses the help gives are the ones used above.
grep -q '^  1  the photo cannot be used' "$work/help" || fail "--help does not give exit status 1"
grep -q '^  2  a malformed command line.*$' "$work/help" || fail "--help does not give exit status 2"
grep -A1 '^  2  a malformed command line' "$work/help" | grep -q 'corners' || fail "--help does not list malformed corners under 2"

[ $failures -eq 0 ] && echo "quillo-scan: all cases passed"
exit $((failures > 0))
