#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/install-deps.sh --page-tests
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENKO_TESTS=ON -DPLENKO_AUTOMATION=ON -DPLENKO_WERROR=ON >/dev/null
cmake --build build -j "$(nproc)"
# The fuzz build compiles its seed writer without the tests' fixture library. Its fuzz targets need
# clang and run in scripts/fuzz.sh; the seed writer builds with any compiler, so it is built here.
cmake -S . -B build-fuzz-seeds -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLENKO_FUZZ=ON -DPLENKO_TESTS=OFF \
  -DPLENKO_WERROR=ON >/dev/null
cmake --build build-fuzz-seeds -j "$(nproc)" --target fuzz_seeds
# Tests that open windows need a display; a private Xvfb serves them. The automation build
# (plenko_automation, never the shipped program) lets the end-to-end test drive the window.
xvfb-run -a -s "-screen 0 1600x1000x24" \
  ctest --test-dir build --output-on-failure -j "$(nproc)"
if [ -d tests/frontend ] && ls tests/frontend/*.test.js >/dev/null 2>&1; then
  node --test tests/frontend/
fi
