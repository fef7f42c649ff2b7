#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"

#include <malloc.h>
#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>
#include <sphinxbase/ngram_model.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "Platform/SpeechRuntime/Linux/HeardAudio.hpp"
#include "Platform/SpeechRuntime/Linux/HeldCepstra.hpp"
#include "Platform/SpeechRuntime/Linux/UtteranceCuts.hpp"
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

struct ModelPaths {
    fs::path acousticModel;
    fs::path languageModel;
    fs::path dictionary;
};

class DecoderPool;

// A loaded model set: its files, and the decoders of every recogniser
// loaded with it, made when the first one is.
struct PocketsphinxModels final : SpeechModelSet {
    ModelPaths paths;
    LinuxSpeechRuntime::DecoderLimits limits;
    mutable std::mutex mutex;
    mutable std::shared_ptr<DecoderPool> pool;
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

// The front ends share the first decoder's configuration, and pocketsphinx
// counts a configuration's references with a plain integer: front ends and
// decoders are made and freed under the same lock.
void freeDecoder(ps_decoder_t* decoder) {
    std::lock_guard lock(setupMutex());
    ps_free(decoder);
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
    std::transform(samples, samples + count, pcm.begin(), pcmSample);
    return pcm;
}

// The recogniser's front end over audio that comes in pieces: it is handed
// whole frames' worth of samples only, so that the cepstra are the same
// however the audio was cut.
class FrontEnd {
public:
    explicit FrontEnd(cmd_ln_t* config) : fe_(made(config)) {
        if (!fe_) throw SpeechRuntimeError("The speech recognizer's front end could not be made.");
        if (fe_get_output_size(fe_) != kCepstra) {
            std::lock_guard lock(setupMutex());
            fe_free(fe_);
            throw SpeechRuntimeError("The speech model's front end is not one this recognizer reads.");
        }
        fe_start_utt(fe_);
    }
    ~FrontEnd() {
        std::lock_guard lock(setupMutex());
        fe_free(fe_);
    }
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

// How a take's cepstra are normalised: each step of its search subtracts
// the mean of the take's frames from the first to the step's last, over at
// least its first 0.7 s and at most its first 4 s (a shorter take, over all
// of it), with the acoustic model's own starting mean (its "-cmninit")
// counted as priorFrames more frames. The mean never waits for the take's
// end, so one search starts once 0.7 s has been heard and follows the voice
// from there, whatever the take's length turns out to be. (Normalised over
// a span chosen by the take's length, each longer span started a search of
// its own from the take's start, which had to catch up with the voice, and
// on two shared cores fell seconds behind.) The model's mean stands in for
// the frames not heard yet: without it the first second alone misled the
// search (31.0 % of the five recordings' words wrong, held as takes, against
// 26.8 % with it, as with the spans). Tried on the five recordings held as
// takes, the same as recorded and the mixed lengths: 2.5-3 s of the model's
// mean from 0.7 s or 1 s on gave 26.8 %, 26.8 % and 23.6 % (the spans 26.8 %,
// 28.2 % and 24.1 %); 2 s of it 31.0 % as recorded; from 0.5 s on, 29.6 %
// as recorded; 10 s of it 29.6 % held as takes.
constexpr std::size_t firstNormalisation = 70;
constexpr std::size_t longestNormalisation = 400;
constexpr double priorFrames = 300;

using Cepstrum = std::array<mfcc_t, kCepstra>;

// The model's starting mean from its "-cmninit" value (numbers apart by
// commas), or none when the value does not hold one number a cepstrum.
std::optional<Cepstrum> initialMeanOf(const char* text) {
    if (!text) return std::nullopt;
    Cepstrum mean{};
    const char* at = text;
    for (int j = 0; j < kCepstra; ++j) {
        char* end = nullptr;
        const float value = std::strtof(at, &end);
        if (end == at || !std::isfinite(value) || *end != (j + 1 < kCepstra ? ',' : '\0')) return std::nullopt;
        mean[j] = value;
        at = end + 1;
    }
    return mean;
}

class RunningMean {
public:
    // `prior`: the model's starting mean, when it has one.
    explicit RunningMean(const std::optional<Cepstrum>& prior) {
        if (!prior) return;
        for (int j = 0; j < kCepstra; ++j) prior_[j] = priorFrames * (*prior)[j];
        priorWeight_ = priorFrames;
    }

    // Counts the frames made, up to the longest normalisation (those not
    // counted yet must be held).
    void count(const HeldCepstra& cepstra) {
        for (const std::size_t to = std::min(cepstra.frames(), longestNormalisation); counted() < to;) {
            const mfcc_t* frame = cepstra.at(counted());
            std::array<double, kCepstra> sum = sums_.back();
            for (int j = 0; j < kCepstra; ++j) sum[j] += frame[j];
            sums_.push_back(sum);
        }
    }
    std::size_t counted() const { return sums_.size() - 1; }
    bool complete() const { return counted() == longestNormalisation; }

    // The mean that the frames before `end` are normalised by (see above),
    // over the frames counted.
    Cepstrum upTo(std::size_t end) const {
        const std::size_t frames = std::min(std::clamp(end, firstNormalisation, longestNormalisation), counted());
        const double weight = static_cast<double>(frames) + priorWeight_;
        Cepstrum mean{};
        for (int j = 0; j < kCepstra; ++j)
            mean[j] = static_cast<mfcc_t>(weight > 0 ? (sums_[frames][j] + prior_[j]) / weight : 0.0);
        return mean;
    }

private:
    std::array<double, kCepstra> prior_{};  // the prior's mean times its weight
    double priorWeight_ = 0;
    std::vector<std::array<double, kCepstra>> sums_{1};  // of the first n frames, at n
};

// The language model every decoder of a model set searches with, read once;
// each decoder's search holds a reference to it. Its trie keeps the back-off
// weights of the history it scored last, written as it scores, so one search
// at a time may use it: every call into a decoder that may score or touch the
// model (an utterance's start, frames and end, the lattice, setting the model,
// freeing the decoder) is made holding `mutex`.
struct SharedLanguageModel {
    std::mutex mutex;
    ngram_model_t* model = nullptr;

    SharedLanguageModel() = default;
    SharedLanguageModel(const SharedLanguageModel&) = delete;
    SharedLanguageModel& operator=(const SharedLanguageModel&) = delete;
    ~SharedLanguageModel() {
        if (model) ngram_model_free(model);
    }
};

// Searches frames a step at a time under the language model's lock, each
// step less the mean `meanTo` answers for the frames before its end (counted
// from `cepstra`); false when the search fails or `stop` is requested between
// steps. The decoder's own normalisation is held at zero: the cepstra arrive
// normalised.
template <class MeanTo>
bool searchFrames(SharedLanguageModel& language, ps_decoder_t* decoder, const mfcc_t* cepstra, std::size_t frames,
                  const MeanTo& meanTo, const std::stop_token& stop = {}) {
    static const std::array<mfcc_t, kCepstra> zero{};
    std::vector<mfcc_t> block(stepFrames * kCepstra);
    std::array<mfcc_t*, stepFrames> rows{};
    for (std::size_t done = 0; done < frames; done += stepFrames) {
        if (stop.stop_requested()) return false;
        const std::size_t count = std::min(stepFrames, frames - done);
        const Cepstrum mean = meanTo(done + count);
        for (std::size_t i = 0; i < count; ++i) {
            for (int j = 0; j < kCepstra; ++j) block[i * kCepstra + j] = cepstra[(done + i) * kCepstra + j] - mean[j];
            rows[i] = block.data() + i * kCepstra;
        }
        cmn_live_set(ps_get_feat(decoder)->cmn_struct, zero.data());
        std::lock_guard lock(language.mutex);
        if (ps_process_cep(decoder, rows.data(), static_cast<int>(count), FALSE, FALSE) < 0) return false;
    }
    return true;
}

// The name of every decoder's one search (ps_get_search would leak an
// iterator each time it is asked).
constexpr const char* searchName = "language";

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
        ngram_model_t* language = ps_get_lm(decoder, searchName);
        const float scale = weights.acousticScale;
        if (language && scale > 0 && weights.languageWeight > 0 &&
            ps_lattice_bestpath(lattice, language, weights.bestPathWeight / weights.languageWeight, 1.0f / scale))
            utterance = ps_lattice_posterior(lattice, language, 1.0f / scale);
    }
    // The posterior of a word: its best node in the lattice at its start.
    // The nodes are read once for all the words (a long take's lattice has
    // tens of thousands).
    std::map<std::pair<int, std::string_view>, int32> bestNodes;
    if (utterance)
        for (ps_latnode_iter_t* node = ps_latnode_iter(lattice); node; node = ps_latnode_iter_next(node)) {
            ps_latnode_t* entry = ps_latnode_iter_node(node);
            int16 firstEnd = 0, lastEnd = 0;
            const int startFrame = ps_latnode_times(entry, &firstEnd, &lastEnd);
            ps_latlink_t* link = nullptr;
            const int32 value = ps_latnode_prob(lattice, entry, &link);
            const auto [kept, added] = bestNodes.try_emplace({startFrame, ps_latnode_word(lattice, entry)}, value);
            if (!added && value > kept->second) kept->second = value;
        }
    const auto posterior = [&](const char* word, int startFrame) -> std::optional<int32> {
        if (!utterance) return std::nullopt;
        const auto found = bestNodes.find({startFrame, word});
        if (found == bestNodes.end()) return std::nullopt;
        return found->second;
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

// One decoder of the pool and the utterance it has under way.
struct PooledDecoder {
    ps_decoder_t* decoder = nullptr;
    bool inUtterance = false;
};

static_assert(std::is_floating_point_v<mfcc_t>, "the utterance cuts read the cepstra as floating point");

// A take's search on one decoder, normalised by its running mean
// (RunningMean), as utterances cut at its pauses (UtteranceCuts): the words
// of each are taken as it ends, their times counted from the take's start.
// The frames are searched in steps from each utterance's start, however they
// arrive.
class SegmentedSearch {
public:
    SegmentedSearch(SharedLanguageModel& language, PooledDecoder& held, const LatticeWeights& weights,
                    const std::optional<Cepstrum>& initialMean)
        : language_(language), held_(held), weights_(weights), mean_(initialMean) {}

    // Starts the first utterance; false when the decoder cannot.
    bool begin() {
        std::lock_guard lock(language_.mutex);
        held_.inUtterance = ps_start_utt(held_.decoder) >= 0;
        return held_.inUtterance;
    }

    // Searches what is ready of the frames made: all of them when they are
    // the take's last, else as far as no cut can lie before, in whole steps;
    // then lets go of the frames that neither the search nor the cuts read
    // again. False when the search fails or `stop` is requested.
    bool advance(HeldCepstra& cepstra, bool last, const std::stop_token& stop = {}) {
        mean_.count(cepstra);
        // Pauses are measured from the mean of the first 4 s; no cut lies
        // before them.
        if (!cutsMeasured_ && mean_.complete()) {
            cuts_ = UtteranceCuts(mean_.upTo(longestNormalisation)[0]);
            cutsMeasured_ = true;
        }
        const bool searched = !last && mean_.counted() < firstNormalisation ? true : searchReady(cepstra, last, stop);
        cepstra.dropBefore(std::min(searched_, cuts_.firstUnread()));
        return searched;
    }

    // Ends the last utterance; the take's words, or none when the decoder failed.
    std::optional<RecognitionResult> end() {
        if (!endUtterance(cuts_.utteranceStart(), searched_)) return std::nullopt;
        // One utterance answers as it is; several, with the confidence of
        // each weighed by its length.
        if (parts_.size() == 1) return std::move(parts_.front().result);
        RecognitionResult take;
        take.tokenTimings = std::vector<TokenTiming>{};
        double weighed = 0;
        std::size_t voiced = 0;
        for (auto& [start, frames, part] : parts_) {
            const double offset = static_cast<double>(start) / 100.0;
            if (part.text.empty()) continue;
            if (!take.text.empty()) take.text += ' ';
            take.text += part.text;
            for (TokenTiming& token : *part.tokenTimings) {
                token.start += offset;
                token.end += offset;
                take.tokenTimings->push_back(std::move(token));
            }
            weighed += static_cast<double>(part.confidence) * static_cast<double>(frames);
            voiced += frames;
        }
        take.confidence = voiced ? static_cast<float>(weighed / static_cast<double>(voiced)) : 0.0f;
        return take;
    }

    // The words of the frames searched so far.
    std::string hypothesis() const {
        std::string words;
        for (const auto& part : parts_)
            if (!part.result.text.empty()) words += (words.empty() ? "" : " ") + part.result.text;
        std::lock_guard lock(language_.mutex);
        const char* current = ps_get_hyp(held_.decoder, nullptr);
        if (current && *current) words += (words.empty() ? "" : " ") + std::string(current);
        return words;
    }

    std::size_t searched() const { return searched_; }
    std::size_t utterances() const { return parts_.size() + (held_.inUtterance ? 1 : 0); }

private:
    struct Part {
        std::size_t start;
        std::size_t frames;
        RecognitionResult result;
    };

    bool searchReady(const HeldCepstra& cepstra, bool last, const std::stop_token& stop) {
        const std::size_t frames = cepstra.frames();
        std::size_t start = cuts_.utteranceStart();
        while (const std::optional<std::size_t> cut = cuts_.next(cepstra)) {
            if (!searchTo(cepstra, *cut, stop) || !endUtterance(start, *cut) || !begin()) return false;
            start = *cut;
        }
        const std::size_t limit = last ? frames : std::min(frames, cuts_.frontier());
        if (limit <= searched_) return true;
        return searchTo(cepstra, last ? limit : limit - (limit - cuts_.utteranceStart()) % stepFrames, stop);
    }

    bool searchTo(const HeldCepstra& cepstra, std::size_t to, const std::stop_token& stop) {
        if (to <= searched_) return true;
        const auto meanTo = [&, from = searched_](std::size_t end) { return mean_.upTo(from + end); };
        if (!searchFrames(language_, held_.decoder, cepstra.at(searched_), to - searched_, meanTo, stop)) return false;
        searched_ = to;
        return true;
    }

    // Ends the utterance of the frames from `start` to `to`.
    bool endUtterance(std::size_t start, std::size_t to) {
        std::lock_guard lock(language_.mutex);
        held_.inUtterance = false;
        if (ps_end_utt(held_.decoder) < 0) return false;
        parts_.push_back({start, to - start, resultOf(held_.decoder, weights_)});
        return true;
    }

    SharedLanguageModel& language_;
    PooledDecoder& held_;
    const LatticeWeights& weights_;
    RunningMean mean_;
    UtteranceCuts cuts_{0.0f};  // measured once the mean's frames are counted
    bool cutsMeasured_ = false;
    std::size_t searched_ = 0;
    std::vector<Part> parts_;
};

// The recogniser's configuration: one forward search, frame by frame, so that
// a take can be decoded while it is recorded; the cepstra come normalised
// (see searchFrames). The language model is not named: the pool gives every
// decoder the one it read. At most 3,000 HMMs are kept active a frame (the
// package's default is 30,000): on the LibriVox recordings the words are
// as many right, for half the CPU time.
cmd_ln_t* recognizerConfig(const ModelPaths& models) {
    return cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", models.acousticModel.c_str(), "-dict",
                       models.dictionary.c_str(), "-fwdflat", "no", "-bestpath", "no", "-pl_window", "0", "-cmn",
                       "live", "-maxhmmpf", "3000", nullptr);
}

// The decoders of a model set, shared by every recogniser loaded with it
// (the dictation's and the preview's): made when a search wants one and none
// is spare, at most `most` alive (a search then waits for one to come back),
// kept for the next search, and those beyond `warm` freed once all have been
// idle for `idleRelease`. They all search with one language model.
class DecoderPool {
    static constexpr std::chrono::seconds returnGrace{2};
    static constexpr std::chrono::seconds trimAfter{2};

public:
    using Limits = LinuxSpeechRuntime::DecoderLimits;
    using Counts = LinuxSpeechRuntime::DecoderCounts;

    // Makes the first decoder (reading the language model); throws a
    // SpeechRuntimeError when it cannot be made.
    DecoderPool(ModelPaths paths, Limits limits)
        : paths_(std::move(paths)),
          limits_{std::max(limits.most, 1), std::clamp(limits.warm, 1, std::max(limits.most, 1)), limits.idleRelease} {
        ps_decoder_t* first = makeDecoder();
        if (!first) throw SpeechRuntimeError("The speech models could not be loaded.");
        // As the decoder made it: with the model's own feature parameters.
        {
            std::lock_guard lock(setupMutex());
            config_ = cmd_ln_retain(ps_get_config(first));
        }
        weights_ = LatticeWeights::of(config_);
        initialMean_ = initialMeanOf(cmd_ln_str_r(config_, "-cmninit"));
        spare_.push_back(first);
        alive_ = made_ = 1;
        releaser_ = std::jthread([this](std::stop_token stop) { releaseIdle(stop); });
    }
    ~DecoderPool() {
        releaser_.request_stop();
        if (releaser_.joinable()) releaser_.join();
        {
            std::lock_guard lock(language_.mutex);
            for (ps_decoder_t* decoder : spare_) freeDecoder(decoder);
        }
        std::lock_guard lock(setupMutex());
        cmd_ln_free_r(config_);
    }
    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    const LatticeWeights& weights() const { return weights_; }
    // The acoustic model's starting mean of the cepstra, when it has one.
    const std::optional<Cepstrum>& initialMean() const { return initialMean_; }
    // The configuration the front ends are made from: the first decoder's.
    cmd_ln_t* config() const { return config_; }
    SharedLanguageModel& language() { return language_; }

    // A decoder for one search, or null when none could be made or `stop`
    // was requested while waiting for one to come back.
    ps_decoder_t* take(std::stop_token stop = {}) {
        std::unique_lock lock(mutex_);
        // Beyond the warm ones, a decoder is made only when none comes back
        // soon: a search that was stopped gives its decoder back within a
        // step, and making one costs seconds of a core.
        if (spare_.empty() && alive_ >= limits_.warm)
            changed_.wait_for(lock, stop, returnGrace, [&] { return !spare_.empty(); });
        const auto available = [&] { return !spare_.empty() || alive_ < limits_.most; };
        // A stopped wait answers whether one is available all the same: a
        // search stopped before or while it waited wants none.
        if (!changed_.wait(lock, stop, available) || stop.stop_requested()) return nullptr;
        ++busy_;
        if (!spare_.empty()) {
            ps_decoder_t* decoder = spare_.back();
            spare_.pop_back();
            return decoder;
        }
        ++alive_;  // held for the one being made
        lock.unlock();
        ps_decoder_t* decoder = makeDecoder();
        lock.lock();
        if (decoder) {
            ++made_;
        } else {
            --alive_;
            --busy_;
            changed_.notify_all();
        }
        return decoder;
    }

    void give(PooledDecoder& held) {
        if (!held.decoder) return;
        if (held.inUtterance) {
            std::lock_guard lock(language_.mutex);
            ps_end_utt(held.decoder);
        }
        std::lock_guard lock(mutex_);
        spare_.push_back(std::exchange(held.decoder, nullptr));
        held.inUtterance = false;
        --busy_;
        lastUse_ = std::chrono::steady_clock::now();
        changed_.notify_all();
    }

    // Makes decoders until `warm` are alive; answers how many are. Throws a
    // SpeechRuntimeError when one cannot be made.
    int warmUp() {
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                if (alive_ >= limits_.warm) return alive_;
                ++alive_;
            }
            ps_decoder_t* decoder = makeDecoder();
            std::lock_guard lock(mutex_);
            if (!decoder) {
                --alive_;
                throw SpeechRuntimeError("The speech models could not be loaded.");
            }
            ++made_;
            spare_.push_back(decoder);
            lastUse_ = std::chrono::steady_clock::now();
            changed_.notify_all();
        }
    }

    Counts counts() {
        std::lock_guard lock(mutex_);
        return {alive_, busy_, made_};
    }

private:
    // A decoder with a configuration of its own and the shared language
    // model (read with the first decoder's log tables), or null. A new
    // decoder scores its first utterance a little differently from every
    // later one (its confidence, in the last digits): it searches a few
    // frames first, so that each decoder answers a take alike.
    ps_decoder_t* makeDecoder() {
        ps_decoder_t* decoder = nullptr;
        {
            std::lock_guard lock(setupMutex());
            cmd_ln_t* config = recognizerConfig(paths_);
            if (!config) return nullptr;
            decoder = ps_init(config);
            cmd_ln_free_r(config);  // the decoder keeps its own reference
        }
        if (!decoder) return nullptr;
        std::unique_lock lock(language_.mutex);
        if (!language_.model)
            language_.model = ngram_model_read(ps_get_config(decoder), paths_.languageModel.c_str(), NGRAM_AUTO,
                                               ps_get_logmath(decoder));
        if (!language_.model || ps_set_lm(decoder, searchName, language_.model) < 0 ||
            ps_set_search(decoder, searchName) < 0) {
            freeDecoder(decoder);
            return nullptr;
        }
        lock.unlock();
        const std::vector<mfcc_t> frames(stepFrames * 2 * kCepstra, mfcc_t{});
        const auto zero = [](std::size_t) { return Cepstrum{}; };
        lock.lock();
        const bool started = ps_start_utt(decoder) >= 0;
        lock.unlock();
        const bool searched = started && searchFrames(language_, decoder, frames.data(), stepFrames * 2, zero);
        lock.lock();
        if (!started || ps_end_utt(decoder) < 0 || !searched) {
            freeDecoder(decoder);
            return nullptr;
        }
        return decoder;
    }

    // Hands the memory a take's searches freed back to the system once all
    // decoders have been idle for `trimAfter` (the allocator keeps it for
    // the thread that freed it otherwise, and each take's searches run on
    // threads of their own); frees the decoders beyond `warm` once all have
    // been idle for `idleRelease`, and trims again.
    void releaseIdle(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            const auto untrimmed = [&] { return busy_ == 0 && trimmedUse_ != lastUse_; };
            if (untrimmed()) {
                const auto due = lastUse_ + trimAfter;
                if (std::chrono::steady_clock::now() < due) {
                    changed_.wait_until(lock, stop, due, [&] { return !untrimmed() || lastUse_ + trimAfter != due; });
                    continue;
                }
                trimmedUse_ = lastUse_;
                lock.unlock();
                ::malloc_trim(0);
                lock.lock();
                continue;
            }
            const auto extra = [&] { return busy_ == 0 && alive_ > limits_.warm; };
            if (!extra()) {
                changed_.wait(lock, stop, [&] { return extra() || untrimmed(); });
                continue;
            }
            const auto due = lastUse_ + limits_.idleRelease;
            if (std::chrono::steady_clock::now() < due) {
                changed_.wait_until(lock, stop, due, [&] { return lastUse_ + limits_.idleRelease != due || !extra(); });
                continue;
            }
            const auto count = static_cast<std::ptrdiff_t>(alive_ - limits_.warm);
            std::vector<ps_decoder_t*> freed(spare_.begin(), spare_.begin() + count);
            spare_.erase(spare_.begin(), spare_.begin() + count);
            alive_ -= static_cast<int>(count);
            lock.unlock();
            {
                std::lock_guard scoring(language_.mutex);
                for (ps_decoder_t* decoder : freed) freeDecoder(decoder);
            }
            ::malloc_trim(0);
            Log::category("speech")->debug("freed {} idle speech decoders", freed.size());
            lock.lock();
        }
    }

    ModelPaths paths_;
    Limits limits_;
    cmd_ln_t* config_ = nullptr;
    LatticeWeights weights_;
    std::optional<Cepstrum> initialMean_;
    SharedLanguageModel language_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<ps_decoder_t*> spare_;
    int alive_ = 0;
    int busy_ = 0;
    int made_ = 0;
    std::chrono::steady_clock::time_point lastUse_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point trimmedUse_;  // the last use after which the heap was trimmed
    std::jthread releaser_;  // last: stopped before the rest goes
};

// The decoders of a model set, made with its first recogniser.
std::shared_ptr<DecoderPool> poolOf(const PocketsphinxModels& models) {
    std::lock_guard lock(models.mutex);
    if (!models.pool) models.pool = std::make_shared<DecoderPool>(models.paths, models.limits);
    return models.pool;
}

// Where the voice of a take lies, as the dictation cuts the silence around a
// take before it is recognised: from a quarter second before the first loud
// 10-ms frame (one whose level reaches 5 % of the loudest frame's, and at
// least 0.003) to 0.35 s after the last loud frame. Found as the audio comes;
// the start can only move later, the end only further on.
class VoicedStretch {
public:
    void add(const float* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            pendingSum_ += samples[i] * samples[i];
            if (++pendingCount_ < frameSamples) continue;
            addLevel(std::sqrt(pendingSum_ / static_cast<float>(frameSamples)));
            pendingSum_ = 0;
            pendingCount_ = 0;
        }
        heard_ += count;
    }

    // The start and end samples, or none before a loud frame.
    std::optional<std::pair<std::size_t, std::size_t>> range() const {
        if (first_ == noFrame) return std::nullopt;
        constexpr std::size_t lead = frameSamples * 25;
        constexpr std::size_t trail = frameSamples * 35;
        const std::size_t firstSample = first_ * frameSamples;
        return std::pair{firstSample > lead ? firstSample - lead : 0,
                         std::min((last_ + 1) * frameSamples + trail, heard_)};
    }

private:
    static constexpr std::size_t noFrame = static_cast<std::size_t>(-1);

    void addLevel(float level) {
        const std::size_t frame = levels_.size();
        levels_.push_back(level);
        if (level > loudest_) {
            loudest_ = level;
            const float threshold = std::max(0.05f * loudest_, 0.003f);
            if (level < threshold) return;
            // A higher threshold: the first loud frame may come later; this
            // one is the last.
            if (first_ == noFrame) first_ = frame;
            while (levels_[first_] < threshold) ++first_;
            last_ = frame;
        } else if (level >= std::max(0.05f * loudest_, 0.003f)) {
            if (first_ == noFrame) first_ = frame;
            last_ = frame;
        }
    }

    std::vector<float> levels_;
    float loudest_ = 0;
    std::size_t first_ = noFrame;
    std::size_t last_ = 0;
    float pendingSum_ = 0;
    std::size_t pendingCount_ = 0;
    std::size_t heard_ = 0;
};

// A take decoded while it is recorded. The audio is kept as it comes; a pass
// decodes the stretch of it that holds the voice (VoicedStretch) from its
// start, on a thread of its own, as far as the stretch reaches, once the
// first normalisation of it has been heard. The take recognised at the release is a
// stretch of the audio heard, perhaps with the last samples added; the pass
// that started where it starts (or up to keptLead before it, see plan) and no
// further than it ends finishes it. Early in the take a pass is stopped and
// another starts when the stretch's start moves. The words a
// pass has found so far are kept for the live preview. Of the audio, only
// what a pass may still read or the release must match is held (see
// letGoSearched), and each pass holds only the frames it has yet to search.
class LiveTake {
public:
    explicit LiveTake(std::shared_ptr<DecoderPool> pool) : pool_(std::move(pool)) {}
    ~LiveTake() {
        {
            std::lock_guard lock(mutex_);
            for (auto& pass : passes_) pass->thread.request_stop();
        }
        changed_.notify_all();
        for (auto& pass : passes_)
            if (pass->thread.joinable()) pass->thread.join();
    }
    LiveTake(const LiveTake&) = delete;
    LiveTake& operator=(const LiveTake&) = delete;

    // Called from one thread at a time (the engine's).
    void add(const float* samples, std::size_t count) {
        std::lock_guard lock(mutex_);
        if (abandoned_ || finished_) return;
        if (heard_.size() + count > maxTakeFrames * frameSamples) {
            // Past the longest take: nothing more is decoded ahead.
            abandon();
            return;
        }
        heard_.append(samples, count);
        stretch_.add(samples, count);
        plan();
        letGoSearched();
        changed_.notify_all();
    }

    // The take's audio ends with `take`: the pass's result, or nothing when
    // no pass decoded the take as it is (the caller then decodes it).
    std::optional<RecognitionResult> finish(const std::vector<float>& take) {
        std::unique_lock lock(mutex_);
        if (abandoned_ || finished_) return std::nullopt;
        finished_ = true;
        finishedAt_ = std::chrono::steady_clock::now();
        const auto running = [](const Pass& pass) { return !pass.failed && !pass.thread.get_stop_token().stop_requested(); };
        // Where the passes start, and where in the audio heard the take does:
        // at the passes' start, or a little after it when the voice's start
        // moved late in the take (see plan).
        std::optional<std::size_t> start;
        std::size_t at = 0;
        for (auto& pass : passes_)
            if (!start && running(*pass) && heard_.matches(take, pass->start)) at = *(start = pass->start);
        const bool fromStart = std::any_of(passes_.begin(), passes_.end(), [&](const auto& pass) {
            return pass->start == start_ && running(*pass);
        });
        for (std::size_t lead = frameSamples; !start && fromStart && lead <= keptLead; lead += frameSamples) {
            const std::size_t candidate = start_ + lead;
            if (candidate >= heard_.size() || heard_.size() - candidate < std::min<std::size_t>(take.size(), 16000)) break;
            if (heard_.matches(take, candidate)) at = *(start = start_) + lead;
        }
        if (start) {
            const std::size_t heard = heard_.size() - at;
            if (take.size() > heard) heard_.append(take.data() + heard, take.size() - heard);
            end_ = at + take.size();
        }
        std::vector<Pass*> finishing;
        for (auto& pass : passes_) {
            if (start && pass->start == *start && pass->start + pass->fed <= end_ && running(*pass))
                finishing.push_back(pass.get());
            else pass->thread.request_stop();
        }
        changed_.notify_all();
        // The first pass from the take's start to answer does.
        Pass* answered = nullptr;
        changed_.wait(lock, [&] {
            const auto done = std::count_if(finishing.begin(), finishing.end(), [&](Pass* pass) {
                if (pass->result && !answered) answered = pass;
                return pass->result || pass->failed;
            });
            return answered || done == std::ssize(finishing);
        });
        if (!answered) return std::nullopt;
        RecognitionResult result = std::move(*answered->result);
        // The times count from the take's first sample.
        const double lead = static_cast<double>(at - *start) / EnergyVoiceActivityDetector::sampleRate;
        if (lead > 0 && result.tokenTimings)
            for (TokenTiming& token : *result.tokenTimings) {
                token.start = std::max(token.start - lead, 0.0);
                token.end = std::max(token.end - lead, 0.0);
            }
        return result;
    }

    // The words heard so far, from the pass that has searched furthest from
    // the voice's start: empty until one has searched half a second.
    std::string words() {
        std::lock_guard lock(mutex_);
        const Pass* furthest = nullptr;
        for (const auto& pass : passes_)
            if (pass->start == start_ && !pass->failed && (!furthest || pass->searched > furthest->searched))
                furthest = pass.get();
        return furthest ? furthest->words : std::string();
    }

private:
    static constexpr std::size_t noStart = static_cast<std::size_t>(-1);
    // How far after the passes' start a take may begin and still be answered
    // by them, and how long the stretch is before they keep their start.
    static constexpr std::size_t keptLead = 16000;  // 1 s
    static constexpr std::size_t settledFrames = 300;

    struct Pass {
        std::size_t start = 0;  // the first sample of the stretch
        std::size_t fed = 0;  // the samples handed to the pass's front end, from `start`
        bool failed = false;
        bool ended = false;  // its thread returns
        std::optional<RecognitionResult> result;
        // The best words of the frames searched so far, every wordsEvery frames.
        std::string words;
        std::size_t searched = 0;
        std::jthread thread;
    };
    static constexpr std::size_t wordsEvery = 50;

    // Nothing more of the take is decoded ahead: the release decodes it.
    // Holds mutex_.
    void abandon() {
        abandoned_ = true;
        for (auto& pass : passes_) pass->thread.request_stop();
        heard_ = {};
        changed_.notify_all();
    }

    // Once the pass has heard its first 4 s (the start of the voice has
    // mostly settled by then, and a pass starts again only when it moves by
    // more than keptLead), the audio from keptLead after the passes' start
    // (what the release may still match a take's start against is held) to
    // where the slowest pass reads is let go. Holds mutex_.
    void letGoSearched() {
        if (abandoned_ || !started_ || heard_.size() - start_ < longestNormalisation * frameSamples) return;
        std::size_t slowest = heard_.size();
        for (const auto& pass : passes_)
            if (!pass->ended && !pass->thread.get_stop_token().stop_requested())
                slowest = std::min(slowest, pass->start + pass->fed);
        heard_.letGo(start_ + keptLead, slowest);
    }

    // The last sample a pass may decode up to: the stretch's end, or the
    // take's once it is finished. Holds mutex_.
    std::size_t reach() const {
        if (finished_) return end_;
        const auto range = stretch_.range();
        return range ? range->second : 0;
    }

    // Starts and stops the passes for the stretch heard so far. Holds mutex_.
    void plan() {
        const auto range = stretch_.range();
        if (!range) return;
        const auto [voiced, end] = *range;
        // The voice's start moves later whenever a louder frame raises the
        // threshold past the first loud ones. Early in the take the passes
        // start again from there; once the stretch has held settledFrames,
        // they keep their start when it moves by up to keptLead (a quiet
        // lead-in they decode along with the take), since starting again
        // would decode all that was said so far anew.
        if (voiced != voiced_ && voiced != start_) {
            const bool kept = start_ != noStart && voiced > start_ && voiced - start_ <= keptLead &&
                              (end - start_) / frameSamples >= settledFrames;
            if (kept) {
                Log::category("speech")->debug("the voice's start moved {:.2f} s on; the take's searches keep their start",
                                               static_cast<double>(voiced - start_) / EnergyVoiceActivityDetector::sampleRate);
            } else if (!heard_.holds(voiced, heard_.size())) {
                // The voice starts in audio let go: the release decodes the take.
                abandon();
                return;
            } else {
                for (auto& pass : passes_) pass->thread.request_stop();
                start_ = voiced;
                started_ = false;
                heard_.forgetBefore(voiced);
            }
        }
        voiced_ = voiced;
        const std::size_t start = start_;
        const std::size_t frames = (end - start) / frameSamples;
        if (!started_ && frames >= firstNormalisation) {
            startPass(start);
            started_ = true;
        }
        // The threads of passes that ended go.
        std::erase_if(passes_, [](const std::unique_ptr<Pass>& pass) { return pass->ended; });
    }

    void startPass(std::size_t start) {
        auto pass = std::make_unique<Pass>();
        pass->start = start;
        Pass* raw = pass.get();
        pass->thread = std::jthread([this, raw](std::stop_token stop) { run(*raw, stop); });
        passes_.push_back(std::move(pass));
    }

    void run(Pass& pass, std::stop_token stop) {
        PooledDecoder held{pool_->take(stop), false};
        std::optional<RecognitionResult> result;
        try {
            result = decode(pass, held, stop);
        } catch (const SpeechRuntimeError&) {
            // The take is decoded at the release instead.
        }
        pool_->give(held);
        std::lock_guard lock(mutex_);
        pass.result = std::move(result);
        pass.failed = !pass.result;
        pass.ended = true;
        changed_.notify_all();
    }

    // The pass's decode of the stretch; none when it was stopped.
    std::optional<RecognitionResult> decode(Pass& pass, PooledDecoder& held, const std::stop_token& stop) {
        if (!held.decoder) return std::nullopt;
        FrontEnd frontEnd(pool_->config());
        HeldCepstra cepstra(kCepstra);
        std::vector<mfcc_t> made;
        SegmentedSearch search(pool_->language(), held, pool_->weights(), pool_->initialMean());
        if (!search.begin()) return std::nullopt;
        std::size_t wordsAt = 0;
        std::vector<int16> piece;
        // The frames searched when the take was finished, and when it was.
        std::optional<std::size_t> searchedAtRelease;
        std::chrono::steady_clock::time_point released;
        for (;;) {
            bool last = false;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop.stop_requested() || finished_ || reach() > pass.start + pass.fed; });
                if (stop.stop_requested() || pass.start + pass.fed > reach()) return std::nullopt;
                // A second of audio at a time, so that a stop is seen soon.
                const std::size_t from = pass.start + pass.fed;
                const std::size_t to = std::min(reach(), from + 100 * frameSamples);
                if (!heard_.holds(from, to)) return std::nullopt;
                heard_.copy(from, to, piece);
                pass.fed += piece.size();
                last = finished_ && to == end_;
                if (finished_ && !searchedAtRelease) {
                    searchedAtRelease = search.searched();
                    released = finishedAt_;
                }
            }
            frontEnd.add(piece.data(), piece.size(), made);
            if (last) frontEnd.finish(made);
            cepstra.append(made.data(), made.size());
            made.clear();
            if (!search.advance(cepstra, last, stop)) return std::nullopt;
            if (!last && search.searched() >= wordsAt + wordsEvery) {
                wordsAt = search.searched();
                std::string words = search.hypothesis();
                std::lock_guard lock(mutex_);
                pass.words = std::move(words);
                pass.searched = wordsAt;
            }
            if (last) break;
        }
        const auto searchedAll = std::chrono::steady_clock::now();
        std::optional<RecognitionResult> result = search.end();
        // What the release waits for: the frames left to search, and the
        // words with their lattice (which grows with the last utterance).
        const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
        Log::category("speech")->debug("the take's search ended {} frames after the release, {:.3f} s on; "
                                       "its words and lattice took {:.3f} s; it was searched as {} utterance{}",
                                       search.searched() - searchedAtRelease.value_or(search.searched()),
                                       seconds(released, searchedAll), seconds(searchedAll, std::chrono::steady_clock::now()),
                                       search.utterances(), search.utterances() == 1 ? "" : "s");
        return result;
    }

    std::shared_ptr<DecoderPool> pool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HeardAudio heard_;
    VoicedStretch stretch_;
    std::chrono::steady_clock::time_point finishedAt_;
    bool abandoned_ = false;  // past the longest take, or its voice's start moved into audio let go
    bool finished_ = false;
    std::size_t end_ = 0;  // once finished: where the take ends in the audio heard
    std::size_t start_ = noStart;  // where the passes start
    std::size_t voiced_ = noStart;  // where the voice started when last planned
    bool started_ = false;  // whether a pass runs from start_
    std::vector<std::unique_ptr<Pass>> passes_;
};

class PocketsphinxRecognizer final : public SpeechRecognizer {
public:
    explicit PocketsphinxRecognizer(std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel)
        : logLevel_(std::move(logLevel)) {}

    ~PocketsphinxRecognizer() override { live_.reset(); }

    Task<> loadModels(std::shared_ptr<const SpeechModelSet> models) override {
        auto* set = dynamic_cast<const PocketsphinxModels*>(models.get());
        if (!set) throw SpeechRuntimeError("The speech models were not loaded by this speech package.");
        routeRecognizerLog(logLevel_->load());
        auto pool = poolOf(*set);
        std::lock_guard lock(mutex_);
        live_.reset();
        pool_ = std::move(pool);
        co_return;
    }

    // pocketsphinx decodes each utterance from scratch; its "state" is one layer.
    int decoderLayerCount() const override {
        std::lock_guard lock(mutex_);
        if (!pool_) throw SpeechRuntimeError("The speech recognizer has no models loaded.");
        return 1;
    }

    Task<int> warmUpTakes() override {
        std::shared_ptr<DecoderPool> pool;
        {
            std::lock_guard lock(mutex_);
            pool = pool_;
        }
        if (!pool) throw SpeechRuntimeError("The speech recognizer has no models loaded.");
        co_return pool->warmUp();
    }

    void beginLiveTake() override {
        std::lock_guard lock(mutex_);
        live_.reset();
        if (pool_) live_ = std::make_unique<LiveTake>(pool_);
    }

    void addLiveAudio(std::vector<float> samples) override {
        std::lock_guard lock(mutex_);
        if (live_) live_->add(samples.data(), samples.size());
    }

    std::optional<std::string> liveWords() override {
        std::lock_guard lock(mutex_);
        if (!live_) return std::nullopt;
        return live_->words();
    }

    void endLiveTake() override {
        std::unique_ptr<LiveTake> ended;
        {
            std::lock_guard lock(mutex_);
            ended = std::move(live_);
        }
    }

    Task<RecognitionResult> recognize(const std::vector<float>& samples, DecoderState& state,
                                      std::optional<RecognitionLanguage>) override {
        co_await checkCancellation();
        const auto began = std::chrono::steady_clock::now();
        RecognitionResult result;
        {
            std::lock_guard lock(mutex_);
            if (!pool_) throw SpeechRuntimeError("The speech recognizer has no models loaded.");
            std::unique_ptr<LiveTake> live = std::move(live_);
            std::optional<RecognitionResult> decoded;
            if (live) decoded = live->finish(samples);
            live.reset();
            if (decoded) {
                Log::category("speech")->debug("the take was answered from its decoding while recorded");
            } else {
                std::vector<mfcc_t> cepstra;
                FrontEnd frontEnd(pool_->config());
                const std::vector<int16> pcm = pcmOf(samples.data(), samples.size());
                frontEnd.add(pcm.data(), pcm.size(), cepstra);
                frontEnd.finish(cepstra);
                decoded = decodeWhole(HeldCepstra(kCepstra, std::move(cepstra)));
            }
            result = std::move(*decoded);
            state.used = true;
        }
        result.duration = static_cast<double>(samples.size()) / EnergyVoiceActivityDetector::sampleRate;
        result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        co_await checkCancellation();
        co_return result;
    }

private:
    // Decodes the frames of a whole take on a decoder of the pool,
    // normalised as a live take is. Holds mutex_.
    RecognitionResult decodeWhole(HeldCepstra cepstra) {
        PooledDecoder held{pool_->take(), false};
        if (!held.decoder) throw SpeechRuntimeError("The speech models could not be loaded.");
        // The decoder goes back to the pool however the decode ends.
        const std::unique_ptr<PooledDecoder, std::function<void(PooledDecoder*)>> giveBack(
            &held, [pool = pool_](PooledDecoder* decoder) { pool->give(*decoder); });
        SegmentedSearch search(pool_->language(), held, pool_->weights(), pool_->initialMean());
        if (!search.begin()) throw SpeechRuntimeError("The speech recognizer could not start.");
        if (!search.advance(cepstra, true))
            throw SpeechRuntimeError("The speech recognizer could not process the audio.");
        auto result = search.end();
        if (!result) throw SpeechRuntimeError("The speech recognizer could not finish.");
        return std::move(*result);
    }

    std::shared_ptr<std::atomic<SpeechLogLevel>> logLevel_;
    mutable std::mutex mutex_;
    std::shared_ptr<DecoderPool> pool_;
    std::unique_ptr<LiveTake> live_;
};

double levelDb(double amplitude) {
    return std::max(20.0 * std::log10(std::max(amplitude, 1e-9)), -120.0);
}

}  // namespace

fs::path LinuxSpeechRuntime::installedModelFolder() { return "/usr/share/pocketsphinx/model/en-us"; }

LinuxSpeechRuntime::LinuxSpeechRuntime(fs::path installedModels)
    : LinuxSpeechRuntime(std::move(installedModels), DecoderLimits{}) {}

LinuxSpeechRuntime::LinuxSpeechRuntime(fs::path installedModels, DecoderLimits limits)
    : installedModels_(std::move(installedModels)),
      limits_(limits),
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
    models->paths = {folder / "en-us", folder / "en-us.lm.bin", folder / "cmudict-en-us.dict"};
    models->limits = limits_;
    co_return models;
}

LinuxSpeechRuntime::DecoderCounts LinuxSpeechRuntime::decoderCounts(const SpeechModelSet& models) {
    const auto* set = dynamic_cast<const PocketsphinxModels*>(&models);
    if (!set) return {};
    std::shared_ptr<DecoderPool> pool;
    {
        std::lock_guard lock(set->mutex);
        pool = set->pool;
    }
    return pool ? pool->counts() : DecoderCounts{};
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

Task<std::vector<VoiceChunk>> EnergyVoiceActivityDetector::detect(const std::vector<float>& samples) {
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
