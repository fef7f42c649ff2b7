/*
 * Answers the speech and Whisper interfaces from a script held in memory, so no model runs and
 * nothing is fetched. A typical method locks its runtime's mutex, records the call and takes the
 * scripted answer; where the script gives a delay, the lock is released before pause(), and the
 * scripted error or result comes afterwards. Recognizers, detectors, sessions and pipelines keep a
 * reference to the runtime that made them and share its mutex, script and calls, so a configure()
 * between two calls also changes what existing objects answer. A recognizer needs loadModels()
 * before decoderLayerCount(), warmUpTakes() or recognize().
 */
#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"

#include <algorithm>

#include "Support/Async/Cancellation.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// Carries no data: what callers can tell from a model set is whether the pointer is null, which
// Recognizer::loadModels() and makeBoostingSession() check.
struct FakeModels final : SpeechModelSet {};
struct FakeCtcModels final : CtcModelSet {};

}  // namespace

// The runtime outlives everything it makes.
class FakeSpeechRuntime::Recognizer final : public SpeechRecognizer {
public:
    explicit Recognizer(FakeSpeechRuntime& runtime) : runtime_(runtime) {}

    Task<> loadModels(std::shared_ptr<const SpeechModelSet> models) override {
        // A null set is refused before the count, so modelsLoadedIntoRecognizers counts successful
        // loads.
        if (!models) throw SpeechRuntimeError("no models");
        std::lock_guard lock(runtime_.mutex_);
        ++runtime_.calls_.modelsLoadedIntoRecognizers;
        loaded_ = true;
        co_return;
    }

    int decoderLayerCount() const override {
        std::lock_guard lock(runtime_.mutex_);
        if (!loaded_) throw SpeechRuntimeError("The recognizer has no models loaded.");
        return runtime_.script_.decoderLayers;
    }

    Task<int> warmUpTakes() override {
        std::lock_guard lock(runtime_.mutex_);
        if (!loaded_) throw SpeechRuntimeError("The recognizer has no models loaded.");
        // Counted before the scripted failure is thrown, so a failing warm-up is recorded too; one
        // refused for missing models is not.
        ++runtime_.calls_.takeWarmUps;
        if (runtime_.script_.takeWarmUpError) throw SpeechRuntimeError(*runtime_.script_.takeWarmUpError);
        co_return runtime_.script_.takeDecoders;
    }

    // Works without loaded models, unlike the other recognizer calls, and leaves the script's
    // words in place for the next call.
    std::optional<std::string> liveWords() override {
        std::lock_guard lock(runtime_.mutex_);
        return runtime_.script_.liveWords;
    }

    Task<RecognitionResult> recognize(const std::vector<float>& samples, DecoderState& state,
                                      std::optional<RecognitionLanguage> language) override {
        // The answer is copied out so that the lock ends before the wait below. Held across a
        // suspension, the mutex would block every other call for the whole delay and might be
        // unlocked on a different thread than the one that locked it.
        Recognition answer;
        {
            std::lock_guard lock(runtime_.mutex_);
            if (!loaded_) throw SpeechRuntimeError("The recognizer has no models loaded.");
            // A state fits when its layer count equals the script's current decoderLayers and no
            // recognition has used it. With decoderLayers at 2, a state of 3 layers is refused.
            // Refused calls throw before the recording below, so recognitions() leaves them out.
            if (state.layerCount != runtime_.script_.decoderLayers || state.used)
                throw SpeechRuntimeError("The decoder state does not fit this utterance.");
            runtime_.calls_.recognizedSamples.push_back(samples);
            runtime_.calls_.recognizedLanguages.push_back(language);
            if (runtime_.script_.recognitions.empty()) {
                answer = runtime_.script_.defaultRecognition;
            } else {
                // Each scripted answer serves one call. With two queued, the first two calls get
                // them in order and the third gets defaultRecognition, which is never used up.
                answer = runtime_.script_.recognitions.front();
                runtime_.script_.recognitions.pop_front();
            }
        }
        // Marked before the wait and the scripted error, so a recognition that fails still uses up
        // the caller's state; a retry needs a fresh one.
        state.used = true;
        co_await runtime_.pause(answer.delay);
        if (answer.error) throw SpeechRuntimeError(*answer.error);
        co_return answer.result;
    }

private:
    FakeSpeechRuntime& runtime_;
    // Guarded by the runtime's mutex, not by one of its own.
    bool loaded_ = false;
};

class FakeSpeechRuntime::Detector final : public VoiceActivityDetector {
public:
    explicit Detector(FakeSpeechRuntime& runtime) : runtime_(runtime) {}

    Task<std::vector<VoiceChunk>> detect(const std::vector<float>& samples) override {
        bool voice = false;
        {
            std::lock_guard lock(runtime_.mutex_);
            runtime_.calls_.detectedSampleCounts.push_back(samples.size());
            if (runtime_.script_.detectorError) throw SpeechRuntimeError(*runtime_.script_.detectorError);
            // The scripted predicate runs with the mutex held, so it must not call back into the
            // runtime: std::mutex is not recursive. Without a predicate, an empty buffer counts as
            // silence, since any_of over nothing is false.
            voice = runtime_.script_.hearsVoice
                        ? runtime_.script_.hearsVoice(samples)
                        : std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0.0f; });
        }
        co_await checkCancellation();
        VoiceChunk chunk;
        chunk.isVoiceActive = voice;
        // The single chunk ends at the buffer's length in seconds at 16 kHz: 8000 samples give
        // 0.5.
        chunk.end = static_cast<double>(samples.size()) / 16000.0;
        co_return std::vector<VoiceChunk>{chunk};
    }

private:
    FakeSpeechRuntime& runtime_;
};

class FakeSpeechRuntime::Session final : public VocabularyBoostingSession {
public:
    explicit Session(FakeSpeechRuntime& runtime) : runtime_(runtime) {}

    // The transcript, timings and samples are ignored; the next queued Rescore decides the answer,
    // then defaultRescore once the queue is empty.
    Task<std::optional<RescoreOutput>> rescore(std::string, std::vector<TokenTiming>, std::vector<float>) override {
        Rescore answer;
        {
            std::lock_guard lock(runtime_.mutex_);
            ++runtime_.calls_.rescores;
            if (runtime_.script_.rescores.empty()) {
                answer = runtime_.script_.defaultRescore;
            } else {
                answer = runtime_.script_.rescores.front();
                runtime_.script_.rescores.pop_front();
            }
        }
        co_await runtime_.pause(answer.delay);
        co_return answer.output;
    }

private:
    FakeSpeechRuntime& runtime_;
};

FakeSpeechRuntime::FakeSpeechRuntime(Scheduler& scheduler) : scheduler_(scheduler) {}

// The change runs under the mutex, so it may edit several fields as one step, but calling the
// runtime from inside it would lock the same mutex twice.
void FakeSpeechRuntime::configure(const std::function<void(Script&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
}

// Returns a snapshot that later calls do not alter. It copies all recorded samples, which
// recognitions() avoids.
FakeSpeechRuntime::Calls FakeSpeechRuntime::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeSpeechRuntime::recognitions() const {
    std::lock_guard lock(mutex_);
    return calls_.recognitions();
}

// Must be awaited without the mutex held. A zero delay skips the scheduler but still checks for
// cancellation, so instant answers can be cancelled as well.
Task<> FakeSpeechRuntime::pause(Duration delay) {
    if (delay > Duration::zero()) co_await scheduler_.sleepFor(delay);
    co_await checkCancellation();
}

fs::path FakeSpeechRuntime::defaultModelDirectory(ParakeetModelVersion version) const {
    std::lock_guard lock(mutex_);
    return script_.modelFolder / parakeetRepository(version);
}

// The arguments do not matter: presence is one flag for all folders, versions and precisions. The
// counter can change in this const method because calls_ is mutable.
bool FakeSpeechRuntime::modelsExist(const fs::path&, ParakeetModelVersion, EncoderPrecision) const {
    std::lock_guard lock(mutex_);
    ++calls_.modelsExist;
    return script_.modelsPresent;
}

Task<fs::path> FakeSpeechRuntime::downloadModels(ParakeetModelVersion version, EncoderPrecision, bool,
                                                 DownloadProgressCallback progress) {
    std::vector<DownloadProgress> values;
    std::optional<std::string> error;
    Duration delay{};
    {
        std::lock_guard lock(mutex_);
        ++calls_.downloads;
        values = script_.downloadProgress;
        error = script_.downloadError;
        delay = script_.downloadDelay;
    }
    // Progress is reported outside the lock, so the callback may call the runtime. All values
    // arrive before the delay and before a scripted error, so a failing download still shows its
    // progress.
    if (progress)
        for (const auto& value : values) progress(value);
    co_await pause(delay);
    if (error) throw SpeechRuntimeError(*error);
    {
        std::lock_guard lock(mutex_);
        // Reached after a successful download; a scripted error throws earlier and leaves the flag
        // as it was. From here modelsExist() answers true until the script is changed.
        script_.modelsPresent = true;
    }
    // defaultModelDirectory() takes the mutex itself, which is why the block above has to end
    // first.
    co_return defaultModelDirectory(version);
}

Task<std::shared_ptr<const SpeechModelSet>> FakeSpeechRuntime::loadModels(const fs::path&, ParakeetModelVersion,
                                                                          EncoderPrecision) {
    std::optional<std::string> error;
    Duration delay{};
    {
        std::lock_guard lock(mutex_);
        ++calls_.loads;
        error = script_.loadError;
        delay = script_.loadDelay;
    }
    co_await pause(delay);
    if (error) throw SpeechRuntimeError(*error);
    co_return std::make_shared<FakeModels>();
}

std::unique_ptr<SpeechRecognizer> FakeSpeechRuntime::makeRecognizer() {
    std::lock_guard lock(mutex_);
    ++calls_.recognizersMade;
    // The new recognizer starts unloaded, even if loadModels() on the runtime has already run; the
    // set must be handed to the recognizer itself.
    return std::make_unique<Recognizer>(*this);
}

Task<std::shared_ptr<VoiceActivityDetector>> FakeSpeechRuntime::makeVoiceActivityDetector(VoiceActivityConfiguration,
                                                                                          DownloadProgressCallback) {
    {
        std::lock_guard lock(mutex_);
        ++calls_.detectorsMade;
    }
    co_return std::make_shared<Detector>(*this);
}

fs::path FakeSpeechRuntime::defaultCtcModelDirectory() const {
    std::lock_guard lock(mutex_);
    return script_.ctcFolder;
}

std::optional<std::string> FakeSpeechRuntime::vocabularyBoostUnavailableReason() const {
    std::lock_guard lock(mutex_);
    return script_.boostUnavailable;
}

bool FakeSpeechRuntime::ctcModelsExist(const fs::path&) const {
    std::lock_guard lock(mutex_);
    ++calls_.ctcExistChecks;
    return script_.ctcModelsPresent;
}

Task<fs::path> FakeSpeechRuntime::downloadCtcModels(bool) {
    std::optional<std::string> error;
    {
        std::lock_guard lock(mutex_);
        ++calls_.ctcDownloads;
        error = script_.ctcDownloadError;
    }
    // This download has no scripted delay, so cancellation is checked directly instead of through
    // pause().
    co_await checkCancellation();
    if (error) throw SpeechRuntimeError(*error);
    co_return defaultCtcModelDirectory();
}

Task<std::shared_ptr<const CtcModelSet>> FakeSpeechRuntime::loadCtcModels(const fs::path&) {
    std::optional<std::string> error;
    Duration delay{};
    {
        std::lock_guard lock(mutex_);
        ++calls_.ctcLoads;
        error = script_.ctcLoadError;
        delay = script_.ctcLoadDelay;
    }
    co_await pause(delay);
    if (error) throw SpeechRuntimeError(*error);
    co_return std::make_shared<FakeCtcModels>();
}

Task<std::shared_ptr<VocabularyBoostingSession>> FakeSpeechRuntime::makeBoostingSession(
    CustomVocabulary vocabulary, std::shared_ptr<const CtcModelSet> models, RescorerConfiguration configuration) {
    std::optional<std::string> error;
    Duration delay{};
    {
        std::lock_guard lock(mutex_);
        // These three lists grow together under one lock, so the same index in each describes the
        // same build. Recording precedes the checks below, so failed builds are listed too.
        calls_.sessionVocabularies.push_back(vocabulary);
        calls_.sessionConfigurations.push_back(configuration);
        calls_.logLevelsAtSessionBuild.push_back(logLevel_);
        // Each build takes one entry, and an empty optional means success. With the entries none,
        // "x", the first build succeeds, the second throws "x" and later ones succeed.
        if (!script_.sessionErrors.empty()) {
            error = script_.sessionErrors.front();
            script_.sessionErrors.pop_front();
        }
        delay = script_.sessionDelay;
    }
    // Checked after the recording, so a build without models still appears in the calls and still
    // uses up a queued entry.
    if (!models) throw SpeechRuntimeError("no CTC models");
    co_await pause(delay);
    if (error) throw SpeechRuntimeError(*error);
    co_return std::make_shared<Session>(*this);
}

SpeechLogLevel FakeSpeechRuntime::logLevel() const {
    std::lock_guard lock(mutex_);
    return logLevel_;
}

void FakeSpeechRuntime::setLogLevel(SpeechLogLevel level) {
    std::lock_guard lock(mutex_);
    logLevel_ = level;
    calls_.logLevelsSet.push_back(level);
}

// One object is both pipeline and tokenizer. It refers to the runtime that made it, which must
// outlive it.
class FakeWhisperRuntime::Pipeline final : public WhisperPipeline, public WhisperTokenizer {
public:
    explicit Pipeline(FakeWhisperRuntime& runtime) : runtime_(runtime) {}

    const WhisperTokenizer* tokenizer() const override {
        std::lock_guard lock(runtime_.mutex_);
        // The pointer is to the pipeline itself, so it is valid no longer than the pipeline is.
        return runtime_.script_.hasTokenizer ? this : nullptr;
    }
    int maxTokenContext() const override {
        std::lock_guard lock(runtime_.mutex_);
        return runtime_.script_.maxTokenContext;
    }
    std::vector<int> encode(const std::string& text) const override {
        std::lock_guard lock(runtime_.mutex_);
        runtime_.calls_.encodedTexts.push_back(text);
        std::vector<int> ids;
        // Reading bytes as unsigned keeps those above 127 positive. With tokenOffset 100, "Hi"
        // (72, 105) becomes 172, 205, one id per byte rather than per character.
        for (unsigned char byte : text) ids.push_back(byte + runtime_.script_.tokenOffset);
        return ids;
    }
    int specialTokenBegin() const override {
        std::lock_guard lock(runtime_.mutex_);
        return runtime_.script_.specialTokenBegin;
    }
    Task<std::vector<WhisperResult>> transcribe(std::vector<float> samples, WhisperDecodingOptions options) override {
        // Nothing is awaited here, so the lock can be kept to the end. The results stay in the
        // script, and repeated calls get the same ones.
        std::lock_guard lock(runtime_.mutex_);
        runtime_.calls_.transcribedSampleCounts.push_back(samples.size());
        runtime_.calls_.transcriptionOptions.push_back(options);
        if (runtime_.script_.transcribeError) throw SpeechRuntimeError(*runtime_.script_.transcribeError);
        co_return runtime_.script_.results;
    }

private:
    FakeWhisperRuntime& runtime_;
};

void FakeWhisperRuntime::configure(const std::function<void(Script&)>& change) {
    std::lock_guard lock(mutex_);
    change(script_);
}

FakeWhisperRuntime::Calls FakeWhisperRuntime::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

Task<fs::path> FakeWhisperRuntime::downloadVariant(std::string variant) {
    std::lock_guard lock(mutex_);
    // Recorded before the scripted error, so failed attempts are listed as well.
    calls_.downloadedVariants.push_back(variant);
    if (script_.downloadError) throw SpeechRuntimeError(*script_.downloadError);
    co_return fs::path("/fake/whisper") / variant;
}

Task<std::shared_ptr<WhisperPipeline>> FakeWhisperRuntime::makePipeline(WhisperPipelineConfiguration configuration) {
    std::lock_guard lock(mutex_);
    calls_.pipelines.push_back(configuration);
    if (script_.pipelineError) throw SpeechRuntimeError(*script_.pipelineError);
    co_return std::make_shared<Pipeline>(*this);
}

}  // namespace quillbox
