#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sys/stat.h>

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
#include "Support/Text/Utf8.hpp"

namespace quillbox {

namespace fs = std::filesystem;

namespace {

// The three entries of the US-English model, as Debian installs them.
constexpr std::array<const char*, 3> modelEntries = {"en-us", "en-us.lm.bin", "cmudict-en-us.dict"};

fs::path speechModelsFolder() { return Paths::application(Paths::Base::cache) / "speech-models"; }

// The start of each kind of model file, as pocketsphinx reads it.
enum class ModelFormat {
    binaryModelDefinition,  // "BMDF"
    sphinxParameters,       // an "s3" header up to "endhdr", then the byte-order mark
    senoneDump,             // the length of a description, then the description
    featureParameters,      // lines of "-name value"
    noiseDictionary,        // text naming <s>, </s> and <sil>
    trieLanguageModel,      // "Trie Language Model"
    dictionary,             // text lines of a word and its phones
};

// One file of the US-English model that the recogniser reads. The bounds of
// its size are taken from the files of Debian's pocketsphinx-en-us (about a
// third to four times theirs): a file cut short or grown past them is not the
// model, and no read is longer than the largest.
struct ModelFile {
    const char* path;  // within the model folder
    std::size_t minBytes;
    std::size_t maxBytes;
    ModelFormat format;
};

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

constexpr std::array<ModelFile, 9> modelFiles = {{
    {"en-us/mdef", 1 * MiB, 12 * MiB, ModelFormat::binaryModelDefinition},              // 2,959,176 bytes
    {"en-us/means", 256 * KiB, 4 * MiB, ModelFormat::sphinxParameters},                 // 838,732
    {"en-us/variances", 256 * KiB, 4 * MiB, ModelFormat::sphinxParameters},             // 838,732
    {"en-us/transition_matrices", 512, 64 * KiB, ModelFormat::sphinxParameters},        // 2,080
    {"en-us/sendump", 512 * KiB, 8 * MiB, ModelFormat::senoneDump},                     // 1,969,024
    {"en-us/feat.params", 64, 16 * KiB, ModelFormat::featureParameters},                // 230
    {"en-us/noisedict", 16, 16 * KiB, ModelFormat::noiseDictionary},                    // 56
    {"en-us.lm.bin", 8 * MiB, 128 * MiB, ModelFormat::trieLanguageModel},               // 27,114,385
    {"cmudict-en-us.dict", 1 * MiB, 16 * MiB, ModelFormat::dictionary},                 // 3,272,051
}};

// Whether both paths lead to one file (std::filesystem::equivalent refuses
// FIFOs and devices).
bool sameFile(const fs::path& first, const fs::path& second) {
    struct stat a {};
    struct stat b {};
    return ::stat(first.c_str(), &a) == 0 && ::stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The words that begin the lines of a text.
std::vector<std::string_view> firstWords(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t begin = line.find_first_not_of(" \t\r");
        if (begin == std::string_view::npos) continue;
        line.remove_prefix(begin);
        words.push_back(line.substr(0, line.find_first_of(" \t\r")));
    }
    return words;
}

// Whether the contents start as the format's files do (and, for the text
// formats, read as such throughout). What pocketsphinx itself reads past
// these starts is not checked here: a cached copy is compared with the
// installed file instead.
bool hasFormat(std::string_view contents, ModelFormat format) {
    const bool text = contents.find('\0') == std::string_view::npos && text::isValidUtf8(contents);
    switch (format) {
        case ModelFormat::binaryModelDefinition: return startsWith(contents, "BMDF");
        case ModelFormat::sphinxParameters: {
            if (!startsWith(contents, "s3\n")) return false;
            const std::size_t end = contents.substr(0, 4 * KiB).find("endhdr\n");
            if (end == std::string_view::npos) return false;
            const std::string_view mark = contents.substr(end + 7, 4);
            return mark == std::string_view("\x44\x33\x22\x11", 4) || mark == std::string_view("\x11\x22\x33\x44", 4);
        }
        case ModelFormat::senoneDump: return contents.substr(4, 29) == "BEGIN FILE FORMAT DESCRIPTION";
        case ModelFormat::featureParameters: {
            const auto words = firstWords(contents);
            return text && !words.empty() &&
                   std::all_of(words.begin(), words.end(), [](std::string_view word) { return startsWith(word, "-"); });
        }
        case ModelFormat::noiseDictionary: {
            const auto words = firstWords(contents);
            const auto names = [&](std::string_view word) { return std::find(words.begin(), words.end(), word) != words.end(); };
            return text && names("<s>") && names("</s>") && names("<sil>");
        }
        case ModelFormat::trieLanguageModel: return startsWith(contents, "Trie Language Model");
        case ModelFormat::dictionary: {
            const std::size_t end = contents.find('\n');
            const std::string_view first = contents.substr(0, end);
            return text && first.find(' ') != std::string_view::npos && first.find(' ') > 0;
        }
    }
    return false;
}

std::string sizeText(std::size_t bytes) {
    if (bytes >= MiB) return std::to_string(bytes / MiB) + " MiB";
    if (bytes >= KiB) return std::to_string(bytes / KiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// What is wrong with one model file, or nothing. The file is read whole,
// bounded, as a regular file only (see readUserFile: opened without blocking
// and checked on its descriptor); a copy of the installed model must hold
// the installed file's bytes.
std::optional<std::string> problemOf(const ModelFile& file, const fs::path& path, const fs::path& installed) {
    std::string contents;
    try {
        contents = readUserFile(path, file.maxBytes);
    } catch (const UserFileError& error) {
        // "<path> is a FIFO, not a regular file": what the file is.
        const std::string what = error.what();
        if (error.rule() == UserFileError::Rule::notRegular && startsWith(what, path.string() + " "))
            return what.substr(path.string().size() + 1);
        if (error.rule() == UserFileError::Rule::tooLarge) return "is larger than " + sizeText(file.maxBytes);
        return error.code() ? "cannot be read: " + error.code().message() : std::string("cannot be read");
    }
    if (contents.size() < file.minBytes)
        return "is cut short: " + std::to_string(contents.size()) + " bytes, fewer than " + sizeText(file.minBytes);
    if (!hasFormat(contents, file.format)) return "is damaged: it is not a pocketsphinx model file of its kind";
    std::error_code error;
    if (installed.empty() || sameFile(path, installed) || !fs::exists(installed, error)) return std::nullopt;
    try {
        if (readUserFile(installed, file.maxBytes) != contents) return "is damaged: it differs from " + installed.string();
    } catch (const UserFileError&) {
        // The installed file itself is refused when its own folder is loaded.
    }
    return std::nullopt;
}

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
// continuation marks of its tables and leading blanks are dropped; what it
// quotes from a file it could not read is escaped.
void logRecognizerLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\\')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\t' || text.front() == ' ')) text.remove_prefix(1);
    if (!text.empty()) Log::category("pocketsphinx")->debug("{}", text::escapedForLog(text));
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
            // pocketsphinx's own silence removal can leave the search no
            // frame of the audio (its count then stays at one, as for digital
            // silence or a tenth of a second of speech); such an utterance has
            // no words, and asking the search for them only makes it complain
            // that the sentence start is missing.
            const bool heard = ps_get_n_frames(decoder_) > 1;

            logmath_t* logmath = ps_get_logmath(decoder_);
            const int frameRate = 100;
            std::vector<TokenTiming> tokens;
            std::string text;
            for (ps_seg_t* segment = heard ? ps_seg_iter(decoder_) : nullptr; segment; segment = ps_seg_next(segment)) {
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

void LinuxSpeechRuntime::checkModelFiles(const fs::path& folder) const {
    const bool installedFolder = sameFile(folder, installedModels_);
    for (const ModelFile& file : modelFiles) {
        const fs::path path = folder / file.path;
        const auto problem = problemOf(file, path, installedFolder ? fs::path() : installedModels_ / file.path);
        if (!problem) continue;
        std::string message = "The speech model file " + path.string() + " " + *problem + ".";
        // A damaged copy in the cache goes; the next start puts in its place
        // the installed model's entry (a folder or a file at the top).
        const fs::path entry = folder / fs::path(file.path).begin()->string();
        std::error_code error;
        if (!installedFolder && !sameFile(path, installedModels_ / file.path) && fs::remove_all(entry, error) > 0 &&
            !error)
            message += " The copy was removed; the installed model replaces it at the next start.";
        throw SpeechRuntimeError(message);
    }
}

Task<std::shared_ptr<const SpeechModelSet>> LinuxSpeechRuntime::loadModels(const fs::path& folder,
                                                                           ParakeetModelVersion, EncoderPrecision) {
    if (!entriesPresent(folder))
        throw SpeechRuntimeError("The speech model files are missing from " + folder.string() + ".");
    checkModelFiles(folder);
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
