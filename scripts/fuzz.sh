#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and sanitizers, then runs every target for the
# given number of seconds (default 60), one after the other, each on its own corpus.
#   scripts/fuzz.sh [seconds] [target...]
# Environment:
#   FUZZ_JOBS=N        N worker processes per target (libFuzzer's fork mode), default 1
#   FUZZ_KEEP_GOING=1  go on after a finding (fork mode), so that one run collects them all
#   FUZZ_BUILD=dir     build folder, default build-fuzz
# New corpus inputs go to <build>/fuzz/work/<target>, the run's output to <build>/fuzz/<target>.log,
# findings to fuzz/findings/<target>/ (never part of the project).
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

mode=()
if [ "$jobs" -gt 1 ] || [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
  mode=(-fork="$jobs")
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && mode+=(-ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
fi
# Scratch files of the targets (written for every input) live in memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR="${TMPDIR:-/dev/shm}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-16/bin/llvm-symbolizer}"

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz/work/$t"
  findings="$top/fuzz/findings/$t"
  log="$build/fuzz/$t.log"
  mkdir -p "$work" "$findings"
  # Each target's memory limit (the picture target's follows the decoder's pixel cap).
  rss="$("$build/fuzz/fuzz_rss_limit" "$t")"
  echo "== $t: ${seconds}s"
  # libarchive asks malloc for what a damaged header declares and fails cleanly when it gets
  # nothing: for the package target, a request for more than the system could ever give answers
  # null, as the real allocator does. Every other target keeps such a request a finding.
  asan="$ASAN_OPTIONS"
  [ "$t" = sevenzip ] && asan="$asan:allocator_may_return_null=1"
  # libFuzzer adds new inputs to the first folder and reads the seeds from the second.
  if ! (cd "$work" && ASAN_OPTIONS="$asan" "$build/fuzz/fuzz_$t" "$work" "$build/fuzz/corpus/$t" "${mode[@]}" \
        -max_total_time="$seconds" -timeout=25 -rss_limit_mb="$rss" -max_len=65536 \
        -artifact_prefix="$findings/" -print_final_stats=1) >"$log" 2>&1; then
    status=1
  fi
  # The last progress line holds the executions; a finding leaves a file in the findings folder.
  grep -E '^#[0-9]+' "$log" | tail -n 1 | sed 's/^/   /' || true
  n=$(find "$findings" -type f | wc -l)
  [ "$n" -gt 0 ] && { echo "   $n finding(s) in $findings (see $log)"; status=1; }
done
exit $status
