// Feeds arbitrary bytes to the audio-file decoder, through a file whose name
// extension the first byte picks: it must return finite samples within -1...1
// and within the limits, or refuse with the decoder's error; never crash, hang
// or read out of bounds.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "ScratchFolder.hpp"

namespace {

const std::filesystem::path& folder() { return quillbox::fuzz::scratchFolder("quillbox-audio-fuzz"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<const char*, 6> extensions = {"wav", "m4a", "flac", "mp3", "aiff", "ogg"};
    const char* extension = extensions[size > 0 ? data[0] % extensions.size() : 0];
    const std::filesystem::path file = folder() / (std::string("input.") + extension);
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        if (size > 1) std::fwrite(data + 1, 1, size - 1, out);
        std::fclose(out);
    } else {
        __builtin_trap();
    }

    quillbox::AudioFileLimits limits;
    limits.maximumSeconds = 30;
    limits.maximumSamples = 30 * 16'000 + 1'024;
    try {
        const auto decoded = quillbox::FfmpegAudioFileDecoder::decodeNow(file, limits);
        if (decoded.samples.empty()) __builtin_trap();
        if (static_cast<std::int64_t>(decoded.samples.size()) > limits.maximumSamples) __builtin_trap();
        if (!(decoded.durationSeconds > 0 && decoded.durationSeconds <= limits.maximumSeconds)) __builtin_trap();
        for (const float sample : decoded.samples) {
            if (!(sample >= -1.0f && sample <= 1.0f)) __builtin_trap();
        }
    } catch (const quillbox::AudioFileError&) {
    }
    return 0;
}
