/*
 * Starts, stops and reads a microphone capture for a dictation. A start goes through the
 * preparation object on the main queue, whose operation installs the interruption handler and then
 * starts the capture. An interruption returns to the main queue, where it invalidates the
 * preparation and calls onInterrupted. Stopping and reading go straight to the capture, wrapped in
 * a coroutine that keeps it alive until they end.
 */
#include "QuillboxApp/Dictation/MicCapture.hpp"

#include <functional>
#include <utility>

#include "Support/Async/ResumeOn.hpp"

namespace quillbox {

std::shared_ptr<MicCapture> MicCapture::create(std::shared_ptr<AudioCapture> capture, Executor& mainQueue) {
    return std::shared_ptr<MicCapture>(new MicCapture(std::move(capture), mainQueue));
}

Task<void> MicCapture::start(std::uint64_t keyDownAtNanos) { return runStart(shared_from_this(), keyDownAtNanos); }

// Takes the object by value, so the coroutine's frame owns it until the attempt has ended.
Task<void> MicCapture::runStart(std::shared_ptr<MicCapture> self, std::uint64_t keyDownAtNanos) {
    co_await resumeOn(self->mainQueue_);
    std::function<Task<void>()> operation = [self, keyDownAtNanos] { return self->startCapture(keyDownAtNanos); };
    Task<void> attempt = self->preparation.attempt(std::move(operation));
    co_await std::move(attempt);
}

Task<void> MicCapture::startCapture(std::uint64_t keyDownAtNanos) {
    return runStartCapture(weak_from_this(), capture, mainQueue_, keyDownAtNanos);
}

Task<void> MicCapture::runStartCapture(std::weak_ptr<MicCapture> weak, std::shared_ptr<AudioCapture> capture,
                                       Executor& mainQueue, std::uint64_t keyDownAtNanos) {
    // Called on the capture's side (its audio thread or its input's queue):
    // the work moves to the main queue.
    AudioCapture::Interruption handler = [weak, &mainQueue] {
        // Holds only a weak pointer: this object owns the capture, and a strong one in the
        // capture's handler would make a cycle.
        mainQueue.post([weak] { interrupted(weak); });
    };
    // Installed before the start, so an interruption right after it already finds the handler.
    Task<void> install = capture->setInterruptionHandler(std::move(handler));
    co_await std::move(install);
    Task<void> starting = capture->start(keyDownAtNanos);
    co_await std::move(starting);
}

void MicCapture::interrupted(const std::weak_ptr<MicCapture>& weak) {
    std::shared_ptr<MicCapture> self = weak.lock();
    if (!self) return;
    self->preparation.invalidate();
    // Calls a copy, so the handler may replace or clear onInterrupted while it runs.
    if (auto handler = self->onInterrupted) handler();
}

namespace {

// Keeps the capture alive until its operation has ended.
template <class T>
Task<T> holding([[maybe_unused]] std::shared_ptr<AudioCapture> capture, Task<T> operation) {
    // The unused parameter does the holding: it lives in the coroutine's frame across this await.
    T value = co_await std::move(operation);
    co_return value;
}

Task<DictationCapturing::RecentSamples> recent([[maybe_unused]] std::shared_ptr<AudioCapture> capture,
                                               Task<std::pair<std::vector<float>, std::size_t>> reading) {
    // The same holding, for a reading whose pair must also be turned into RecentSamples, with the
    // total as a signed count.
    auto [samples, total] = co_await std::move(reading);
    co_return DictationCapturing::RecentSamples{std::move(samples), static_cast<std::int64_t>(total)};
}

}  // namespace

Task<CapturedAudio> MicCapture::stop() { return holding(capture, capture->stop(false)); }

Task<CapturedAudio> MicCapture::stopKeepingAudio() { return holding(capture, capture->stop(true)); }

Task<std::vector<float>> MicCapture::samples(std::int64_t from) {
    return holding(capture, capture->partialSamples(from));
}

Task<DictationCapturing::RecentSamples> MicCapture::recentSamples(std::int64_t count) {
    return recent(capture, capture->recentSamples(count));
}

void MicCapture::cancel() { capture->cancelDetached(); }

}  // namespace quillbox
