#!/bin/sh
# Peak memory of real scroll jobs beside what the job's memory check counts for them. For each
# page kind and DPI a generated document (3 pages of text, bars and a photo; and a wide drawing of
# 1190 × 313 pt, about 3.8 : 1, of 1 and of 3 pages) goes through the engine's scroll job
# (scroll_memory, built beside the benchmarks) with the real encoder, held by taskset to 1, 4 and
# 8 processors. Two documents run at their own DPI only, as they were seen: a deck of ten 16:9
# slides (16 × 9 cm) at 200 DPI, frames of 1260 × 708, and a single very wide drawing
# (2314 × 614 pt, about 32 × 8.5 in) at 72 DPI, frames of 2314 × 614: libx264 holds more for each
# thread from about 825,000 pixels a frame on, and these two lie just above that. Prints, in KiB,
# the program's peak and the encoder's, each beside the model's figure and the model's margin over
# the run (negative: the model is short).
# Usage: encoder_memory.sh <scroll_memory> [ffmpeg] [dpis...]
set -eu
bench=${1:?usage: encoder_memory.sh <scroll_memory> [ffmpeg] [dpis...]}
shift
ffmpeg=${1:-$(command -v ffmpeg)}
[ $# -gt 0 ] && shift
dpis=${*:-77 200 300}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%-7s %4s %-10s %5s %9s %9s %7s %9s %9s %7s\n' kind dpi frame procs program model margin encoder model margin
# name, width and height in points, pages, content, and the DPIs (all: those asked for)
for kind in "slides 720 540 3 document all" "letter 612 792 3 document all" "a4 595.28 841.89 3 document all" \
  "wide1 1190 313 1 drawing all" "wide3 1190 313 3 drawing all" "deck169 453.54 255.12 10 document 200" \
  "long 2314 614 1 drawing 72"; do
  set -- $kind
  "$bench" pdf "$dir/$1.pdf" "$2" "$3" "$4" "$5"
  pages=$4
  kindDpis=$6
  [ "$kindDpis" = all ] && kindDpis=$dpis
  for dpi in $kindDpis; do
    for procs in 1 4 8; do
      line=$(taskset -c 0-$((procs - 1)) "$bench" run "$dir/$1.pdf" "$dpi" "$pages" "$ffmpeg")
      echo "$line" | awk -v kind="$1" -v dpi="$dpi" '{
        for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        printf "%-7s %4s %-10s %5s %9d %9d %+6.1f%% %9d %9d %+6.1f%%\n", kind, dpi, v["frame"], v["processors"],
          v["program_kib"], v["program_model_kib"], 100 * (v["program_model_kib"] / v["program_kib"] - 1),
          v["encoder_kib"], v["encoder_model_kib"], 100 * (v["encoder_model_kib"] / v["encoder_kib"] - 1)
      }'
    done
  done
done
