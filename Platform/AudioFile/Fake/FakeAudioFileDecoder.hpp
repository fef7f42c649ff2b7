#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {

// A scripted audio-file decoder for tests: every call answers the script's
// file or error after the script's delay on the scheduler (a stop request
// ends the delay with CancellationError). Every call is recorded.
class FakeAudioFileDecoder final : public AudioFileDecoding {
public:
    struct Script {
        DecodedAudioFile result;
        std::optional<AudioFileError> error;
        Clock::Duration delay{};
    };
    struct Call {
        std::filesystem::path file;
        AudioFileLimits limits;
    };

    explicit FakeAudioFileDecoder(Scheduler& scheduler);

    // Changes the script under its lock.
    void configure(const std::function<void(Script&)>& change);
    std::vector<Call> calls() const;
    // Calls that have ended (by value, error or cancellation).
    int finished() const;

    Task<DecodedAudioFile> decode(std::filesystem::path file, AudioFileLimits limits) const override;

private:
    Scheduler& scheduler_;
    mutable std::mutex mutex_;
    Script script_;
    mutable std::vector<Call> calls_;
    mutable int finished_ = 0;
};

}  // namespace quillbox
