/*
 * Sends one take through the dictation pipeline step by step, with a real engine host and Parakeet
 * engine over a scripted speech runtime. Each step needs the one before it: the row is opened, the
 * audio archived, its voiced length passed to the transcription, the text cleaned, and the
 * insertion written to the same row. No controller or inserter takes part; the test calls the
 * steps itself and reads the finished row back from the store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/ParakeetEngine.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/Dictation/HostEngine.hpp"
#include "PipelineTestSupport.hpp"
#include "support/DriveOnPool.hpp"
#include "support/TestTimers.hpp"

namespace quillbox {
namespace {

template <class T>
T drive(ManualExecutor& main, Task<T> task) {
    return test::driveOnPool(main, std::move(task));
}

// One dictation from samples to the finished row, with the real engine host
// holding a Parakeet engine over the scripted speech runtime.
TEST(DictationEndToEndTest, ATakeGoesFromSamplesToAnInsertedRowThroughTheEngineHost) {
    ManualExecutor main;
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime(scheduler);
    runtime.configure([](auto& script) {
        // Any sample other than zero counts as voice, so the generated tone is heard and pure
        // silence is not.
        script.hearsVoice = [](const std::vector<float>& samples) {
            return std::any_of(samples.begin(), samples.end(), [](float s) { return s != 0; });
        };
        // The text is chosen for the cleanup: the filler "um" should go, and the lower-case
        // "quillbox" should take the spelling of the dictionary rule below.
        script.defaultRecognition = {{"um ship the quillbox build today", 0.9F, 1.0, 0.1, std::nullopt}, {}, {}};
    });
    EngineCatalog::Factories factories;
    factories.parakeet = [&](ParakeetModelVersion version, std::optional<RecognitionLanguage> language) {
        return std::make_shared<ParakeetEngine>(version, language, runtime, scheduler, [](VocabularyBoostStatus) {});
    };
    auto host = EngineHost::create(
        EngineHost::defaultEngineID,
        [&](const std::string& id) { return EngineCatalog::make(id, true, factories); }, main, scheduler.clock());
    host->start();
    // Loading goes on outside this thread and needs `main` to be drained to finish, so a plain
    // wait here would not end.
    while (host->isLoading()) {
        main.drain();
        std::this_thread::yield();
    }
    ASSERT_TRUE(host->state().isReady());

    test::PipelineFixture fixture;
    fixture.vocabulary->rules = {DictionaryRule("quillbox", "Quillbox", true)};
    fixture.pipeline.engine = std::make_shared<HostEngine>(host, main);
    DictationPipeline& pipeline = fixture.pipeline;

    // The steps in the controller's order.
    DictationSession session = fixture.session();
    DictationTarget target;
    target.appName = "Terminal";
    // The later writes go to the row opened here, so the session has to carry the result on.
    session.rowOpen = drive(main, pipeline.begin(session, target)).written;
    ASSERT_TRUE(session.rowOpen);
    CapturedAudio audio = test::captured(test::toneWithSilence(0.5, 1.5, 0.5));
    auto archived = drive(main, pipeline.archiveAudio(audio, session, 2600));
    auto transcribed = drive(main, pipeline.transcribe(audio, session, archived.features.voicedMs)).dictation;
    ASSERT_TRUE(transcribed);
    CleanedDictation cleaned = drive(main, pipeline.clean(*transcribed, fixture.inputs(), std::nullopt, std::nullopt,
                                                    S1MiniControls::Destination::general, std::string("Terminal")));
    // Just the text is filled in, as nothing is really pasted. That is why the row's insert method
    // reads "none" at the end.
    DeliveryResult delivery;
    delivery.finalText = cleaned.text;
    InsertionRecord insertion = DictationPipeline::insertionRecord(delivery, cleaned, 3000);
    // Holds copies of the id and the record, as the write is run later by store().
    DictationPipeline::HistoryWrite insert = [id = session.id, insertion](DictationStoring& history) {
        return history.recordInsertion(id, insertion);
    };
    EXPECT_TRUE(drive(main, pipeline.store(insert, "recordInsertion", session)).written);

    // The saved spelling reaches the engine's boosting session, which is built
    // in the background: the take does not wait for it.
    test::waitUntil([&] {
        main.drain();
        return !runtime.calls().sessionVocabularies.empty();
    });
    auto row = fixture.store->dictation(session.id);
    EXPECT_EQ(row->status, DictationStatus::inserted);
    EXPECT_EQ(row->asrEngineId, "parakeet-tdt-v3");
    EXPECT_EQ(row->rawText, "um ship the quillbox build today");
    EXPECT_EQ(row->finalText, cleaned.text);
    EXPECT_NE(cleaned.text.find("Quillbox"), std::string::npos) << cleaned.text;
    EXPECT_EQ(cleaned.text.find("um "), std::string::npos) << cleaned.text;
    EXPECT_EQ(row->insertMethod, "none");
    EXPECT_EQ(row->audioPath, "audio/" + session.id + ".wav");
}

}  // namespace
}  // namespace quillbox
