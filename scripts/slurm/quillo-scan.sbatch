#!/usr/bin/env bash
# One shard of a batch of photos, as a task of a Slurm job array: task K of
# an array of N scans the K-th of N parts of the sorted photos into the
# shared folder and keeps its own manifest there (DIR/manifest.K.jsonl), so
# a task run again passes over what it finished. Every option is handed to
# quillo-scan as it is.
#
#   sbatch --array=1-N scripts/slurm/quillo-scan.sbatch \
#          --inputs photos.txt --output-dir /shared/pages --corners auto [OPTIONS]
#
# The array counts from 1. N is the number of tasks in the array; when only
# some tasks are submitted again (--array=2,5), say how many parts there are
# in all with QUILLO_SHARDS=N (sbatch --export=ALL,QUILLO_SHARDS=N), so each
# task takes the same part as before. QUILLO_SCAN names the program when it
# is not quillo-scan on the PATH.
#
#SBATCH --job-name=quillo-scan
#SBATCH --cpus-per-task=2
#SBATCH --output=quillo-scan-%A_%a.log
set -euo pipefail

task=${SLURM_ARRAY_TASK_ID:-}
if [ -z "$task" ]; then
  echo "quillo-scan.sbatch: submit it as a job array: sbatch --array=1-N $0 --output-dir DIR ..." >&2
  exit 2
fi
shards=${QUILLO_SHARDS:-${SLURM_ARRAY_TASK_COUNT:-}}
if [ -z "$shards" ] || [ "$task" -lt 1 ] || [ "$task" -gt "$shards" ]; then
  echo "quillo-scan.sbatch: task $task is not one of 1 to ${shards:-?}: the array counts from 1 (--array=1-N)," \
       "and QUILLO_SHARDS=N gives the number of parts when only some tasks run again" >&2
  exit 2
fi

exec "${QUILLO_SCAN:-quillo-scan}" "$@" --shard "$task/$shards"
