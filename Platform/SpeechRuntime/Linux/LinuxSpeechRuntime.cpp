#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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

// The recogniser's frames: 10 ms of audio each, cepstra of kCepstra values.
constexpr int frameSamples = EnergyVoiceActivityDetector::sampleRate / 100;
constexpr int kCepstra = 13;
// The frames decoded in one step, and the most frames a take may have
// (the longest take the dictation allows, 20 minutes, and some room).
constexpr std::size_t stepFrames = 10;
constexpr std::size_t maxTakeFrames = 21 * 60 * 100;

// pocketsphinx changes a configuration as it makes a decoder from it, and
// reads it while it decodes: each decoder gets a configuration of its own,
// and decoders are made one at a time.
std::mutex& setupMutex() {
    static std::mutex mutex;
    return mutex;
}

// The weights of the lattice's scores, read from the configuration once.
struct LatticeWeights {
    float acousticScale = 20;
    float languageWeight = 6.5f;
    float bestPathWeight = 9.5f;

    static LatticeWeights of(cmd_ln_t* config) {
        return {cmd_ln_float32_r(config, "-ascale"), cmd_ln_float32_r(config, "-lw"),
                cmd_ln_float32_r(config, "-bestpathlw")};
    }
};

std::vector<int16> pcmOf(const float* samples, std::size_t count) {
    std::vector<int16> pcm(count);
    std::transform(samples, samples + count, pcm.begin(), [](float sample) {
        if (!std::isfinite(sample)) return int16{0};
        return static_cast<int16>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
    });
    return pcm;
}

// A running digest of samples, to tell whether a take begins with the audio
// heard while it was recorded.
struct SampleDigest {
    std::uint64_t value = 1469598103934665603ull;
    std::size_t count = 0;
    void add(const int16* pcm, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            value ^= static_cast<std::uint16_t>(pcm[i]);
            value *= 1099511628211ull;
        }
        count += n;
    }
};

// The recogniser's front end over audio that comes in pieces: it is handed
// whole frames' worth of samples only, so that the cepstra are the same
// however the audio was cut.
class FrontEnd {
public:
    explicit FrontEnd(cmd_ln_t* config) : fe_(made(config)) {
        if (!fe_) throw SpeechRuntimeError("The speech recogniser's front end could not be made.");
        if (fe_get_output_size(fe_) != kCepstra) {
            fe_free(fe_);
            throw SpeechRuntimeError("The speech model's front end is not one this recogniser reads.");
        }
        fe_start_utt(fe_);
    }
    ~FrontEnd() { fe_free(fe_); }
    FrontEnd(const FrontEnd&) = delete;
    FrontEnd& operator=(const FrontEnd&) = delete;

    // Appends the cepstra of the samples' whole frames to out.
    void add(const int16* pcm, std::size_t count, std::vector<mfcc_t>& out) {
        pending_.insert(pending_.end(), pcm, pcm + count);
        std::size_t used = 0;
        while (pending_.size() - used >= frameSamples) {
            run(pending_.data() + used, frameSamples, out);
            used += frameSamples;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    }

    // The last samples and the front end's own end of the utterance.
    void finish(std::vector<mfcc_t>& out) {
        if (!pending_.empty()) run(pending_.data(), pending_.size(), out);
        pending_.clear();
        std::array<mfcc_t, kCepstra> last{};
        int32 frames = 0;
        fe_end_utt(fe_, last.data(), &frames);
        if (frames > 0) out.insert(out.end(), last.begin(), last.end());
    }

private:
    static fe_t* made(cmd_ln_t* config) {
        std::lock_guard lock(setupMutex());
        return fe_init_auto_r(config);
    }

    void run(const int16* pcm, std::size_t count, std::vector<mfcc_t>& out) {
        while (count > 0) {
            std::size_t asked = count;
            int32 frames = 0;
            fe_process_frames(fe_, nullptr, &asked, nullptr, &frames, nullptr);
            std::vector<mfcc_t> buffer(static_cast<std::size_t>(std::max(frames, 1)) * kCepstra);
            std::vector<mfcc_t*> rows(static_cast<std::size_t>(std::max(frames, 1)));
            for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = buffer.data() + i * kCepstra;
            const std::size_t before = count;
            int32 made = static_cast<int32>(rows.size());
            fe_process_frames(fe_, &pcm, &count, rows.data(), &made, nullptr);
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made) * kCepstra);
            if (count == before && made == 0) break;
        }
    }

    fe_t* fe_;
    std::vector<int16> pending_;
};

// The frames over which a take of `frames` frames is normalised: the first
// 1, 2, 4, 8, ... seconds, the longest that is at most two thirds of the take,
// so that a decode normalised that way can start while the user still talks
// and catch up before the release; a take under 1.5 s is normalised over
// all of it.
std::size_t normalisationFrames(std::size_t frames) {
    constexpr std::size_t first = 100;
    if (frames * 2 < first * 3) return frames;
    std::size_t span = first;
    while (span * 2 * 3 <= frames * 2) span *= 2;
    return span;
}

// Whether no take of `frames` frames or more is normalised over `span`.
bool spanPassed(std::size_t span, std::size_t frames) {
    return frames * 2 >= 100 * 3 && normalisationFrames(frames) > span;
}

std::array<mfcc_t, kCepstra> meanOf(const std::vector<mfcc_t>& cepstra, std::size_t frames) {
    std::array<double, kCepstra> sum{};
    for (std::size_t frame = 0; frame < frames; ++frame)
        for (int j = 0; j < kCepstra; ++j) sum[j] += cepstra[frame * kCepstra + j];
    std::array<mfcc_t, kCepstra> mean{};
    for (int j = 0; j < kCepstra; ++j) mean[j] = static_cast<mfcc_t>(frames ? sum[j] / static_cast<double>(frames) : 0.0);
    return mean;
}

// Searches normalised frames. The decoder's own normalisation is held at
// zero: the cepstra arrive normalised.
bool searchFrames(ps_decoder_t* decoder, const mfcc_t* cepstra, std::size_t frames,
                  const std::array<mfcc_t, kCepstra>& mean) {
    static const std::array<mfcc_t, kCepstra> zero{};
    std::vector<mfcc_t> block(stepFrames * kCepstra);
    std::array<mfcc_t*, stepFrames> rows{};
    for (std::size_t done = 0; done < frames; done += stepFrames) {
        const std::size_t count = std::min(stepFrames, frames - done);
        for (std::size_t i = 0; i < count; ++i) {
            for (int j = 0; j < kCepstra; ++j) block[i * kCepstra + j] = cepstra[(done + i) * kCepstra + j] - mean[j];
            rows[i] = block.data() + i * kCepstra;
        }
        cmn_live_set(ps_get_feat(decoder)->cmn_struct, zero.data());
        if (ps_process_cep(decoder, rows.data(), static_cast<int>(count), FALSE, FALSE) < 0) return false;
    }
    return true;
}

// The words of a finished utterance, their times and posteriors, and the
// utterance's confidence (both from the word lattice of the search).
RecognitionResult resultOf(ps_decoder_t* decoder, const LatticeWeights& weights) {
    RecognitionResult result;
    // pocketsphinx's own silence removal can leave the search no frame of
    // the audio (its count then stays at one, as for digital silence or a
    // tenth of a second of speech); such an utterance has no words, and
    // asking the search for them only makes it complain that the sentence
    // start is missing.
    if (ps_get_n_frames(decoder) <= 1) {
        result.tokenTimings = std::vector<TokenTiming>{};
        return result;
    }
    logmath_t* logmath = ps_get_logmath(decoder);
    ps_lattice_t* lattice = ps_get_lattice(decoder);
    std::optional<int32> utterance;
    if (lattice) {
        // The posteriors rest on the lattice's forward scores, which its
        // best-path search computes (its path is not used: the words are the
        // forward search's).
        ngram_model_t* language = ps_get_lm(decoder, ps_get_search(decoder));
        const float scale = weights.acousticScale;
        if (language && scale > 0 && weights.languageWeight > 0 &&
            ps_lattice_bestpath(lattice, language, weights.bestPathWeight / weights.languageWeight, 1.0f / scale))
            utterance = ps_lattice_posterior(lattice, language, 1.0f / scale);
    }
    // The posterior of a word: its best node in the lattice at its start.
    const auto posterior = [&](const char* word, int startFrame) -> std::optional<int32> {
        if (!utterance) return std::nullopt;
        std::optional<int32> best;
        for (ps_latnode_iter_t* node = ps_latnode_iter(lattice); node; node = ps_latnode_iter_next(node)) {
            ps_latnode_t* entry = ps_latnode_iter_node(node);
            int16 firstEnd = 0, lastEnd = 0;
            if (ps_latnode_times(entry, &firstEnd, &lastEnd) != startFrame) continue;
            if (std::strcmp(ps_latnode_word(lattice, entry), word) != 0) continue;
            ps_latlink_t* link = nullptr;
            const int32 value = ps_latnode_prob(lattice, entry, &link);
            if (!best || value > *best) best = value;
        }
        return best;
    };
    const int frameRate = 100;
    std::vector<TokenTiming> tokens;
    std::string text;
    for (ps_seg_t* segment = ps_seg_iter(decoder); segment; segment = ps_seg_next(segment)) {
        const char* spelled = ps_seg_word(segment);
        std::string word = spelled;
        // Silence, sentence marks and noise fillers are not words.
        if (word.empty() || word.front() == '<' || word.front() == '[') continue;
        // Alternative pronunciations are spelled "word(2)".
        if (auto paren = word.find('('); paren != std::string::npos && paren > 0) word.erase(paren);
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(segment, &startFrame, &endFrame);
        TokenTiming token;
        token.token = "\u2581" + word;
        token.start = static_cast<double>(startFrame) / frameRate;
        token.end = static_cast<double>(endFrame + 1) / frameRate;
        const auto probability = posterior(spelled, startFrame);
        token.confidence = probability ? static_cast<float>(std::clamp(logmath_exp(logmath, *probability), 0.0, 1.0)) : 0.0f;
        tokens.push_back(std::move(token));
        if (!text.empty()) text += ' ';
        text += word;
    }
    result.text = std::move(text);
    result.confidence = tokens.empty() || !utterance
                            ? 0.0f
                            : static_cast<float>(std::clamp(logmath_exp(logmath, *utterance), 0.0, 1.0));
    result.tokenTimings = std::move(tokens);
    return result;
}

// The recogniser's configuration: one forward search, frame by frame, so that
// a take can be decoded while it is recorded; the cepstra come normalised
// (see searchFrames).
cmd_ln_t* recognizerConfig(const PocketsphinxModels& models) {
    return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", models.acousticModel.c_str(), "-lm",
                       models.languageModel.c_str(), "-dict", models.dictionary.c_str(), "-fwdflat", "no",
                       "-bestpath", "no", "-pl_window", "0", "-cmn", "live", nullptr);
}

// A decoder with a configuration of its own, or null.
ps_decoder_t* makeDecoder(const PocketsphinxModels& models) {
    std::lock_guard lock(setupMutex());
    cmd_ln_t* config = recognizerConfig(models);
    if (!config) return nullptr;
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    return decoder;
}

// One decoder of the pool and the utterance it has under way.
struct PooledDecoder {
    ps_decoder_t* decoder = nullptr;
    bool inUtterance = false;
};

// The decoders of a recogniser, each made once from its configuration and
// kept: a take decoded while it is recorded uses one for each normalisation
// it tries.
class DecoderPool {
public:
    DecoderPool(PocketsphinxModels models, LatticeWeights weights) : models_(std::move(models)), weights_(weights) {}
    ~DecoderPool() {
        for (ps_decoder_t* decoder : spare_) ps_free(decoder);
    }
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    const LatticeWeights& weights() const { return weights_; }

    // A decoder, or null when none could be made.
    ps_decoder_t* take() {
        {
            std::lock_guard lock(mutex_);
            if (!spare_.empty()) {
                ps_decoder_t* decoder = spare_.back();
                spare_.pop_back();
                return decoder;
            }
        }
        return makeDecoder(models_);
    }
    void give(PooledDecoder& held) {
        if (!held.decoder) return;
        if (held.inUtterance) ps_end_utt(held.decoder);
        std::lock_guard lock(mutex_);
        spare_.push_back(std::exchange(held.decoder, nullptr));
        held.inUtterance = false;
    }

private:
    PocketsphinxModels models_;
    LatticeWeights weights_;
    std::mutex mutex_;
    std::vector<ps_decoder_t*> spare_;
};

// A take decoded while it is recorded. The audio goes through the front end
// as it comes; each time the take reaches 1, 2, 4, 8, ... seconds a pass
// starts that decodes the take from its start, normalised over the frames
// heard so far, on a thread of its own, and keeps up with the audio. At the
// release the pass of the take's normalisation (normalisationFrames) has
// little left to do; passes no longer wanted are stopped. Everything stays in
// memory.
class LiveTake {
public:
    // config: that of the recogniser's own decoder, for the front end.
    LiveTake(std::shared_ptr<DecoderPool> pool, cmd_ln_t* config) : pool_(std::move(pool)), frontEnd_(config) {}
    ~LiveTake() {
        {
            std::lock_guard lock(mutex_);
            for (auto& pass : passes_) pass->thread.request_stop();
        }
        changed_.notify_all();
        for (auto& pass : passes_)
            if (pass->thread.joinable()) pass->thread.join();
        for (auto& pass : passes_) pool_->give(pass->held);
    }
    LiveTake(const LiveTake&) = delete;
    LiveTake& operator=(const LiveTake&) = delete;

    const SampleDigest& digest() const { return digest_; }
    // Whether the take went past the longest take (its audio is then no
    // longer decoded ahead).
    bool overflowed() const { return overflowed_; }

    // Called from one thread at a time (the engine's).
    void add(const float* samples, std::size_t count) {
        if (overflowed_ || finished_) return;
        const std::vector<int16> pcm = pcmOf(samples, count);
        digest_.add(pcm.data(), pcm.size());
        std::vector<mfcc_t> made;
        frontEnd_.add(pcm.data(), pcm.size(), made);
        publish(made, false);
    }

    // The take's audio ends: the last frames, the choice of the pass.
    // Answers the result, or nothing when no pass has it (the caller then
    // decodes the frames itself; see frames()).
    std::optional<RecognitionResult> finish() {
        std::vector<mfcc_t> made;
        frontEnd_.finish(made);
        publish(made, true);
        std::unique_lock lock(mutex_);
        if (overflowed_) return std::nullopt;
        const std::size_t frames = cepstra_.size() / kCepstra;
        const std::size_t wanted = normalisationFrames(frames);
        Pass* chosen = nullptr;
        for (auto& pass : passes_) {
            if (pass->span == wanted && !pass->failed && !pass->thread.get_stop_token().stop_requested())
                chosen = pass.get();
            else pass->thread.request_stop();
        }
        changed_.notify_all();
        if (!chosen) return std::nullopt;
        changed_.wait(lock, [&] { return chosen->result.has_value() || chosen->failed; });
        if (chosen->failed) return std::nullopt;
        return std::move(chosen->result);
    }

    // All frames, once finished.
    const std::vector<mfcc_t>& frames() const { return cepstra_; }

private:
    struct Pass {
        std::size_t span = 0;
        std::array<mfcc_t, kCepstra> mean{};
        PooledDecoder held;
        std::size_t searched = 0;
        bool failed = false;
        std::optional<RecognitionResult> result;
        std::jthread thread;
    };

    void publish(const std::vector<mfcc_t>& made, bool last) {
        std::lock_guard lock(mutex_);
        if (cepstra_.size() / kCepstra + made.size() / kCepstra > maxTakeFrames) {
            // Past the longest take: nothing more is decoded ahead.
            overflowed_ = true;
            for (auto& pass : passes_) pass->thread.request_stop();
            changed_.notify_all();
            return;
        }
        cepstra_.insert(cepstra_.end(), made.begin(), made.end());
        finished_ = last;
        const std::size_t frames = cepstra_.size() / kCepstra;
        if (!last) {
            // A pass whose normalisation no take this long or longer uses
            // goes; one starts at each new span.
            for (auto& pass : passes_)
                if (spanPassed(pass->span, frames)) pass->thread.request_stop();
            while (nextSpan_ <= frames) {
                startPass(nextSpan_);
                nextSpan_ *= 2;
            }
        }
        changed_.notify_all();
    }

    void startPass(std::size_t span) {
        auto pass = std::make_unique<Pass>();
        pass->span = span;
        pass->mean = meanOf(cepstra_, span);
        Pass* raw = pass.get();
        pass->thread = std::jthread([this, raw](std::stop_token stop) { run(*raw, stop); });
        passes_.push_back(std::move(pass));
    }

    void run(Pass& pass, std::stop_token stop) {
        ps_decoder_t* decoder = pool_->take();
        std::unique_lock lock(mutex_);
        pass.held.decoder = decoder;
        if (!decoder || ps_start_utt(decoder) < 0) {
            pass.failed = true;
            changed_.notify_all();
            return;
        }
        pass.held.inUtterance = true;
        std::vector<mfcc_t> block;
        for (;;) {
            changed_.wait(lock, [&] {
                return stop.stop_requested() || finished_ || cepstra_.size() / kCepstra > pass.searched;
            });
            if (stop.stop_requested()) {
                pass.failed = true;  // no result will come
                changed_.notify_all();
                return;
            }
            const std::size_t frames = cepstra_.size() / kCepstra;
            if (frames == pass.searched && finished_) {
                const bool ended = ps_end_utt(decoder) >= 0;
                pass.held.inUtterance = false;
                lock.unlock();
                std::optional<RecognitionResult> result;
                if (ended) result = resultOf(decoder, pool_->weights());
                lock.lock();
                if (result) pass.result = std::move(result);
                else pass.failed = true;
                changed_.notify_all();
                return;
            }
            const std::size_t count = std::min(frames - pass.searched, stepFrames);
            block.assign(cepstra_.begin() + static_cast<std::ptrdiff_t>(pass.searched * kCepstra),
                         cepstra_.begin() + static_cast<std::ptrdiff_t>((pass.searched + count) * kCepstra));
            lock.unlock();
            const bool searched = searchFrames(decoder, block.data(), count, pass.mean);
            lock.lock();
            if (!searched) {
                pass.failed = true;
                changed_.notify_all();
                return;
            }
            pass.searched += count;
        }
    }

    std::shared_ptr<DecoderPool> pool_;
    FrontEnd frontEnd_;
    SampleDigest digest_;
    bool overflowed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<mfcc_t> cepstra_;
    bool finished_ = false;
    std::size_t nextSpan_ = 100;
    std::vector<std::unique_ptr<Pass>> passes_;
};

class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    explicit PocketsphinxRecognizer(std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel)
        : logLevel_(std::move(logLevel)) {}

    ~PocketsphinxRecognizer() override {
        live_.reset();
        if (decoder_) ps_free(decoder_);
    }

    Task<> loadModels(std::shared_ptr<const SpeechModelSet> models) override {
        auto* set = dynamic_cast<const PocketsphinxModels*>(models.get());
        if (!set) throw SpeechRuntimeError("The speech models were not loaded by this speech package.");
        routeRecognizerLog(logLevel_->load());
        ps_decoder_t* decoder = makeDecoder(*set);
        if (!decoder) throw SpeechRuntimeError("The speech models could not be loaded.");
        auto pool = std::make_shared<DecoderPool>(*set, LatticeWeights::of(ps_get_config(decoder)));
        std::lock_guard lock(mutex_);
        live_.reset();
        if (decoder_) ps_free(decoder_);
        decoder_ = decoder;
        pool_ = std::move(pool);
        co_return;
    }

    // pocketsphinx decodes each utterance from scratch; its "state" is one layer.
    int decoderLayerCount() const override {
        std::lock_guard lock(mutex_);
        if (!decoder_) throw SpeechRuntimeError("The speech recogniser has no models loaded.");
        return 1;
    }

    void beginLiveTake() override {
        std::lock_guard lock(mutex_);
        live_.reset();
        if (pool_ && decoder_) live_ = std::make_unique<LiveTake>(pool_, ps_get_config(decoder_));
    }

    void addLiveAudio(std::vector<float> samples) override {
        std::lock_guard lock(mutex_);
        if (live_) live_->add(samples.data(), samples.size());
    }

    void endLiveTake() override {
        std::unique_ptr<LiveTake> ended;
        {
            std::lock_guard lock(mutex_);
            ended = std::move(live_);
        }
    }

    Task<RecognitionResult> recognize(std::vector<float> samples, DecoderState& state,
                                      std::optional<RecognitionLanguage>) override {
        co_await checkCancellation();
        const auto began = std::chrono::steady_clock::now();
        RecognitionResult result;
        {
            std::lock_guard lock(mutex_);
            if (!decoder_) throw SpeechRuntimeError("The speech recogniser has no models loaded.");
            std::unique_ptr<LiveTake> live = std::move(live_);
            if (live && !heardAsRecorded(*live, samples)) live.reset();
            std::optional<RecognitionResult> decoded;
            std::vector<mfcc_t> cepstra;
            if (live) {
                const std::size_t heard = live->digest().count;
                live->add(samples.data() + heard, samples.size() - heard);
                decoded = live->finish();
                if (!decoded && !live->overflowed()) cepstra = live->frames();
            }
            if (!decoded && cepstra.empty()) {
                FrontEnd frontEnd(ps_get_config(decoder_));
                const std::vector<int16> pcm = pcmOf(samples.data(), samples.size());
                frontEnd.add(pcm.data(), pcm.size(), cepstra);
                frontEnd.finish(cepstra);
            }
            live.reset();
            if (!decoded) decoded = decodeWhole(cepstra);
            result = std::move(*decoded);
            state.used = true;
        }
        result.duration = static_cast<double>(samples.size()) / EnergyVoiceActivityDetector::sampleRate;
        result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        co_await checkCancellation();
        co_return result;
    }

private:
    // Whether the take starts with the audio the live take heard, and the
    // live take kept up with it.
    static bool heardAsRecorded(const LiveTake& live, const std::vector<float>& samples) {
        const SampleDigest& heard = live.digest();
        if (live.overflowed() || heard.count > samples.size()) return false;
        SampleDigest check;
        const std::vector<int16> pcm = pcmOf(samples.data(), heard.count);
        check.add(pcm.data(), pcm.size());
        return check.value == heard.value;
    }

    // Decodes the frames of a whole take on the recogniser's own decoder,
    // normalised as a live take would be. Holds mutex_.
    RecognitionResult decodeWhole(const std::vector<mfcc_t>& cepstra) {
        const std::size_t frames = cepstra.size() / kCepstra;
        const auto mean = meanOf(cepstra, normalisationFrames(frames));
        if (ps_start_utt(decoder_) < 0) throw SpeechRuntimeError("The speech recogniser could not start.");
        if (!searchFrames(decoder_, cepstra.data(), frames, mean)) {
            ps_end_utt(decoder_);
            throw SpeechRuntimeError("The speech recogniser could not process the audio.");
        }
        if (ps_end_utt(decoder_) < 0) throw SpeechRuntimeError("The speech recogniser could not finish.");
        return resultOf(decoder_, pool_->weights());
    }

    std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel_;
    mutable std::mutex mutex_;
    ps_decoder_t* decoder_ = nullptr;
    std::shared_ptr<DecoderPool> pool_;
    std::unique_ptr<LiveTake> live_;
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
