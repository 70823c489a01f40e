#!/bin/sh
# Makes the page model again from nothing: installs PyTorch from Debian (for
# training only; the program runs the model through OpenCV), builds the
# made-up photo generator, draws the training photos and trains.
#
#   scripts/page-model/make.sh [PHOTOS] [MINUTES]
#
# PHOTOS made-up photos (12000 by default), MINUTES of training (45 by
# default, on 2 cores). Writes Resources/page-model.onnx; rebuild to take it in.
set -eu
cd "$(dirname "$0")/../.."
photos=${1:-12000}
minutes=${2:-45}
if ! /usr/bin/python3 -c 'import torch, onnx' 2>/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends python3-torch python3-onnx python3-numpy
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLO_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build --target MakePageTrainingSet
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
build/bench/MakePageTrainingSet "$data" --count "$photos"
/usr/bin/python3 scripts/page-model/train.py "$data" --minutes "$minutes" --out Resources/page-model.onnx
