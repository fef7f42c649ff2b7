// One dictation from an audio file, as the pipeline self-test runs it, split
// by stage: loading the file, opening the row and archiving the take,
// recognition, the rule-based cleanup, the insertion record; and the whole.
// The real components throughout: FFmpeg, pocketsphinx behind the engine
// host, the text pipeline with WordNet, SQLite and the WAV archive in a
// temporary folder.

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"
#include "QuillboxCore/Speech/AudioFileTranscription.hpp"
#include "Platform/SpeechRuntime/Linux/LinuxSpeechRuntime.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/SpokenNumberFormatter.hpp"
#include "QuillboxApp/Dictation/DictationPipeline.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "QuillboxApp/Dictation/SystemDictationClock.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "QuillboxApp/Libraries/VocabularyProviding.hpp"
#include "support/DriveOnPool.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

namespace {

// The path is fixed, so the pocketsphinx test data must be installed at this place for the rig to
// be built.
const char* const sample =
    "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav";

// Blocks the calling thread until the task has its result, so a stage's time runs from handing the
// task over to having its answer.
template <class T>
T drive(ManualExecutor& main, Task<T> task) {
    return test::driveOnPool(main, std::move(task));
}

// Everything the stages share, built once: the engine loads only once.
struct Rig {
    // The order of the members matters. The host is made from the executor, the runtimes and the
    // scheduler, so they stand above it. Destruction runs the other way: the pipeline and the
    // store go before the host, the folder that holds the database file, and the executor.
    ManualExecutor main;
    test::TempDir folder;
    std::shared_ptr<const AudioFileDecoding> decoder = std::make_shared<FfmpegAudioFileDecoder>();
    LinuxSpeechRuntime speech;
    LinuxWhisperRuntime whisper;
    SystemScheduler scheduler;
    std::shared_ptr<EngineHost> host = EngineHost::create(
        EngineHost::defaultEngineID, EngineHost::catalogFactory(EngineCatalog::Factories::over(speech, whisper, scheduler)),
        main);
    std::shared_ptr<TranscriptStore> store;
    // Optional because it can be built only in the constructor's body, once the host is ready and
    // the store is open.
    std::optional<DictationPipeline> pipeline;
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    CapturedAudio audio;

    Rig() {
        // Each cleanup logs a line; keep the figures readable.
        spdlog::set_level(spdlog::level::warn);
        host->start();
        // What the host posts to `main` runs only when this thread drains it, so waiting without
        // draining could leave the load unfinished. The yield gives other threads their turn
        // between two drains.
        while (host->isLoading()) {
            main.drain();
            std::this_thread::yield();
        }
        if (!host->state().isReady()) throw std::runtime_error(host->statusText());
        store = std::make_shared<TranscriptStore>(folder.path() / "quillbox.sqlite");
        pipeline = DictationPipeline::live(
            store, AudioArchive(folder.path()), std::make_shared<HostEngine>(host, main),
            std::make_shared<EmptyVocabulary>(), nullptr, defaults,
            TextPipeline(std::make_shared<SpokenNumberFormatter>(), SnippetExpander::defaultDateFormatter,
                         std::make_shared<WordNetLexicalTagger>()));
        // A fixed level, so the cleanup measured is the same in every round; `inputs()` asks this
        // function again for each cleanup.
        pipeline->settings = [] {
            CleanupSettings settings;
            settings.level = CleanupLevel::basic;
            return settings;
        };
        audio.samples = loadSample();
        audio.deviceName = "file";
        audio.deviceTransport = "file";
        audio.firstSampleMs = 0;
        audio.firstNonzeroMs = 0;
        // The length follows from the sample count at 16 kHz: 48,000 samples make 3,000 ms. The
        // samples must therefore be loaded first.
        audio.audioMs = static_cast<double>(audio.samples.size()) * 1000.0 / 16000.0;
    }

    // The sample through the checked decoder, as the self-test reads it.
    std::vector<float> loadSample() { return drive(main, AudioFileTranscription::load(decoder, sample)).samples; }

    // Each call makes a new id, so two sessions never share a row. No row is opened here;
    // `openRow` does that.
    DictationSession session() const {
        DictationSession session;
        session.id = newUUIDString();
        session.startedAt = std::chrono::system_clock::now();
        session.keyDownAt = SystemDictationClock().now();
        return session;
    }

    CleanupInputs inputs() const {
        CleanupInputs inputs;
        inputs.settings = pipeline->settings();
        inputs.now = std::chrono::system_clock::now();
        return inputs;
    }

    // Rounds to the nearest millisecond by adding a half before the cast cuts the fraction off:
    // 2999.6 becomes 3000, 3000.4 stays 3000. This holds because a length is never negative.
    std::int64_t keyUpMs() const { return static_cast<std::int64_t>(audio.audioMs + 0.5); }

    // Keeps in the session whether the row was really written, so the stages that get the session
    // afterwards carry that answer with them.
    DictationSession openRow() {
        DictationSession opened = session();
        DictationTarget target;
        target.appName = "pipeline-selftest";
        opened.rowOpen = drive(main, pipeline->begin(opened, target)).written;
        return opened;
    }

    void recordInsertion(const DictationSession& session, const CleanedDictation& cleaned) {
        DeliveryResult delivery;
        delivery.finalText = cleaned.text;
        const InsertionRecord record = DictationPipeline::insertionRecord(delivery, cleaned, 0);
        // The closure holds its own copies of the record and the id, so it does not depend on the
        // locals of this function.
        const DictationPipeline::HistoryWrite write = [record, id = session.id](DictationStoring& history) {
            return history.recordInsertion(id, record);
        };
        drive(main, pipeline->store(write, "recordInsertion", session));
    }
};

// Built on the first call and kept until the process ends. Each benchmark calls this before its
// loop, so loading the engine stays out of the timings. Rows and archived takes of all the
// benchmarks gather in the one temporary folder.
Rig& rig() {
    static Rig shared;
    return shared;
}

void BM_LoadFile(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) benchmark::DoNotOptimize(r.loadSample());
}

void BM_OpenRowAndArchive(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        // A new row in every round, since the session's id is new; the figure covers the row and
        // the archive together.
        const DictationSession session = r.openRow();
        benchmark::DoNotOptimize(drive(r.main, r.pipeline->archiveAudio(r.audio, session, r.keyUpMs())));
    }
}

void BM_Recognition(benchmark::State& state) {
    Rig& r = rig();
    const DictationSession session = r.session();  // no row: recognition only
    // The last argument is the voiced length in ms, which `BM_WholeRun` takes from the archive
    // step. That step does not run here, so a constant stands in for it.
    for (auto _ : state) benchmark::DoNotOptimize(drive(r.main, r.pipeline->transcribe(r.audio, session, 2450.0)));
}

void BM_RuleBasedCleanup(benchmark::State& state) {
    Rig& r = rig();
    const DictationSession session = r.session();
    // Recognised once, before the loop, so that only the cleanup is timed and every round cleans
    // the same words.
    const auto transcribed = drive(r.main, r.pipeline->transcribe(r.audio, session, 2450.0)).dictation;
    if (!transcribed) {
        state.SkipWithError("nothing recognised");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(drive(r.main, r.pipeline->clean(*transcribed, r.inputs(), std::nullopt, std::nullopt,
                                                                S1MiniControls::Destination::general,
                                                                std::nullopt)));
    }
}

void BM_InsertionRecord(benchmark::State& state) {
    Rig& r = rig();
    // One row for the whole loop: each round records the insertion under the same id, and opening
    // the row is not timed.
    const DictationSession session = r.openRow();
    CleanedDictation cleaned;
    cleaned.text = "He was not until this blows young man";
    for (auto _ : state) r.recordInsertion(session, cleaned);
}

void BM_WholeRun(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        // Keeps the device fields and the length of the shared take and replaces only the samples.
        // `keyUpMs` still fits, because the same file is read again.
        CapturedAudio audio = r.audio;
        audio.samples = r.loadSample();
        const DictationSession session = r.openRow();
        // Archiving has to come before recognition, which needs the voiced length measured here.
        const auto archived = drive(r.main, r.pipeline->archiveAudio(audio, session, r.keyUpMs()));
        const auto transcribed =
            drive(r.main, r.pipeline->transcribe(audio, session, archived.features.voicedMs)).dictation;
        // A round without recognised text ends here, with no cleanup or insertion, but still
        // counts as an iteration.
        if (!transcribed) continue;
        const auto cleaned = drive(r.main, r.pipeline->clean(*transcribed, r.inputs(), std::nullopt, std::nullopt,
                                                             S1MiniControls::Destination::general, std::nullopt));
        r.recordInsertion(session, cleaned);
    }
}

}  // namespace

BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenRowAndArchive)->Unit(benchmark::kMillisecond);
// Wall time, because work done on other threads does not show in the CPU time of the benchmark's
// own thread, which would otherwise decide the number of iterations.
BENCHMARK(BM_Recognition)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuleBasedCleanup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InsertionRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();
