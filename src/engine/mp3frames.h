#pragma once
// Whether a file is MP3 by its content, as far as joining songs needs to know: the concat input
// feeds every file to the decoder of the first, and only MP3 frames carry their own sample rate
// and channel count, so any mix of MP3s plays whole through one MP3 decoder.
#include <string>

namespace plenko {

// Whether the file, after any ID3v2 tags, opens with two MPEG audio layer III frames in a row
// (the second where the first one's header says it ends). False when it cannot be read.
bool startsWithMp3Frames(const std::string& path);

}  // namespace plenko
