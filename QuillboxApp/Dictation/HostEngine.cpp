/*
 * Forwards the dictation's calls to whichever speech engine the host holds at that moment. Each
 * coroutine first hops to the main queue, takes a shared pointer to the engine there and keeps it
 * in its frame across the await, so a reload meanwhile cannot destroy the engine under a running
 * call. Optional abilities are found by dynamic_cast, which also gives null for a null engine, so
 * one test covers both cases. Only transcribe turns a missing engine into an error.
 */
#include "QuillboxApp/Dictation/HostEngine.hpp"

#include "Support/Async/ResumeOn.hpp"

namespace quillbox {

Task<void> HostEngine::setVocabularyBias(std::optional<VocabularyBias> bias) {
    co_await resumeOn(mainQueue_);
    std::shared_ptr<Transcriber> engine = host->engine();
    auto* biasing = dynamic_cast<VocabularyBiasing*>(engine.get());
    if (!biasing) co_return;
    co_await biasing->setVocabularyBias(std::move(bias));
}

Task<void> HostEngine::setVocabularyBias(std::optional<VocabularyBias> bias,
                                         std::optional<Clock::Duration> settleWithin) {
    co_await resumeOn(mainQueue_);
    std::shared_ptr<Transcriber> engine = host->engine();
    auto* biasing = dynamic_cast<VocabularyBiasing*>(engine.get());
    if (!biasing) co_return;
    co_await biasing->setVocabularyBias(std::move(bias), settleWithin);
}

Task<Transcription> HostEngine::transcribe(std::vector<float> samples) {
    co_await resumeOn(mainQueue_);
    std::shared_ptr<Transcriber> engine = host->engine();
    if (!engine) throw EngineError::notPrepared(EngineHost::defaultEngineID);
    co_return co_await engine->transcribe(std::move(samples));
}

Task<std::optional<std::string>> HostEngine::preview(std::vector<float> samples) {
    co_await resumeOn(mainQueue_);
    std::shared_ptr<Transcriber> engine = host->engine();
    auto* previewing = dynamic_cast<SpeechPreview*>(engine.get());
    if (!previewing) co_return std::nullopt;
    co_return co_await previewing->preview(std::move(samples));
}

namespace {

// The host's engine as a live decoder, or null; main queue.
std::shared_ptr<LiveTakeDecoding> liveDecoder(const EngineHost& host) {
    std::shared_ptr<Transcriber> engine = host.engine();
    auto* decoding = dynamic_cast<LiveTakeDecoding*>(engine.get());
    if (!decoding) return nullptr;
    // Shares ownership with the engine while pointing at its LiveTakeDecoding part, so holding the
    // decoder keeps the whole engine alive.
    return std::shared_ptr<LiveTakeDecoding>(engine, decoding);
}

}  // namespace

// Makes no hop, unlike the coroutines: it reads the host on the calling thread, so call it on the
// main queue.
bool HostEngine::decodesLive() const { return liveDecoder(*host) != nullptr; }

Task<void> HostEngine::beginLiveTake() {
    co_await resumeOn(mainQueue_);
    if (auto decoding = liveDecoder(*host)) co_await decoding->beginLiveTake();
}

Task<void> HostEngine::addLiveAudio(std::vector<float> samples) {
    co_await resumeOn(mainQueue_);
    if (auto decoding = liveDecoder(*host)) co_await decoding->addLiveAudio(std::move(samples));
}

Task<void> HostEngine::endLiveTake() {
    co_await resumeOn(mainQueue_);
    if (auto decoding = liveDecoder(*host)) co_await decoding->endLiveTake();
}

}  // namespace quillbox
