// The audio-file transcription model over the real transcription job, a
// scripted decoder, a scripted engine and a main queue run by hand.

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "Platform/AudioFile/Fake/FakeAudioFileDecoder.hpp"
#include "QuillboxApp/AudioCapture/FileTranscriptionModel.hpp"
#include "Support/Files/Files.hpp"
#include "SettleMainQueue.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using State = FileTranscriptionModel::State;

// Answers every transcription with its text or error; while held, a
// transcription waits until released.
class ScriptedEngine final : public Transcriber {
public:
    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return id_; }
    Task<void> prepare() override { co_return; }
    Task<Transcription> transcribe(std::vector<float>) override {
        // Waiting gives up the mutex, so the test can still call hold, answer and the counters
        // while a transcription is stopped here.
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !held_; });
        // Counted after the wait but before the outcome is delivered, and for failures too. A
        // returned count of 1 therefore does not mean that the model has its result.
        ++returned_;
        if (failing_) throw std::runtime_error("engine failure");
        Transcription result;
        result.text = text_;
        co_return result;
    }

    // The text and the failure flag are read after the wait, so an answer set while a
    // transcription is held still applies to it.
    void answer(std::string text, bool failing = false) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        failing_ = failing;
    }
    // Letting go wakes every waiting transcription, not just one.
    void hold(bool held) {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }
    int started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    int returned() {
        std::lock_guard lock(mutex_);
        return returned_;
    }

private:
    std::string id_ = "scripted";
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool failing_ = false;
    bool held_ = false;
    int started_ = 0;
    int returned_ = 0;
};

class FileTranscriptionModelTest : public ::testing::Test {
protected:
    FileTranscriptionModelTest() {
        // The files written below hold plain letters; the samples and the length of 1.0 s come
        // from this script. Their sizes, 1234 and 99 bytes, differ so that a size shows which file
        // the model describes.
        decoder->configure(
            [](auto& script) { script.result = DecodedAudioFile{std::vector<float>(16000, 0.1f), 1.0}; });
        writeFileAtomically(first, std::string(1234, 'a'));
        writeFileAtomically(second, std::string(99, 'b'));
        model = std::make_shared<FileTranscriptionModel>(
            [this]() -> std::shared_ptr<AudioFileTranscription> {
                // The callbacks read the fixture's fields at each call, so a test can change
                // allowed or jobFailure between two starts. An exception thrown here takes the
                // place of a job that could not be made.
                if (jobFailure) std::rethrow_exception(jobFailure);
                auto job = std::make_shared<AudioFileTranscription>(decoder, engine);
                // Held weakly, so the fixture does not keep the job alive and an expired pointer
                // means that the job is gone.
                lastJob = job;
                return job;
            },
            [this] { return allowed; }, [this] { ++activity; }, [this](const std::string& value) { copied = value; },
            main);
    }

    // Every job task has ended before the main queue goes.
    void TearDown() override {
        // The engine is released first, because a held transcription would keep its job alive
        // however far time moves. Advancing an hour then ends any decoding delay, the longest here
        // being 5 s. A test that started no job passes at once, since an empty weak pointer counts
        // as expired.
        engine->hold(false);
        scheduler.advance(std::chrono::hours(1));
        EXPECT_TRUE(settle([this] { return lastJob.expired(); }));
    }

    template <class Condition>
    bool settle(Condition condition) {
        return test::settleMainQueue(main, condition);
    }
    // Runs one file from start to rest. An assertion that fails in here leaves only this helper,
    // not the calling test, which goes on to its own checks.
    void transcribe(const std::filesystem::path& file, std::string answer) {
        engine->answer(std::move(answer));
        model->begin(file);
        ASSERT_TRUE(settle([this] { return !model->isBusy(); }));
    }

    // The order of the members matters: the paths are built from the folder and the decoder from
    // the scheduler. Destruction runs backwards, so the fixture lets go of the model before the
    // engine, the decoder and the main queue.
    test::TempDir folder;
    std::filesystem::path first = folder / "first.wav";
    std::filesystem::path second = folder / "second.m4a";
    ManualExecutor main;
    ManualScheduler scheduler;
    std::shared_ptr<FakeAudioFileDecoder> decoder = std::make_shared<FakeAudioFileDecoder>(scheduler);
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    std::exception_ptr jobFailure;
    bool allowed = true;
    int activity = 0;
    std::string copied;
    std::shared_ptr<FileTranscriptionModel> model;
    std::weak_ptr<AudioFileTranscription> lastJob;
};

TEST_F(FileTranscriptionModelTest, AFileEndsWithItsRawTextOrEmptyWithItsLength) {
    struct Case {
        std::string answer;
        State state;
        std::string text;
    };
    // The text is kept with its outer spaces and line break, while an answer of nothing but white
    // space ends as empty with no text. The file's name, size and length are set either way.
    for (const Case& c : {Case{"  Hello there.\n", State::finished, "  Hello there.\n"},
                          Case{" \n\t \r\n", State::empty, ""}}) {
        SCOPED_TRACE(c.answer);
        transcribe(first, c.answer);
        EXPECT_EQ(model->state.get(), c.state);
        EXPECT_EQ(model->text.get(), c.text);
        EXPECT_EQ(model->filename.get(), "first.wav");
        EXPECT_EQ(model->fileSize.get(), 1234);
        EXPECT_EQ(model->duration.get(), 1.0);
        EXPECT_FALSE(model->errorMessage.get());
        EXPECT_FALSE(model->failedFilename.get());
    }
    EXPECT_EQ(activity, 4) << "once as each job starts and once as it ends";
}

TEST_F(FileTranscriptionModelTest, ARefusedStartChangesOnlyTheStateAndTheMessages) {
    transcribe(first, "first words");
    struct Case {
        const char* name;
        bool allowed;
        std::exception_ptr jobFailure;
        std::string message;
    };
    // Three ways to be refused, each with its own message: the permission callback says no, making
    // the job throws a general error, or it throws an AudioFileError, whose own description is
    // shown.
    const Case cases[] = {
        {"busy elsewhere", false, nullptr, FileTranscriptionModel::refusedText},
        {"engine not ready", true, std::make_exception_ptr(std::runtime_error("no engine")),
         FileTranscriptionModel::notReadyText},
        {"job refusal", true, std::make_exception_ptr(AudioFileError::busy()),
         AudioFileError::description(AudioFileError::Kind::busy)},
    };
    // Each round after the first starts from the failed state the round before left, so a failed
    // model must accept a new start.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        allowed = c.allowed;
        jobFailure = c.jobFailure;
        model->begin(second);
        EXPECT_EQ(model->state.get(), State::failed);
        EXPECT_EQ(model->errorMessage.get(), c.message);
        EXPECT_EQ(model->failedFilename.get(), "second.m4a");
        EXPECT_EQ(model->text.get(), "first words");
        EXPECT_EQ(model->filename.get(), "first.wav");
        EXPECT_EQ(model->fileSize.get(), 1234);
        EXPECT_EQ(model->duration.get(), 1.0);
    }
    // The first file, read to be checked and again to be transcribed; the
    // second never.
    EXPECT_EQ(decoder->calls().size(), 2u);
    // Both calls belong to the first file; a refused start announces no activity.
    EXPECT_EQ(activity, 2);
}

TEST_F(FileTranscriptionModelTest, AFailedSecondFileBringsTheFirstBack) {
    transcribe(first, "first words");
    decoder->configure([](auto& script) { script.error = AudioFileError::invalidAudio("not audio"); });
    // Decoding fails before the engine is asked, so this answer must not appear anywhere.
    transcribe(second, "never");
    EXPECT_EQ(model->state.get(), State::failed);
    EXPECT_EQ(model->errorMessage.get(), "The audio file could not be read. Your original is unchanged.");
    EXPECT_EQ(model->failedFilename.get(), "second.m4a");
    EXPECT_EQ(model->text.get(), "first words");
    EXPECT_EQ(model->filename.get(), "first.wav");
    // The source path returns along with the text, so the two keep describing the same file.
    EXPECT_EQ(model->source(), first);
    EXPECT_EQ(model->fileSize.get(), 1234);
    EXPECT_EQ(model->duration.get(), 1.0);

    // Without a transcript to bring back, the failed file stays described;
    // an error that is not the job's own gets the fixed text.
    decoder->configure([](auto& script) { script.error.reset(); });
    engine->answer("", true);
    // An empty text is what tells the model that there is nothing to bring back, so clearing it is
    // enough to set up this case. The second file's name and its 99 bytes then stay.
    model->text.set("");
    model->begin(second);
    ASSERT_TRUE(settle([this] { return !model->isBusy(); }));
    EXPECT_EQ(model->state.get(), State::failed);
    EXPECT_EQ(model->errorMessage.get(), FileTranscriptionModel::failedText);
    EXPECT_EQ(model->filename.get(), "second.m4a");
    EXPECT_EQ(model->fileSize.get(), 99);
    EXPECT_EQ(model->text.get(), "");
}

TEST_F(FileTranscriptionModelTest, CancellingKeepsNothingAndDropsTheFirstTranscript) {
    transcribe(first, "first words");
    // Time moves only when the test advances the scheduler, so this delay keeps the model in
    // preparing for as long as the test needs.
    decoder->configure([](auto& script) { script.delay = 5s; });
    model->begin(second);
    EXPECT_EQ(model->state.get(), State::preparing);
    model->begin(first);
    EXPECT_EQ(model->filename.get(), "second.m4a") << "a start while busy changes nothing";
    model->cancel();
    EXPECT_EQ(model->state.get(), State::cancelling);
    // The scheduler is not advanced here, so the run must end because the cancel interrupts the
    // decoder's wait. Unlike a failure, a cancel does not bring the first transcript back.
    ASSERT_TRUE(settle([this] { return !model->isBusy(); }));
    EXPECT_EQ(model->state.get(), State::cancelled);
    EXPECT_EQ(model->text.get(), "");
    EXPECT_EQ(model->filename.get(), "second.m4a");
    EXPECT_EQ(engine->started(), 1) << "the cancelled file never reached the engine";
    model->cancel();
    EXPECT_EQ(model->state.get(), State::cancelled) << "cancel at rest does nothing";
}

TEST_F(FileTranscriptionModelTest, CancellingAsTheJobFinishesStillEndsCancelled) {
    engine->answer("all the words");
    engine->hold(true);
    model->begin(first);
    // Waiting for the engine's own count makes sure that the job stands inside the held
    // transcription before it is released.
    ASSERT_TRUE(settle([this] { return model->state.get() == State::transcribing && engine->started() == 1; }));
    engine->hold(false);
    // The job is done and its result waits on the main queue.
    for (int i = 0; i < 20000 && !(engine->returned() == 1 && main.pending() > 0); ++i)
        std::this_thread::sleep_for(500us);
    // The loop above waits up to 10 s (20000 times 500 µs) without running the main queue, so a
    // finished result stays queued and undelivered.
    ASSERT_EQ(engine->returned(), 1);
    // This must come before the queue runs again. Settling first would deliver the result, and the
    // run would end as finished.
    model->cancel();
    ASSERT_TRUE(settle([this] { return !model->isBusy(); }));
    EXPECT_EQ(model->state.get(), State::cancelled);
    EXPECT_EQ(model->text.get(), "");
    EXPECT_EQ(activity, 2);
}

TEST_F(FileTranscriptionModelTest, ADiscardedModelEndsItsJobWithoutTouchingIt) {
    decoder->configure([](auto& script) { script.delay = 1s; });
    model->begin(first);
    // A pending timer shows that the decoder's wait has been registered; time advanced before that
    // would not end the wait.
    ASSERT_TRUE(settle([this] { return scheduler.pendingTimers() == 1; })) << "the job is decoding";
    std::weak_ptr<FileTranscriptionModel> weak = model;
    model.reset();
    // The test held the only lasting reference, so this fails if the running job keeps the model
    // alive.
    EXPECT_TRUE(weak.expired());
    scheduler.advance(1s);  // checked
    ASSERT_TRUE(settle([this] { return scheduler.pendingTimers() == 1; })) << "the job reads the file again";
    scheduler.advance(1s);
    ASSERT_TRUE(settle([this] { return engine->returned() == 1; }));
    // Runs whatever the job queued for the model, which no longer exists; a callback that did not
    // check for that would touch freed memory or raise the activity count.
    main.drain();
    EXPECT_EQ(activity, 1) << "only the start was announced";
}

TEST_F(FileTranscriptionModelTest, SavingWritesTheExactTextAndNeverTheSource) {
    EXPECT_THROW(model->save(folder / "none.txt"), AudioFileError) << "nothing to save yet";
    transcribe(first, "ünïcode words");
    const auto link = folder / "link.wav";
    std::filesystem::create_symlink(first, link);
    // Three spellings of one file: its path, a symbolic link to it, and a path with a "." in it.
    // The source must be recognised as a file, since comparing the text of the paths would miss
    // the last two.
    for (const auto& target : {first, link, folder / "." / "first.wav"}) {
        try {
            model->save(target);
            ADD_FAILURE() << target << " was written";
        } catch (const AudioFileError& error) {
            EXPECT_EQ(error.kind(), AudioFileError::Kind::cannotReplaceSource) << target;
        }
    }
    // The refusal must come before anything is written, so the source still has its original
    // bytes.
    EXPECT_EQ(readFile(first), std::string(1234, 'a'));

    model->save(folder / "first.txt");
    EXPECT_EQ(readFile(folder / "first.txt"), "ünïcode words") << "no byte-order mark, no added line break";
    // A regular file stands where the folder should be, so writing fails, and the caller receives
    // the file system's own error and not an AudioFileError.
    EXPECT_THROW(model->save(folder / "first.txt" / "under-a-file.txt"), std::filesystem::filesystem_error);

    decoder->configure([](auto& script) { script.delay = 5s; });
    model->begin(second);
    try {
        // The first transcript is still there to be written at this point, so the refusal comes
        // from the running job alone.
        model->save(folder / "busy.txt");
        ADD_FAILURE() << "saved while busy";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::busy);
    }
    // Clears the text while the run is still going; the cancel does not bring it back, so the
    // model comes to rest with nothing to save and the refusal changes from busy to empty.
    model->text.set("");
    model->cancel();
    ASSERT_TRUE(settle([this] { return !model->isBusy(); }));
    try {
        model->save(folder / "empty.txt");
        ADD_FAILURE() << "saved an empty transcript";
    } catch (const AudioFileError& error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::empty);
    }
}

}  // namespace
}  // namespace quillbox
