/*
 * Turns recorded samples into a transcript: a voice check, a recogniser, a merge of tokens into
 * words, then a vocabulary rescoring of the text. Preparation has to come first, since it
 * downloads and loads the models and fills the members that transcribing and previewing test
 * before they work. Both run their decoding as a body inside inference_, while the live-take calls
 * go to the recogniser without passing that gate. Members that change after construction are
 * handled on executor_; an awaited call may resume elsewhere, so the coroutines hop back with
 * resumeOn after such waits.
 */
#include "QuillboxCore/Speech/ParakeetEngine.hpp"

#include <algorithm>

#include "QuillboxCore/Speech/SubwordUnit.hpp"
#include "Support/Async/ResumeOn.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Text/TextHelpers.hpp"

namespace quillbox {

namespace {

// A plain function taking its arguments by value, so they live in the coroutine frame and the
// store survives both awaits even if the closure that started the work is gone.
Task<std::shared_ptr<VocabularyRescoring>> buildRescorer(std::shared_ptr<CtcModelStore> store, SpeechRuntime* runtime,
                                                         VocabularyBias bias, VocabularyBoostReport report) {
    auto models = co_await store->models(std::move(report));
    co_return co_await CtcVocabularyRescorer::make(*runtime, std::move(models), std::move(bias));
}

// Holds its own copies of the reporter and the event, because the progress callback that spawns it
// returns without waiting.
Task<void> deliver(PreparationReporting::Report report, EnginePreparation event) { co_await report(event); }

// An empty list counts as silence.
bool hearsVoice(const std::vector<VoiceChunk>& chunks) {
    return std::any_of(chunks.begin(), chunks.end(), [](const VoiceChunk& chunk) { return chunk.isVoiceActive; });
}

}  // namespace

ParakeetEngine::ParakeetEngine(ParakeetModelVersion version, std::optional<RecognitionLanguage> language,
                               SpeechRuntime& runtime, Scheduler& scheduler, VocabularyBoostReport report)
    : id_(version == ParakeetModelVersion::v3 ? "parakeet-tdt-v3" : "parakeet-tdt-v2"),
      displayName_(runtime.displayName(version, version == ParakeetModelVersion::v3
                                                    ? "Parakeet TDT 0.6B v3 (multilingual)"
                                                    : "Parakeet TDT 0.6B v2 (English)")),
      modelDirectory_(runtime.defaultModelDirectory(version)),
      version_(version),
      language_(language),
      runtime_(runtime),
      scheduler_(scheduler) {
    // The closures below capture this pointer and not the engine, so they depend only on the
    // runtime's lifetime.
    SpeechRuntime* package = &runtime;
    store_ = std::make_shared<CtcModelStore>(
        [package](VocabularyBoostReport statusReport) { return loadCtcModels(*package, std::move(statusReport)); });
    // The booster's closures share ownership of the store, so it exists for as long as either
    // closure does.
    auto store = store_;
    booster_ = VocabularyBooster::make(
        [store, package](VocabularyBias bias, VocabularyBoostReport statusReport) {
            return buildRescorer(store, package, std::move(bias), std::move(statusReport));
        },
        [store]() { return store->release(); }, std::move(report), scheduler);
    // Only ever raises the level: a runtime already at warning or above keeps its setting.
    if (runtime.logLevel() < SpeechLogLevel::warning) runtime.setLogLevel(SpeechLogLevel::warning);
}

// The hint counts for v3 alone: v3 built with English passes English on, v2 built with English
// passes none.
std::optional<RecognitionLanguage> ParakeetEngine::recognitionLanguage() const {
    return version_ == ParakeetModelVersion::v3 ? language_ : std::nullopt;
}

// Reads the scheduler's clock, so timings follow whatever clock the scheduler was given; 1500 ms
// comes out as 1.5.
double ParakeetEngine::secondsSince(Clock::SteadyTime start) const {
    return std::chrono::duration<double>(scheduler_.clock().uptime() - start).count();
}

Task<void> ParakeetEngine::prepare() { (void)co_await prepareShared(std::nullopt); }

Task<void> ParakeetEngine::prepare(Report report) { (void)co_await prepareShared(std::move(report)); }

Task<PrepareTimings> ParakeetEngine::prepareMeasured() { co_return co_await prepareShared(std::nullopt); }

Task<PrepareTimings> ParakeetEngine::prepareShared(std::optional<Report> reporter) {
    co_await resumeOn(executor_);
    // Both members are set together at the very end, so a preparation that failed part way leaves
    // them empty and the next call runs all steps again.
    if (manager_ && speechDetector_) co_return PrepareTimings{0, 0, false};
    // Must be asked before the download, after which the files would be there in either case.
    const bool present = runtime_.modelsExist(modelDirectory_, version_, EncoderPrecision::int8);
    if (!present && reporter) {
        co_await (*reporter)(EnginePreparation::downloading(0));
        co_await resumeOn(executor_);
    }

    // Each progress value reaches the reporter from a task of its own; the
    // download does not wait for it.
    DownloadProgressCallback progress;
    if (reporter) {
        progress = [report = *reporter](const DownloadProgress& value) {
            EnginePreparation event = EnginePreparation::downloading(0);
            switch (value.phase) {
                case DownloadProgress::Phase::downloading: event = EnginePreparation::downloading(value.fraction); break;
                case DownloadProgress::Phase::compiling: event = EnginePreparation::compiling(); break;
                // Listing keeps the initial event, a download at fraction 0.
                case DownloadProgress::Phase::listing: break;
            }
            (void)spawn(ThreadPool::shared(), deliver(report, event));
        };
    }

    // The download call is made even when the files are present; its time is then dropped from the
    // result.
    const auto downloadStart = scheduler_.clock().uptime();
    (void)co_await runtime_.downloadModels(version_, EncoderPrecision::int8, false, progress);
    co_await resumeOn(executor_);
    const double downloadSeconds = secondsSince(downloadStart);
    if (reporter) {
        co_await (*reporter)(EnginePreparation::loadingModel());
        co_await resumeOn(executor_);
    }

    auto recognizer = runtime_.makeRecognizer();
    const auto loadStart = scheduler_.clock().uptime();
    auto models = co_await runtime_.loadModels(modelDirectory_, version_, EncoderPrecision::int8);
    co_await recognizer->loadModels(models);
    co_await resumeOn(executor_);
    // Kept so that previewHeld can load a second recogniser from the same set.
    loadedModels_ = models;
    VoiceActivityConfiguration detection;
    detection.threshold = 0.5;
    detection.debug = false;
    auto detector = co_await runtime_.makeVoiceActivityDetector(detection, progress);
    // One throwaway decode of 16,000 zero samples (1 s). Its time counts as loading, and an error
    // here still leaves the engine unprepared.
    DecoderState warmUp(recognizer->decoderLayerCount());
    (void)co_await recognizer->recognize(std::vector<float>(16'000, 0.0f), warmUp, recognitionLanguage());
    co_await resumeOn(executor_);
    const double loadSeconds = secondsSince(loadStart);
    // No await separates these two assignments, so other work on executor_ sees both members or
    // neither.
    manager_ = std::move(recognizer);
    speechDetector_ = std::move(detector);
    // With files present, a 0.3 s download call and a 2 s load give (0, 2, false); with files
    // absent, 40 s and 2 s give (40, 2, true).
    co_return PrepareTimings{present ? 0.0 : downloadSeconds, loadSeconds, !present};
}

Task<Transcription> ParakeetEngine::transcribe(std::vector<float> samples) {
    co_await resumeOn(executor_);
    if (!manager_ || !speechDetector_) throw EngineError::notPrepared(id_);
    // Taken before the gate, so processingSeconds includes the time spent queued behind other
    // recognitions.
    const auto start = scheduler_.clock().uptime();
    // The take goes on, not copied: a long take's audio is tens of megabytes.
    auto body = [this, samples = std::move(samples), start]() mutable {
        return transcribeHeld(std::move(samples), start);
    };
    Transcription transcription = co_await inference_.withFinal(std::move(body));
    co_return transcription;
}

Task<Transcription> ParakeetEngine::transcribeHeld(std::vector<float> samples, Clock::SteadyTime start) {
    co_await resumeOn(executor_);
    Transcription transcription;
    transcription.engineID = id_;
    transcription.modelRevision = modelRevision();
    const auto chunks = co_await speechDetector_->detect(samples);
    co_await resumeOn(executor_);
    // Silence skips the decoder and returns empty text, with the engine id and model revision
    // already filled in.
    if (!hearsVoice(chunks)) {
        transcription.processingSeconds = secondsSince(start);
        co_return transcription;
    }
    // A fresh state for each take, so nothing decoded earlier carries over.
    DecoderState state(manager_->decoderLayerCount());
    const RecognitionResult result = co_await manager_->recognize(samples, state, recognitionLanguage());
    co_await resumeOn(executor_);

    std::vector<SubwordUnit> units;
    // Without token timings the transcript has text but no word timings, and the rescoring below
    // is skipped.
    if (result.tokenTimings)
        for (const auto& token : *result.tokenTimings)
            units.push_back(SubwordUnit{token.token, token.start, token.end, token.confidence});
    std::vector<WordTiming> words = SubwordUnit::words(units);
    transcription.text = std::string(text::trimWhiteSpace(result.text));
    transcription.words = words;
    if (result.tokenTimings) {
        // The samples can be moved away here because nothing later reads them. This still happens
        // while the gate is held.
        auto boosted = co_await booster_->rescore(result.text, *result.tokenTimings, std::move(samples));
        co_await resumeOn(executor_);
        if (boosted) {
            transcription.text = boosted->first;
            // The boosted text may differ from the recognised words, so their timings are fitted
            // to it; with no boosted result the plain text and words stand.
            transcription.words = VocabularyBooster::retime(words, boosted->first);
            transcription.boostTermsApplied = boosted->second;
        }
    }
    transcription.confidence = result.confidence;
    transcription.processingSeconds = secondsSince(start);
    co_return transcription;
}

Task<std::optional<std::string>> ParakeetEngine::preview(std::vector<float> samples) {
    // Comes before the preparation check, so 31,999 samples give none even on an unprepared
    // engine, while 32,000 go on.
    if (samples.size() < previewMinimumSamples) co_return std::nullopt;
    co_await resumeOn(executor_);
    if (!loadedModels_ || !speechDetector_) throw EngineError::notPrepared(id_);
    co_await checkCancellation();
    // A take decoded while it is recorded already holds the words so far: no
    // second decode of the newest seconds.
    if (manager_)
        if (std::optional<std::string> words = manager_->liveWords())
            co_return std::string(text::trimWhiteSpace(*words));
    auto body = [this, samples = std::move(samples)]() { return previewHeld(samples); };
    // None means the gate was taken; an empty string means the preview ran and heard no voice or
    // no words.
    std::optional<std::string> text = co_await inference_.withPreview(std::move(body));
    co_return text;
}

Task<std::string> ParakeetEngine::previewHeld(std::vector<float> samples) {
    co_await resumeOn(executor_);
    co_await checkCancellation();
    // Keeps the newest audio: of 160,000 samples the first 32,000 are dropped.
    if (samples.size() > previewWindowSamples)
        samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(previewWindowSamples));
    const auto chunks = co_await speechDetector_->detect(samples);
    co_await resumeOn(executor_);
    // Checked between the steps so that a stopped preview gives up the gate before the costly
    // decode.
    co_await checkCancellation();
    if (!hearsVoice(chunks)) co_return std::string();
    // Previews decode on a recogniser of their own, apart from manager_ and its live take. It is
    // built at the first preview with voice and reused afterwards.
    if (!previewManager_) {
        auto recognizer = runtime_.makeRecognizer();
        co_await recognizer->loadModels(loadedModels_);
        co_await resumeOn(executor_);
        previewManager_ = std::move(recognizer);
    }
    DecoderState state(previewManager_->decoderLayerCount());
    co_await checkCancellation();
    const RecognitionResult result = co_await previewManager_->recognize(samples, state, recognitionLanguage());
    co_await resumeOn(executor_);
    co_await checkCancellation();
    co_return std::string(text::trimWhiteSpace(result.text));
}

Task<void> ParakeetEngine::beginLiveTake() {
    co_await resumeOn(executor_);
    if (manager_) manager_->beginLiveTake();
}

Task<void> ParakeetEngine::addLiveAudio(std::vector<float> samples) {
    co_await resumeOn(executor_);
    if (manager_) manager_->addLiveAudio(std::move(samples));
}

Task<void> ParakeetEngine::endLiveTake() {
    co_await resumeOn(executor_);
    if (manager_) manager_->endLiveTake();
}

Task<int> ParakeetEngine::warmUpLiveTakes() {
    co_await resumeOn(executor_);
    // Unlike the three take calls above, this one throws before preparation.
    if (!manager_) throw EngineError::notPrepared(id_);
    co_return co_await manager_->warmUpTakes();
}

// Passes no settle time. Neither overload looks at the prepared members, so a bias can be set
// before preparation.
Task<void> ParakeetEngine::setVocabularyBias(std::optional<VocabularyBias> bias) {
    co_await booster_->setBias(std::move(bias), std::nullopt);
}

Task<void> ParakeetEngine::setVocabularyBias(std::optional<VocabularyBias> bias,
                                             std::optional<Clock::Duration> settleWithin) {
    co_await booster_->setBias(std::move(bias), settleWithin);
}

Task<bool> ParakeetEngine::awaitVocabularyBoost() { co_return co_await booster_->waitForSession(); }

}  // namespace quillbox
