#!/bin/sh
# What decoding a song before the join costs: a 10-minute MP3 (44.1 kHz stereo, 192 kbit/s)
# joined straight from the song, then decoded to the shared WAV form and joined from that, with
# the argument lists the engine uses. Prints wall and processor seconds of each ffmpeg run and
# the size of the decoded copy. Usage: music_join_cost.sh [ffmpeg] [rounds]
set -eu
ffmpeg=${1:-ffmpeg}
rounds=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$ffmpeg" -v error -y -f lavfi \
  -i "aevalsrc=0.3*sin(440*2*PI*t)+0.05*(random(0)-0.5)|0.3*sin(554*2*PI*t):s=44100:d=600" \
  -c:a libmp3lame -b:a 192k "$dir/song.mp3"
echo "file '$dir/song.mp3'" > "$dir/songs.txt"
echo "file '$dir/part.wav'" > "$dir/parts.txt"
timed() {
  label=$1
  shift
  /usr/bin/time -f "$label %e s wall, %U + %S s cpu" "$@"
}
i=0
while [ "$i" -lt "$rounds" ]; do
  timed "join from the song     " "$ffmpeg" -v error -y -f concat -safe 0 -i "$dir/songs.txt" \
    -c:a libmp3lame -q:a 2 "$dir/a.mp3"
  timed "decode to the WAV form " "$ffmpeg" -v error -y -i "$dir/song.mp3" -map 0:a:0 -ac 2 -ar 44100 \
    -c:a pcm_s16le -rf64 auto "$dir/part.wav"
  timed "join from the WAV form " "$ffmpeg" -v error -y -f concat -safe 0 -i "$dir/parts.txt" \
    -c:a libmp3lame -q:a 2 "$dir/b.mp3"
  i=$((i + 1))
done
echo "decoded copy: $(wc -c < "$dir/part.wav") bytes"
