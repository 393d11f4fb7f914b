#!/bin/sh
# The encoder's peak memory, as the scroll job's memory check counts it: ffmpeg with the raw-frame
# encoder's arguments (30 fps), fed 120 frames of a moving test picture, at several frame sizes
# and on 1, 4 and 8 processors (taskset). Prints the peak resident size in KiB of each run.
# Usage: encoder_memory.sh [ffmpeg] [sizes...]
set -eu
ffmpeg=${1:-ffmpeg}
[ $# -gt 0 ] && shift
sizes=${*:-640x906 1654x2338 2480x3508}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for size in $sizes; do
  "$ffmpeg" -v error -y -f lavfi -i "testsrc2=size=$size:rate=30" -frames:v 120 -f rawvideo -pix_fmt rgb24 \
    "$dir/frames.rgb"
  # The encoder arguments are encoderArgs of src/engine/ffargs.cpp: keep the two in step.
  for procs in 1 4 8; do
    /usr/bin/time -f "$size on $procs processors: %M KiB" taskset -c 0-$((procs - 1)) \
      "$ffmpeg" -v error -y -f rawvideo -vcodec rawvideo -s "$size" -pix_fmt rgb24 -r 30 -i - \
      -c:v libx264 -pix_fmt yuv420p -preset ultrafast -crf 18 -r 30 "$dir/out.mp4" < "$dir/frames.rgb"
  done
done
