#!/usr/bin/env bash
# The document benchmark: made-up phone photos of printed pages with known text
# (2 letters, 2 A4 pages, 2 receipts, 2 cards) through quillo-scan into
# searchable PDFs, document and black-and-white modes, against img2pdf +
# ocrmypdf on the same enhanced pages; size per page, text error rate per page,
# word boxes on ink, and the time of each. Figures are printed, never asserted.
#
#   bench/document-bench.sh [--build DIR] [--scan PROGRAM] [--work DIR] [--desk dark|wood] [--repeat N]
#                           [--check-truth] [--no-boxes]
#
#   --build DIR    the build with quillo-scan and bench/MakeTextPhotos (default: the checkout's build;
#                  configure it with -DQUILLO_BUILD_BENCHMARKS=ON)
#   --scan PROGRAM the quillo-scan to measure, when not the one in --build
#   --work DIR     where the photos, pages and PDFs go (default: a new folder under /tmp)
#   --desk KIND    the desk under the pages: dark (default) or wood
#   --repeat N     makes each PDF N times, the ways taking turns, and keeps the median time
#   --check-truth  also reads each page printed flat with tesseract, to show the known text is right
#   --no-boxes     skips the check of word boxes on ink
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build=$root/build
scan=
work=
desk=dark
passed=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --scan) scan=${2:?--scan needs a program}; shift 2 ;;
    --work) work=${2:?--work needs a folder}; shift 2 ;;
    --desk) desk=${2:?--desk needs dark or wood}; shift 2 ;;
    --repeat) passed+=("$1" "${2:?--repeat needs a number}"); shift 2 ;;
    --check-truth|--no-boxes) passed+=("$1"); shift ;;
    *) echo "document-bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$scan" ] || scan=$build/quillo-scan
for program in "$scan" "$build/bench/MakeTextPhotos"; do
  if [ ! -x "$program" ]; then
    echo "document-bench.sh: $program is missing; build it: cmake --build $build --target $(basename "$program")" >&2
    exit 1
  fi
done

# The pair to compare against, and poppler's tools, only for this benchmark.
if ! command -v img2pdf >/dev/null || ! command -v ocrmypdf >/dev/null || ! command -v pdftotext >/dev/null; then
  sudo=; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get install -y img2pdf ocrmypdf poppler-utils tesseract-ocr-eng
fi

[ -n "$work" ] || work=$(mktemp -d /tmp/quillo-document-bench.XXXXXX)
mkdir -p "$work"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
flat=()
for arg in "${passed[@]+"${passed[@]}"}"; do
  [ "$arg" = --check-truth ] && flat=(--flat 300)
done
"$build/bench/MakeTextPhotos" "$work/photos" --desk "$desk" "${flat[@]+"${flat[@]}"}" >/dev/null
python3 "$root/bench/document_bench.py" --scan "$scan" --photos "$work/photos" --work "$work" \
  "${passed[@]+"${passed[@]}"}"
echo "(photos, pages and PDFs in $work)"
