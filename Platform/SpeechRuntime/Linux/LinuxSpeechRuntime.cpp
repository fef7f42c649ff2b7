#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>

#include "Support/Async/Cancellation.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// The three entries of the US-English model, as Debian installs them.
constexpr std::array<const char*, 3> modelEntries = {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"};

fs::path speechModelsFolder() { return Paths::application(Paths::Base::cache) / "speech-models"; }

bool entriesPresent(const fs::path& folder) {
    std::error_code error;
    for (const char* entry : modelEntries)
        if (!fs::exists(folder / entry, error)) return false;
    return fs::exists(folder / "en-us" / "mdef", error);
}

// pocketsphinx logs through one callback for the whole process. The lowest
// level it passes on is the log level of the runtime whose recogniser loaded
// models last, as the package's own log file was chosen when a decoder was
// made.
std::atomic<SpeechLogLevel>& forwardedLevel() {
    static std::atomic<SpeechLogLevel> level{SpeechLogLevel::info};
    return level;
}

SpeechLogLevel speechLevel(err_lvl_t level) {
    switch (level) {
        case ERR_DEBUG: return SpeechLogLevel::debug;
        case ERR_INFO:
        case ERR_INFOCONT: return SpeechLogLevel::info;
        case ERR_WARN: return SpeechLogLevel::warning;
        case ERR_ERROR: return SpeechLogLevel::error;
        default: return SpeechLogLevel::fault;
    }
}

// One line of the recogniser to the log facade, category "pocketsphinx", at
// the debug level whatever its own level (which its text keeps, as in
// "ERROR: ..."): the recogniser complains about ordinary input, such as the
// silence of a warm-up, and our own errors say what failed. Line ends, the
// continuation marks of its tables and leading blanks are dropped.
void logRecognizerLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\\')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\t' || text.front() == ' ')) text.remove_prefix(1);
    if (!text.empty()) Log::category("pocketsphinx")->debug("{}", text);
}

void forwardRecognizerLine(void*, err_lvl_t level, const char* format, ...) {
    if (speechLevel(level) < forwardedLevel().load()) return;
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    logRecognizerLine(line);
}

// The configuration table that pocketsphinx prints to its log file, bypassing
// the callback, arrives here line by line (the file is line-buffered).
ssize_t forwardRecognizerFile(void*, const char* buffer, std::size_t size) {
    if (SpeechLogLevel::info >= forwardedLevel().load()) {
        std::string_view text(buffer, size);
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            logRecognizerLine(text.substr(0, end));
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        }
    }
    return static_cast<ssize_t>(size);
}

void routeRecognizerLog(SpeechLogLevel level) {
    forwardedLevel().store(level);
    static std::once_flag routed;
    std::call_once(routed, [] {
        // The log file can only be replaced while the package's own callback
        // is in place: first the file, then the callback.
        cookie_io_functions_t functions{};
        functions.write = forwardRecognizerFile;
        if (FILE* file = ::fopencookie(nullptr, "w", functions)) {
            std::setvbuf(file, nullptr, _IOLBF, 0);
            err_set_logfp(file);
        }
        err_set_callback(forwardRecognizerLine, nullptr);
    });
}

struct PocketsphinxModels final : SpeechModelSet {
    fs::path acousticModel;
    fs::path languageModel;
    fs::path dictionary;
};

class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    explicit PocketsphinxRecognizer(std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel)
        : logLevel_(std::move(logLevel)) {}

    ~PocketsphinxRecognizer() override {
        if (decoder_) ps_free(decoder_);
    }

    Task<> loadModels(std::shared_ptr<const SpeechModelSet> models) override {
        auto* set = dynamic_cast<const PocketsphinxModels*>(models.get());
        if (!set) throw SpeechRuntimeError("The speech models were not loaded by this speech package.");
        routeRecognizerLog(logLevel_->load());
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", set->acousticModel.c_str(), "-lm",
                                       set->languageModel.c_str(), "-dict", set->dictionary.c_str(), nullptr);
        if (!config) throw SpeechRuntimeError("The speech recogniser could not be configured.");
        ps_decoder_t* decoder = ps_init(config);
        cmd_ln_free_r(config);  // the decoder keeps its own reference
        if (!decoder) throw SpeechRuntimeError("The speech models could not be loaded.");
        std::lock_guard lock(mutex_);
        if (decoder_) ps_free(decoder_);
        decoder_ = decoder;
        co_return;
    }

    // pocketsphinx decodes each utterance from scratch; its "state" is one layer.
    int decoderLayerCount() const override {
        std::lock_guard lock(mutex_);
        if (!decoder_) throw SpeechRuntimeError("The speech recogniser has no models loaded.");
        return 1;
    }

    Task<RecognitionResult> recognize(std::vector<float> samples, DecoderState& state,
                                      std::optional<RecognitionLanguage>) override {
        co_await checkCancellation();
        const auto began = std::chrono::steady_clock::now();
        std::vector<int16> pcm(samples.size());
        std::transform(samples.begin(), samples.end(), pcm.begin(), [](float sample) {
            if (!std::isfinite(sample)) return int16{0};
            return static_cast<int16>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        });
        RecognitionResult result;
        {
            std::lock_guard lock(mutex_);
            if (!decoder_) throw SpeechRuntimeError("The speech recogniser has no models loaded.");
            if (ps_start_utt(decoder_) < 0) throw SpeechRuntimeError("The speech recogniser could not start.");
            if (!pcm.empty() && ps_process_raw(decoder_, pcm.data(), pcm.size(), FALSE, TRUE) < 0) {
                ps_end_utt(decoder_);
                throw SpeechRuntimeError("The speech recogniser could not process the audio.");
            }
            if (ps_end_utt(decoder_) < 0) throw SpeechRuntimeError("The speech recogniser could not finish.");
            state.used = true;

            logmath_t* logmath = ps_get_logmath(decoder_);
            const int frameRate = 100;
            std::vector<TokenTiming> tokens;
            std::string text;
            for (ps_seg_t* segment = ps_seg_iter(decoder_); segment; segment = ps_seg_next(segment)) {
                std::string word = ps_seg_word(segment);
                // Silence, sentence marks and noise fillers are not words.
                if (word.empty() || word.front() == '<' || word.front() == '[') continue;
                // Alternative pronunciations are spelled "word(2)".
                if (auto paren = word.find('('); paren != std::string::npos && paren > 0) word.erase(paren);
                int startFrame = 0;
                int endFrame = 0;
                ps_seg_frames(segment, &startFrame, &endFrame);
                int32 acoustic = 0, language = 0, backoff = 0;
                const int32 posterior = ps_seg_prob(segment, &acoustic, &language, &backoff);
                TokenTiming token;
                token.token = "\u2581" + word;
                token.start = static_cast<double>(startFrame) / frameRate;
                token.end = static_cast<double>(endFrame + 1) / frameRate;
                token.confidence = static_cast<float>(std::clamp(logmath_exp(logmath, posterior), 0.0, 1.0));
                tokens.push_back(std::move(token));
                if (!text.empty()) text += ' ';
                text += word;
            }
            result.text = std::move(text);
            result.confidence = tokens.empty()
                                    ? 0.0f
                                    : static_cast<float>(std::clamp(logmath_exp(logmath, ps_get_prob(decoder_)), 0.0, 1.0));
            result.tokenTimings = std::move(tokens);
        }
        result.duration = static_cast<double>(samples.size()) / EnergyVoiceActivityDetector::sampleRate;
        result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        co_await checkCancellation();
        co_return result;
    }

private:
    std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel_;
    mutable std::mutex mutex_;
    ps_decoder_t* decoder_ = nullptr;
};

double levelDb(double amplitude) {
    return std::max(20.0 * std::log10(std::max(amplitude, 1e-9)), -120.0);
}

}  // namespace

fs::path LinuxSpeechRuntime::installedModelFolder() { return "/usr/share/pocketsphinx/model/en-us"; }

LinuxSpeechRuntime::LinuxSpeechRuntime(fs::path installedModels)
    : installedModels_(std::move(installedModels)),
      logLevel_(std::make_shared<std::atomic<SpeechLogLevel>>(SpeechLogLevel::info)) {}

std::string LinuxSpeechRuntime::displayName(ParakeetModelVersion, std::string_view modelName) const {
    return "pocketsphinx US English (in place of " + std::string(modelName.substr(0, modelName.find(" ("))) + ")";
}

std::string LinuxSpeechRuntime::modelRevision(ParakeetModelVersion) const { return "pocketsphinx/en-us"; }

fs::path LinuxSpeechRuntime::defaultModelDirectory(ParakeetModelVersion version) const {
    return speechModelsFolder() / parakeetRepository(version);
}

bool LinuxSpeechRuntime::modelsExist(const fs::path& folder, ParakeetModelVersion, EncoderPrecision) const {
    return entriesPresent(folder);
}

Task<fs::path> LinuxSpeechRuntime::downloadModels(ParakeetModelVersion version, EncoderPrecision, bool force,
                                                  DownloadProgressCallback progress) {
    const fs::path folder = defaultModelDirectory(version);
    auto tell = [&](const DownloadProgress& value) {
        if (progress) progress(value);
    };
    tell({DownloadProgress::Phase::listing, 0, 0, 0, {}});
    if (!force && entriesPresent(folder)) co_return folder;
    if (!entriesPresent(installedModels_))
        throw SpeechRuntimeError("The English speech model is not installed in " + installedModels_.string() +
                                 " (Debian package pocketsphinx-en-us).");
    std::error_code error;
    try {
        createPrivateDirectories(folder);
    } catch (const fs::filesystem_error& failure) {
        throw SpeechRuntimeError("The speech model folder " + folder.string() + " could not be created: " +
                                 failure.code().message());
    }
    const int total = static_cast<int>(modelEntries.size());
    int done = 0;
    for (const char* entry : modelEntries) {
        co_await checkCancellation();
        const fs::path link = folder / entry;
        fs::remove_all(link, error);
        fs::create_symlink(installedModels_ / entry, link, error);
        if (error) throw SpeechRuntimeError("The speech model file " + link.string() + " could not be made: " +
                                            error.message());
        ++done;
        tell({DownloadProgress::Phase::downloading, static_cast<double>(done) / total, done, total, {}});
    }
    co_return folder;
}

Task<std::shared_ptr<const SpeechModelSet>> LinuxSpeechRuntime::loadModels(const fs::path& folder,
                                                                           ParakeetModelVersion, EncoderPrecision) {
    if (!entriesPresent(folder))
        throw SpeechRuntimeError("The speech model files are missing from " + folder.string() + ".");
    auto models = std::make_shared<PocketsphinxModels>();
    models->acousticModel = folder / "en-us";
    models->languageModel = folder / "en-us.lm.bin";
    models->dictionary = folder / "cmudict-en-us.dict";
    co_return models;
}

std::unique_ptr<SpeechRecognizer> LinuxSpeechRuntime::makeRecognizer() {
    return std::make_unique<PocketsphinxRecognizer>(logLevel_);
}

Task<std::shared_ptr<VoiceActivityDetector>> LinuxSpeechRuntime::makeVoiceActivityDetector(
    VoiceActivityConfiguration configuration, DownloadProgressCallback) {
    // The energy detector has no model to download.
    co_return std::make_shared<EnergyVoiceActivityDetector>(configuration);
}

const char* LinuxSpeechRuntime::ctcUnavailableReason() {
    return "Vocabulary boosting needs the CTC keyword-spotting model, which does not run on Linux.";
}

fs::path LinuxSpeechRuntime::defaultCtcModelDirectory() const { return speechModelsFolder() / ctcRepository(); }

bool LinuxSpeechRuntime::ctcModelsExist(const fs::path&) const { return false; }

Task<fs::path> LinuxSpeechRuntime::downloadCtcModels(bool) {
    throw SpeechRuntimeError(ctcUnavailableReason());
    co_return fs::path();
}

Task<std::shared_ptr<const CtcModelSet>> LinuxSpeechRuntime::loadCtcModels(const fs::path&) {
    throw SpeechRuntimeError(ctcUnavailableReason());
    co_return nullptr;
}

Task<std::shared_ptr<VocabularyBoostingSession>> LinuxSpeechRuntime::makeBoostingSession(
    CustomVocabulary, std::shared_ptr<const CtcModelSet>, RescorerConfiguration) {
    throw SpeechRuntimeError(ctcUnavailableReason());
    co_return nullptr;
}

SpeechLogLevel LinuxSpeechRuntime::logLevel() const { return logLevel_->load(); }

void LinuxSpeechRuntime::setLogLevel(SpeechLogLevel level) { logLevel_->store(level); }

EnergyVoiceActivityDetector::EnergyVoiceActivityDetector(VoiceActivityConfiguration configuration)
    : configuration_(configuration) {}

Task<std::vector<VoiceChunk>> EnergyVoiceActivityDetector::detect(std::vector<float> samples) {
    co_await checkCancellation();
    co_return chunks(samples);
}

std::vector<VoiceChunk> EnergyVoiceActivityDetector::chunks(const std::vector<float>& samples) {
    constexpr std::size_t frameLength = sampleRate / 100;
    const std::size_t frameCount = samples.size() / frameLength;
    std::vector<double> levels(frameCount);
    for (std::size_t frame = 0; frame < frameCount; ++frame) {
        double sum = 0;
        for (std::size_t i = frame * frameLength; i < (frame + 1) * frameLength; ++i) {
            const double sample = std::isfinite(samples[i]) ? samples[i] : 0.0;
            sum += sample * sample;
        }
        levels[frame] = levelDb(std::sqrt(sum / frameLength));
    }
    double threshold = 0;
    if (frameCount > 0) {
        std::vector<double> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const double floor = sorted[std::min(frameCount / 10, frameCount - 1)];
        const double loudest = sorted.back();
        threshold = std::max(std::min(loudest - 20.0, floor + 12.0), -45.0);
    }
    std::vector<VoiceChunk> result;
    for (std::size_t begin = 0; begin < samples.size(); begin += chunkSamples) {
        const std::size_t end = std::min(begin + chunkSamples, samples.size());
        VoiceChunk chunk;
        chunk.start = static_cast<double>(begin) / sampleRate;
        chunk.end = static_cast<double>(end) / sampleRate;
        // The frames that start inside this chunk.
        for (std::size_t frame = begin / frameLength; frame < frameCount && frame * frameLength < end; ++frame) {
            if (levels[frame] > threshold) {
                chunk.isVoiceActive = true;
                break;
            }
        }
        result.push_back(chunk);
    }
    return result;
}

const char* LinuxWhisperRuntime::unavailableReason() {
    return "The Whisper runtime is not available on Linux.";
}

std::string LinuxWhisperRuntime::displayName(std::string_view modelName) const {
    return std::string(modelName) + " (unavailable on Linux)";
}

Task<fs::path> LinuxWhisperRuntime::downloadVariant(std::string) {
    throw SpeechRuntimeError(unavailableReason());
    co_return fs::path();
}

Task<std::shared_ptr<WhisperPipeline>> LinuxWhisperRuntime::makePipeline(WhisperPipelineConfiguration) {
    throw SpeechRuntimeError(unavailableReason());
    co_return nullptr;
}

}  // namespace quillbox
