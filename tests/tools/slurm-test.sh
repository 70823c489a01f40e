#!/usr/bin/env bash
# The batch as a Slurm job array on a real one-node Slurm started here:
# 40 photos (two damaged) in 4 tasks give 38 pages, one manifest line a
# photo and the two failures named; a run cancelled mid-way and submitted
# again scans no finished photo twice. Exits 77 (skipped, with the reason)
# only where Slurm cannot start on this machine.
# Usage: slurm-test.sh QUILLO_SCAN FIXTURES_DIR REPOSITORY
set -u
scan=$1
fixtures=$2
repo=$3
work=$(mktemp -d /tmp/quillo-slurm.XXXXXX)
chmod 755 "$work"
cluster=$work/cluster
trap '"$repo/scripts/slurm/one-node.sh" stop "$cluster"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! started=$("$repo/scripts/slurm/one-node.sh" start "$cluster" 2>"$work/start.log"); then
  echo "SKIPPED: $(tail -n 1 "$work/start.log")"
  exit 77
fi
eval "$started"
export PATH=$PATH:/usr/sbin

# 40 photos of A4 pages under their own names, two of them cut short.
mkdir -p "$work/photos"
for i in $(seq -w 1 40); do
  if [ "$i" = 13 ] || [ "$i" = 27 ]; then
    head -c 4000 "$fixtures/c00_A4.jpg" >"$work/photos/photo-$i.jpg"
  elif [ $((10#$i % 2)) -eq 0 ]; then
    cp "$fixtures/c00_A4.jpg" "$work/photos/photo-$i.jpg"
  else
    cp "$fixtures/v00_o6_c00_A4.jpg" "$work/photos/photo-$i.jpg"
  fi
done
ls "$work"/photos/*.jpg >"$work/photos.txt"

# Submits the array over the photos into $1 with the options after it; prints the job's number.
submit() {
  local out=$1; shift
  mkdir -p "$out" "$work/logs"
  sbatch --parsable --array=1-4 --output="$work/logs/%A_%a.log" --export=ALL,QUILLO_SCAN="$scan" \
    "$repo/scripts/slurm/quillo-scan.sbatch" --inputs "$work/photos.txt" --output-dir "$out" --corners auto "$@"
}
# Waits until job $1 has left the queue (at most $2 seconds).
wait_for() {
  for _ in $(seq $(($2 * 5))); do
    [ -z "$(squeue -h -j "$1" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  fail "job $1 still queued after $2 s: $(squeue -h -j "$1" | head -n 3)"
  scancel "$1"
  return 1
}
# Lines of the shards' manifests in $1 that record a page written, one input a line.
written_inputs() { cat "$1"/manifest.*.jsonl 2>/dev/null | grep '"pages":1' | sed 's/.*"input":"\([^"]*\)".*/\1/'; }

# A whole run.
job=$(submit "$work/run1") || { fail "sbatch refused the job"; exit 1; }
wait_for "$job" 180
pages=$(ls "$work"/run1/*-scan.png 2>/dev/null | wc -l)
[ "$pages" -eq 38 ] || fail "run 1: $pages pages, not 38: $(cat "$work"/logs/"$job"_*.log | head -n 5)"
[ "$(ls "$work"/run1/manifest.*.jsonl | wc -l)" -eq 4 ] || fail "run 1: not one manifest a task: $(ls "$work/run1")"
repeated=$(cat "$work"/run1/manifest.*.jsonl | sed 's/.*"input":"\([^"]*\)".*/\1/' | sort | uniq -d)
[ -z "$repeated" ] || fail "run 1: photos scanned twice: $repeated"
"$scan" --merge-manifests "$work/run1" >"$work/merged.out" 2>"$work/merged.err"
[ $? -eq 1 ] || fail "merge: a batch with failures does not exit 1"
grep -q "manifest.jsonl: 40 photos, 38 pages written, 2 failed" "$work/merged.out" ||
  fail "merge totals: $(cat "$work/merged.out")"
[ "$(wc -l <"$work/run1/manifest.jsonl")" -eq 40 ] || fail "merged manifest: $(wc -l <"$work/run1/manifest.jsonl") lines"
for damaged in photo-13.jpg photo-27.jpg; do
  grep "$damaged" "$work/run1/manifest.jsonl" | grep -q '"failure":"[^"]*damaged' ||
    fail "merged manifest: $damaged's failure is not named"
  grep -q "$damaged" "$work/merged.err" || fail "merge: $damaged's failure is not printed"
done
grep '"corners_from":"found"' "$work/run1/manifest.jsonl" | grep -q '"confidence":[01]' ||
  fail "merged manifest: no found corners with their confidence"

# A run cancelled mid-way (PDF pages with their text, slow enough to stop),
# then submitted again: what was finished is not scanned again.
job=$(submit "$work/run2" --format pdf) || { fail "sbatch refused the second job"; exit 1; }
for _ in $(seq 600); do
  [ "$(written_inputs "$work/run2" | wc -l)" -ge 6 ] && break
  sleep 0.1
done
scancel "$job"
wait_for "$job" 60
sort "$work/run2"/manifest.*.jsonl >"$work/before-resume"
finished=$(written_inputs "$work/run2" | sort)
count=$(echo "$finished" | grep -c . )
echo "cancelled with $count of 38 pages finished"
[ "$count" -ge 6 ] && [ "$count" -lt 38 ] || fail "cancel: $count pages finished when cancelled, not part of the run"
job=$(submit "$work/run2" --format pdf) || { fail "sbatch refused the resubmitted job"; exit 1; }
wait_for "$job" 300
pages=$(ls "$work"/run2/*-scan.pdf 2>/dev/null | wc -l)
[ "$pages" -eq 38 ] || fail "resumed run: $pages PDFs, not 38"
twice=$(written_inputs "$work/run2" | sort | uniq -d)
[ -z "$twice" ] || fail "resumed run: scanned again: $twice"
"$scan" --merge-manifests "$work/run2" >"$work/merged.out" 2>/dev/null
grep -q "40 photos, 38 pages written, 2 failed" "$work/merged.out" || fail "resumed merge: $(cat "$work/merged.out")"
grep -h "already scanned" "$work"/logs/"$job"_*.log | grep -q . || fail "resumed run: no task passed over its finished photos"

[ $failures -eq 0 ] && echo "Slurm: all checks passed"
exit $((failures > 0))
