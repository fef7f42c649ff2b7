/*
 * Records each decode call, then plays the script: a cancellation check, the delay, and the error
 * or the result. One mutex guards the script, the records and the counter.
 */
#include "Platform/AudioFile/Fake/FakeAudioFileDecoder.hpp"

#include "Support/Async/Cancellation.hpp"

namespace quillbox {

FakeAudioFileDecoder::FakeAudioFileDecoder(Scheduler& scheduler) : scheduler_(scheduler) {}

void FakeAudioFileDecoder::configure(const std::function<void(Script&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
}

std::vector<FakeAudioFileDecoder::Call> FakeAudioFileDecoder::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeAudioFileDecoder::finished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

Task<DecodedAudioFile> FakeAudioFileDecoder::decode(std::filesystem::path file, AudioFileLimits limits) const {
    Script script;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({file, limits});
        // A copy, so a later configure() does not change a call already under way and no lock is
        // held across an await.
        script = script_;
    }
    // Counts in its destructor, so a return, an error and a cancellation are all counted.
    struct Finish {
        const FakeAudioFileDecoder& decoder;
        ~Finish() {
            std::lock_guard lock(decoder.mutex_);
            ++decoder.finished_;
        }
    } finish{*this};
    co_await checkCancellation();
    if (script.delay > Clock::Duration::zero()) co_await scheduler_.sleepFor(script.delay);
    if (script.error) throw *script.error;
    co_return script.result;
}

}  // namespace quillbox
