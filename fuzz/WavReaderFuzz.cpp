// Feeds arbitrary bytes to the archive's WAV reader: it must either return
// samples or refuse with the archive's error, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "QuillboxCore/History/AudioArchive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto samples = quillbox::AudioArchive::decode(std::string_view(reinterpret_cast<const char*>(data), size));
        if (samples.size() > size / 2) __builtin_trap();
        for (float sample : samples) {
            if (!(sample >= -1.0001f && sample <= 1.0f)) __builtin_trap();
        }
    } catch (const quillbox::AudioArchive::ArchiveError&) {
    }
    return 0;
}
