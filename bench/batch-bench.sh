#!/usr/bin/env bash
# The archive benchmark: a batch of phone photos through quillo-scan as one
# process on all cores, against the same batch as a 2-task job array on a
# one-node Slurm of this machine (what the scheduler costs a photo); and a
# rerun of a batch whose manifest records every photo as done (what checking
# the manifest costs). Figures are printed, never asserted.
#
#   bench/batch-bench.sh [--build DIR] [--photos FOLDER] [--count N] [--lines N] [--work DIR]
#
#   --build DIR      the build with quillo-scan (default: the checkout's build)
#   --photos FOLDER  phone photos to cycle through (default: ../shared/samples beside the checkout)
#   --count N        photos in the batch (default 200)
#   --lines N        manifest lines of the rerun (default 10000)
#   --work DIR       where the photos' links, pages and manifests go (default: a new folder under /tmp)
#
# The Slurm half needs root and Debian's slurmctld, slurmd and munge; without
# them it says so and the rest is measured.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
photos=$root/../shared/samples
count=200
lines=10000
work=
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=${2:?}; shift 2 ;;
    --photos) photos=${2:?}; shift 2 ;;
    --count) count=${2:?}; shift 2 ;;
    --lines) lines=${2:?}; shift 2 ;;
    --work) work=${2:?}; shift 2 ;;
    *) echo "batch-bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
scan=$build/quillo-scan
[ -x "$scan" ] || { echo "batch-bench.sh: $scan is not built" >&2; exit 2; }
[ -n "$work" ] || work=$(mktemp -d /tmp/quillo-batch-bench.XXXXXX)
chmod 755 "$work"
cluster=$work/cluster
trap '"$root/scripts/slurm/one-node.sh" stop "$cluster" >/dev/null 2>&1' EXIT
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
calc() { awk "BEGIN { printf \"%.${1}f\", $2 }"; }

# The batch: links to the photos, each under its own name.
mapfile -t sources < <(find "$photos" -maxdepth 1 -name '*.jpg' | sort)
[ ${#sources[@]} -gt 0 ] || { echo "batch-bench.sh: no .jpg photo in $photos" >&2; exit 2; }
mkdir -p "$work/photos"
for i in $(seq 1 "$count"); do
  ln -sf "${sources[$(((i - 1) % ${#sources[@]}))]}" "$work/photos/$(printf 'photo-%05d.jpg' "$i")"
done
find "$work/photos" -name '*.jpg' | sort >"$work/photos.txt"
echo "batch: $count photos cycling through ${#sources[@]} of $photos; $(nproc) cores"

# One process, both cores.
rm -rf "$work/one" && mkdir -p "$work/one"
start=$(now)
"$scan" --inputs "$work/photos.txt" --output-dir "$work/one" --corners auto >/dev/null 2>"$work/one.err"
end=$(now)
one=$(elapsed "$start" "$end")
echo "one process:        ${one} s, $(calc 2 "$count / $one") photos/s," \
     "$(ls "$work"/one/*-scan.png | wc -l) pages"

# Two shards on the one-node Slurm, from submission to the last task's end.
if started=$("$root/scripts/slurm/one-node.sh" start "$cluster" 2>"$work/slurm.err"); then
  eval "$started"
  rm -rf "$work/two" && mkdir -p "$work/two" "$work/logs"
  start=$(now)
  job=$(sbatch --parsable --array=1-2 --cpus-per-task=1 --output="$work/logs/%A_%a.log" \
    --export=ALL,QUILLO_SCAN="$scan" "$root/scripts/slurm/quillo-scan.sbatch" \
    --inputs "$work/photos.txt" --output-dir "$work/two" --corners auto)
  while [ -n "$(squeue -h -j "$job" 2>/dev/null)" ]; do sleep 0.05; done
  end=$(now)
  two=$(elapsed "$start" "$end")
  echo "2 shards on Slurm:  ${two} s, $(calc 2 "$count / $two") photos/s," \
       "$(ls "$work"/two/*-scan.png | wc -l) pages; the scheduler's cost:" \
       "$(calc 1 "($two - $one) * 1000 / $count") ms a photo"
  "$scan" --merge-manifests "$work/two" 2>/dev/null
else
  echo "2 shards on Slurm:  not measured: $(tail -n 1 "$work/slurm.err")"
fi

# A rerun with every photo of a long manifest done: the manifest read, the
# pages looked for, nothing scanned.
mkdir -p "$work/done"
: >"$work/done/list"
awk -v n="$lines" -v dir="$work/done" 'BEGIN {
  for (i = 1; i <= n; ++i) {
    name = sprintf("photo-%05d", i)
    print dir "/" name ".jpg" >> (dir "/list")
    printf "{\"confidence\":0.97,\"corners\":[489.6,126.14,1169.83,161.97,1215.2,1162.94,429.85,1163.13],\"corners_from\":\"found\",\"failure\":null,\"input\":\"%s/%s.jpg\",\"mode\":\"document\",\"output\":\"%s/%s-scan.png\",\"pages\":1,\"seconds\":0.25}\n", dir, name, dir, name > (dir "/manifest.jsonl")
  }
}'
sed 's/\.jpg$/-scan.png/' "$work/done/list" | xargs -d '\n' sh -c 'for f; do printf x >"$f"; done' sh
best=
for _ in 1 2 3 4 5; do
  start=$(now)
  "$scan" --inputs "$work/done/list" --output-dir "$work/done" --manifest "$work/done/manifest.jsonl" \
    >"$work/done.out" 2>"$work/done.err"
  end=$(now)
  t=$(elapsed "$start" "$end")
  if [ -z "$best" ] || [ "$(calc 0 "$t < $best")" = 1 ]; then best=$t; fi
done
echo "rerun, all done:    ${best} s for $lines manifest lines (best of 5); $(cat "$work/done.err")"
[ ! -s "$work/done.out" ] || echo "  but it scanned: $(head -n 1 "$work/done.out")"
echo "work folder: $work"
