#pragma once

#include <string>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// A conversion to the engines' input format that could not be done.
class AudioLoadingError : public QuillboxError {
public:
    enum class Kind { converterUnavailable, conversionFailed };

    // "No converter from <format> to 16 kHz mono Float32".
    static AudioLoadingError converterUnavailable(const std::string& from);
    // "Audio conversion failed: <message>".
    static AudioLoadingError conversionFailed(const std::string& message);

    Kind kind() const noexcept { return kind_; }
    // The source format's description or the failure's message.
    const std::string& detail() const noexcept { return detail_; }

private:
    AudioLoadingError(Kind kind, std::string detail, const std::string& description);

    Kind kind_;
    std::string detail_;
};

// Buffers in the engines' input format: 16 kHz mono 32-bit floats, converted
// in chunks, so buffers of any length are handled. Audio files are read
// through the checked decoder instead (AudioFileTranscription::load).
// Stateless; callable from any thread.
struct AudioLoading {
    static constexpr double targetSampleRate = 16000;
    // The frames converted at a time.
    static constexpr std::size_t chunkFrames = 4096;

    AudioLoading() = delete;

    // The buffer's samples converted; a 16 kHz mono buffer's come back as
    // they are.
    static std::vector<float> samples16kMono(const AudioBuffer& buffer, AudioFileServices& services);
};

}  // namespace quillbox
