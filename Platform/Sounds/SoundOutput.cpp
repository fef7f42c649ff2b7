/*
 * Checks channel count, sample rate and length in that order, throwing at the first that fails.
 */
#include "Platform/Sounds/SoundOutput.hpp"

#include <cmath>

namespace quillbox {

void validateClip(const SoundClip& clip) {
    if (clip.channelCount < 1 || clip.channelCount > 8) throw SoundError("the clip has no usable channel count");
    // Negating the range test refuses a NaN rate too.
    if (!(clip.sampleRate >= 1000 && clip.sampleRate <= 384000)) throw SoundError("the clip has no usable sample rate");
    if (clip.frameCount() == 0) throw SoundError("the clip holds no audio");
}

}  // namespace quillbox
