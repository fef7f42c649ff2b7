/*
 * Drives LivePreviewSession on virtual time to pin down when it recognises, what it shows and when
 * it ends. The session's worker repeats one pass: pause, ask the source for audio, recognise it if
 * it is long enough and new, show the text. Recording supplies those three callbacks and notes
 * what reached them. Nothing moves by itself: a test drains the main queue so the worker begins
 * its pause, advances the scheduler, then drains again to let the pass run. A stop, a failed
 * recognition, 600 passes or twenty minutes end the worker.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "QuillboxApp/Dictation/LivePreviewSession.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Takes the audio by value, so the coroutine keeps its own copy whatever the recording changes
// later.
Task<PreviewAudio> ready(PreviewAudio audio) { co_return audio; }

// A named function and not a coroutine lambda, because a coroutine frame keeps its parameters but
// not a lambda's captures.
Task<void> sleepOn(Scheduler& scheduler, Clock::Duration duration) { co_await scheduler.sleepFor(duration); }

// Waits for the gate first and for the duration after it. A null gate or a zero duration skips
// that wait; with both skipped the text comes without delay.
Task<std::optional<std::string>> answer(AsyncEvent* gate, Scheduler* scheduler, Clock::Duration takes,
                                        std::optional<std::string> text) {
    if (gate) co_await gate->wait();
    if (takes > Clock::Duration::zero()) co_await scheduler->sleepFor(takes);
    co_return text;
}

Task<std::optional<std::string>> failing() {
    throw std::runtime_error("engine busy");
    // Never reached, but it makes the function a coroutine, so the error surfaces when the task is
    // awaited and not from the call itself.
    co_return std::nullopt;
}

// Samples numbered 0, 1, 2, ... so a test can see which part of the recording was sent.
std::vector<float> numbered(std::size_t count) {
    std::vector<float> samples(count);
    // A float holds whole numbers exactly up to 16,777,216, so tests can compare these indices for
    // equality.
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i);
    return samples;
}

// One recording on the manual clock: the source answers `audio`, recognition
// answers from `answers` (else "words"), and shown texts are collected.
struct Recording {
    explicit Recording(ManualScheduler& on) : scheduler(on) {}

    ManualScheduler& scheduler;
    PreviewAudio audio;
    bool growing = false;  // every source call captures 1,000 more samples
    int sourceCalls = 0;
    std::vector<std::vector<float>> recognised;
    std::deque<std::optional<std::string>> answers;
    AsyncEvent* gate = nullptr;
    Clock::Duration recognitionTakes{};
    bool fails = false;
    std::vector<std::string> shown;

    // The callbacks capture this recording, so it must outlive every pass that can still call
    // them.
    void start(LivePreviewSession& session) {
        session.start(
            [this](std::size_t wanted) {
                EXPECT_EQ(wanted, LivePreviewSession::maxSamples);
                ++sourceCalls;
                if (growing) audio.capturedSampleCount += 1000;
                // Hands over all the audio whatever was wanted, which leaves the cutting to the
                // session.
                return ready(audio);
            },
            [this](std::vector<float> samples) {
                // Noted before the failure is raised, so a failed recognition counts as an attempt
                // too.
                recognised.push_back(std::move(samples));
                if (fails) return failing();
                std::optional<std::string> text = "words";
                if (!answers.empty()) {
                    text = answers.front();
                    answers.pop_front();
                }
                return answer(gate, &scheduler, recognitionTakes, text);
            },
            [this](const std::string& text) { shown.push_back(text); });
    }
};

class LivePreviewSessionTest : public ::testing::Test {
protected:
    // A worker left in its pause holds the session; stopping ends it there.
    void TearDown() override {
        // The stop has to come before time moves: a worker woken without it would run another pass
        // and could call a Recording local to the finished test body.
        session->stop();
        main.drain();
        scheduler.advance(LivePreviewSession::maxRunTime);
        main.drain();
        EXPECT_FALSE(session->hasWorker());
    }
    // Leads a waiting worker through one pass. The last drain runs the source, recognition and
    // display steps that the end of the pause allows.
    void pass(Clock::Duration pause = LivePreviewSession::defaultPause) {
        main.drain();  // a worker just spawned starts its pause
        scheduler.advance(pause);
        main.drain();
    }
    // Starts the preview and leads it into a recognition that lasts until the gate is set.
    void recogniseUntil(AsyncEvent& gate) {
        // Only the address is kept, so the gate must live until the recognition has got past it.
        recording.gate = &gate;
        hear(32000, 32000);
        recording.start(*session);
        pass();
        ASSERT_EQ(recording.recognised.size(), 1u);
    }
    // `available` is the length of the audio handed over; `captured` is the running total by which
    // the session tells new audio from old.
    void hear(std::size_t available, std::int64_t captured) {
        recording.audio = {numbered(available), captured};
    }

    ManualScheduler scheduler;
    ManualExecutor main;
    std::shared_ptr<LivePreviewSession> session = LivePreviewSession::create(main, scheduler);
    Recording recording{scheduler};
};

TEST_F(LivePreviewSessionTest, TranscribesFromTwoSecondsOfAudioAndOnlyWhenNewAudioArrived) {
    recording.start(*session);
    main.drain();
    EXPECT_EQ(recording.sourceCalls, 0) << "the first pass waits one pause";

    // One sample short of 2 s * 16000 = 32000: the source is asked, but nothing is recognised.
    hear(31999, 31999);
    pass();
    EXPECT_EQ(recording.sourceCalls, 1);
    EXPECT_TRUE(recording.recognised.empty());

    hear(32000, 32000);
    pass();
    ASSERT_EQ(recording.recognised.size(), 1u);
    EXPECT_EQ(recording.shown, std::vector<std::string>{"words"});

    pass();  // the same captured count again
    EXPECT_EQ(recording.sourceCalls, 3);
    EXPECT_EQ(recording.recognised.size(), 1u);

    hear(40000, 40000);
    pass();
    EXPECT_EQ(recording.recognised.size(), 2u);
}

TEST_F(LivePreviewSessionTest, SendsOnlyTheNewestEightSeconds) {
    hear(200000, 200000);
    recording.start(*session);
    pass();
    ASSERT_EQ(recording.recognised.size(), 1u);
    const std::vector<float>& sent = recording.recognised[0];
    ASSERT_EQ(sent.size(), 128000u);
    // 200000 - 128000 = 72000. Each sample holds its index, so the first and last values show that
    // the tail was kept.
    EXPECT_EQ(sent.front(), 72000.0f);
    EXPECT_EQ(sent.back(), 199999.0f);
}

TEST(LivePreviewDisplayTextTest, TrimsThenKeepsTheLastCharacters) {
    std::string ascii;
    for (int i = 0; i < 300; ++i) ascii += static_cast<char>('a' + i % 26);
    // 300 characters less the 160 kept leaves the text from index 140 on.
    EXPECT_EQ(LivePreviewSession::displayText(ascii), ascii.substr(140));

    // The cut falls just after a family emoji (one character of several
    // scalars) and an "e" with a combining acute: both stay whole.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string accented = "e\u0301";
    const std::string tail159 = accented + std::string(158, 'x');
    // After trimming there are 139 + 1 + 159 = 299 characters, and the last 160 start at the
    // emoji. Cutting before trimming would spend two places on the white space and lose both the
    // emoji and the accented letter.
    const std::string text = std::string(139, 'y') + family + tail159 + "\n ";
    const std::string shown = LivePreviewSession::displayText(text);
    EXPECT_EQ(shown, family + tail159);
    EXPECT_EQ(text::GraphemeString(shown).size(), 160u);

    EXPECT_EQ(LivePreviewSession::displayText("  \n hello world \n"), "hello world");
    EXPECT_EQ(LivePreviewSession::displayText("   "), "");
}

TEST_F(LivePreviewSessionTest, AnEmptyTextIsShownAndNoTextWaitsForNewerAudio) {
    hear(32000, 32000);
    // Used in order, one per recognition: blank text is trimmed to an empty string and still
    // shown, a missing text shows nothing, and the last one is shown trimmed.
    recording.answers = {std::string("   "), std::nullopt, std::string(" later ")};
    recording.start(*session);
    pass();
    EXPECT_EQ(recording.shown, std::vector<std::string>{""});

    hear(36000, 36000);
    pass();  // recognition gives no text
    EXPECT_EQ(recording.recognised.size(), 2u);
    EXPECT_EQ(recording.shown.size(), 1u);
    pass();  // nothing newer than what gave no text
    EXPECT_EQ(recording.recognised.size(), 2u);

    hear(38000, 38000);
    pass();
    EXPECT_EQ(recording.shown, (std::vector<std::string>{"", "later"}));
}

TEST_F(LivePreviewSessionTest, StopDuringRecognitionDropsItsTextAndReturnsToIdle) {
    AsyncEvent gate;
    recogniseUntil(gate);

    session->stop();
    EXPECT_TRUE(session->hasWorker()) << "the worker stays until it has ended";
    EXPECT_FALSE(session->hasRequest());
    gate.set();
    main.drain();
    // Gives a worker that had wrongly survived the time to ask the source again; the count of 1
    // below rules that out.
    pass();
    EXPECT_TRUE(recording.shown.empty());
    EXPECT_FALSE(session->hasWorker());
    EXPECT_EQ(recording.sourceCalls, 1);
}

TEST_F(LivePreviewSessionTest, AStartRightAfterAStopWaitsForTheOldWorkerAndOnePause) {
    AsyncEvent gate;
    recogniseUntil(gate);

    Recording next{scheduler};
    next.audio = {numbered(32000), 32000};
    session->stop();
    next.start(*session);
    // The first start makes it 1, the stop 2 and the second start 3.
    EXPECT_EQ(session->generation(), 3u);  // each start stops first
    gate.set();
    main.drain();  // the old worker ends and the new one begins with a pause
    EXPECT_TRUE(recording.shown.empty());
    EXPECT_EQ(next.sourceCalls, 0);
    EXPECT_TRUE(session->hasWorker());

    pass();
    EXPECT_EQ(next.shown, std::vector<std::string>{"words"});
    EXPECT_EQ(recording.sourceCalls, 1);
}

TEST_F(LivePreviewSessionTest, AFailedRecognitionEndsThePreviewForGood) {
    hear(32000, 32000);
    recording.fails = true;
    recording.start(*session);
    pass();
    EXPECT_FALSE(session->hasWorker());
    EXPECT_FALSE(session->hasRequest());
    // In a preview still alive, this newer audio would set off a second recognition.
    hear(40000, 40000);
    pass();
    EXPECT_EQ(recording.recognised.size(), 1u);
    EXPECT_TRUE(recording.shown.empty());
}

// A recording that captures new audio before every pass, previewed with a
// pause of its own.
struct EndlessRecording {
    explicit EndlessRecording(Clock::Duration pause)
        : session(LivePreviewSession::create(main, scheduler, [this, pause] { return sleepOn(scheduler, pause); })),
          recording(scheduler) {
        // The samples stay at 32000, just long enough, while the captured total grows from 0 by
        // 1000 a call. Every pass therefore finds audio that counts as new.
        recording.audio = {numbered(32000), 0};
        recording.growing = true;
        recording.start(*session);
        main.drain();
        // Five rounds more than the 600 passes allowed, so a preview that ran on would show up in
        // the counts.
        for (int i = 0; i < 605; ++i) {
            scheduler.advance(pause);
            main.drain();
        }
    }

    ManualScheduler scheduler;
    ManualExecutor main;
    std::shared_ptr<LivePreviewSession> session;
    Recording recording;
};

TEST(LivePreviewLimitsTest, SixHundredPassesEndThePreview) {
    // 605 rounds of 1 s stay well below twenty minutes, so the number of passes is what ends this
    // preview.
    EndlessRecording endless(1s);
    EXPECT_EQ(endless.recording.sourceCalls, 600);
    EXPECT_EQ(endless.recording.shown.size(), 600u);
    EXPECT_FALSE(endless.session->hasWorker());
    EXPECT_FALSE(endless.session->hasRequest());
}

TEST(LivePreviewLimitsTest, TwentyMinutesEndThePreviewAndALateTextIsNotShown) {
    // Passes at 500 s and 1000 s; the pause that ends at 1500 s is past the limit.
    EndlessRecording endless(500s);
    EXPECT_EQ(endless.recording.shown.size(), 2u);
    EXPECT_FALSE(endless.session->hasWorker());

    ManualScheduler scheduler;
    ManualExecutor main;
    // A recognition that ends after the limit shows nothing.
    auto slow = LivePreviewSession::create(main, scheduler);
    Recording late{scheduler};
    late.audio = {numbered(32000), 32000};
    // The recognition starts within the first 2 s, and 2 + 1199 = 1201 s is just past the limit of
    // 1200 s. Work begun in time is thus still dropped when it ends late.
    late.recognitionTakes = 1199s;
    late.start(*slow);
    main.drain();
    scheduler.advance(2s);
    main.drain();
    ASSERT_EQ(late.recognised.size(), 1u);
    scheduler.advance(1199s);
    main.drain();
    EXPECT_TRUE(late.shown.empty());
    EXPECT_FALSE(slow->hasWorker());
}

}  // namespace
}  // namespace quillbox
