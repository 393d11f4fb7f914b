#!/bin/sh
# Time and peak memory of loading an end picture and fitting it to a frame, each in a process of
# its own (picture_memory, built beside the benchmarks): the 162-byte animated WebP whose canvas
# declares 204 million pixels, a 16-megapixel photo as JPEG, PNG (with alpha) and lossy WebP (opaque,
# and with alpha), and a one-colour PNG of 16384 × 16384 pixels (the decoder's cap). Peak memory is
# given per declared pixel, the file's own bytes included.
# Usage: picture_memory.sh <picture_memory> [frame width] [frame height]
set -eu
bench=${1:?usage: picture_memory.sh <picture_memory> [frame width] [frame height]}
w=${2:-1920}
h=${3:-1080}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bench" make "$dir"
printf '%-24s %11s %9s %11s %13s\n' picture pixels time_ms peak_kib bytes/pixel
for f in tall-canvas.webp photo-16mp.jpg photo-16mp.png photo-16mp.webp photo-alpha-16mp.webp one-colour-at-cap.png; do
  "$bench" fit "$dir/$f" "$w" "$h" | awk -v name="$f" '{
    for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
    printf "%-24s %11d %9d %11d %13.2f\n", name, v["pixels"], v["time_ms"], v["peak_kib"], v["bytes_per_pixel"]
  }'
done
