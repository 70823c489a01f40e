#!/usr/bin/env bash
# Installs every Debian package Quillo needs to build, run, test and benchmark.
# Idempotent: when everything is already there it prints nothing and touches nothing.
set -euo pipefail

packages=(
  # toolchain; python3 runs the layer check (scripts/check-layers.sh)
  g++ cmake ninja-build pkg-config python3
  # clang for the libFuzzer targets and its sanitizer runtime
  clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-image-formats-plugins qt6-multimedia-dev libleptonica-dev libcurl4-openssl-dev
  # image analysis that finds the page in a photo
  libopencv-dev
  # text recognition of document pages, with its English data
  libtesseract-dev tesseract-ocr-eng
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # the PDF checker and readers the tests read documents back with
  qpdf poppler-utils
  # a one-node Slurm for the job-array test (scripts/slurm/one-node.sh)
  slurmctld slurmd slurm-client munge
  # fonts for drawing text headless, /usr/bin/time for peak-memory figures
  fonts-dejavu-core time
  # exiftool writes the orientation tags of the test fixtures (scripts/make-fixtures.sh)
  libimage-exiftool-perl
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
