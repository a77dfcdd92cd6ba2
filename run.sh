#!/usr/bin/env bash
# Builds TyvoFirmware in Release and starts it: on the display when there is one, else under Xvfb
# with a screenshot. tyvo-devsim serves it simulated devices and a private data folder holds images
# for them, so an update runs offline (scripts/run_app.py says which and where).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh

cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DTYVO_BUILD_TESTS=OFF -DTYVO_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target TyvoFirmware tyvo-devsim

export PYTHONPATH="$PWD/pytools${PYTHONPATH:+:$PYTHONPATH}"  # the tyvo_harness package
exec python3 scripts/run_app.py build-release
