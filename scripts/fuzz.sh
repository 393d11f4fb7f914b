#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and sanitizers, then runs every target for the
# given number of seconds (default 60), one after the other, each on its own corpus.
#   scripts/fuzz.sh [seconds] [target...]
# Environment: FUZZ_JOBS parallel workers per target (default 1), FUZZ_BUILD build folder
# (default build-fuzz). New corpus inputs go to <build>/fuzz/work/<target>, findings to
# fuzz/findings/<target> (not part of the project).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
seconds="${1:-60}"
shift || true
jobs="${FUZZ_JOBS:-1}"
build="$(realpath -m "${FUZZ_BUILD:-build-fuzz}")"

PLENKO_FUZZ=1 bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLENKO_FUZZ=ON -DPLENKO_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" -j "$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" --target fuzz_all

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(json text index picture pdf sevenzip)
fi

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz/work/$t"
  findings="$top/fuzz/findings/$t"
  mkdir -p "$work" "$findings"
  echo "== $t: ${seconds}s"
  parallel=()
  # Several workers write their own logs (fuzz-N.log) into the folder they start in.
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  # libFuzzer writes new inputs to the first folder and reads the seeds from the second.
  if ! ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      "$build/fuzz/fuzz_$t" "$work" "$build/fuzz/corpus/$t" \
      -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=65536 \
      "${parallel[@]}" -artifact_prefix="$findings/" -print_final_stats=1 \
      >"$build/fuzz/$t.log" 2>&1; then
    echo "   finding: see $build/fuzz/$t.log and $findings/"
    status=1
  fi
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/fuzz/$t.log" | sed 's/^/   /' || true
done
exit $status
