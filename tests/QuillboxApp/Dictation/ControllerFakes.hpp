/*
 * Stands in for capture, the engine, the pill, the clock, cards, text delivery, sounds, the
 * correction watcher and audio quieting, so that a test can script their answers and read back
 * what was asked of them. A test sets the public fields, runs the code under test, then compares
 * the strings kept in `calls` and similar lists. Gates hold a coroutine open at a chosen point
 * until the test sets them. ControllerFakeSet hands its fakes over by shared pointer, so the test
 * and the code under test work on the same objects.
 */
#pragma once

// Recording fakes of every port of the dictation controller, for tests that
// run it in virtual time with the main queue drained by hand.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "QuillboxApp/AudioCapture/CaptureError.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxApp/Dictation/CorrectionObserving.hpp"
#include "QuillboxApp/Dictation/DictationCapturing.hpp"
#include "QuillboxApp/Dictation/DictationController.hpp"
#include "QuillboxApp/Dictation/DictationEngine.hpp"
#include "QuillboxApp/Dictation/DictationInserting.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Dictation/SoundPlayer.hpp"

namespace quillbox::test {

// A null gate lets the caller go on at once, so a fake without a gate does not suspend here. The
// gate is taken by value: the coroutine's own copy keeps the event alive while it waits, even if
// the test resets the fake's field meanwhile.
inline Task<void> waitFor(std::shared_ptr<AsyncEvent> gate) {
    if (gate) co_await gate->wait();
}

// Starts and stops are logged before their gate and fail after it, so a test can see that one is
// under way and still script its failure while it hangs.
struct FakeCapture final : DictationCapturing {
    std::vector<std::string> calls;
    std::shared_ptr<AsyncEvent> startGate;  // a start lasts until it is set
    std::shared_ptr<AsyncEvent> stopGate;
    std::optional<CaptureError> startError;
    bool stopError = false;
    int takes = 0;
    std::size_t samplesPerTake = 160;  // the n-th take holds n times as many
    // stopKeepingAudio() hands over the take as stop() does, instead of the
    // scripted `keptSamples`.
    bool keepsTake = false;

    // The count goes up before it is used, so takes differ in length and a test can tell which one
    // it got: with 160 samples per take the first holds 160 (10 ms) and the third 480 (30 ms), at
    // 16 samples a millisecond.
    CapturedAudio nextTake() {
        CapturedAudio audio;
        audio.samples.assign(static_cast<std::size_t>(++takes) * samplesPerTake, 0.5f);
        audio.audioMs = static_cast<double>(audio.samples.size()) / 16;
        return audio;
    }

    Task<void> start(std::uint64_t at) override {
        calls.push_back("start " + std::to_string(at));
        co_await waitFor(startGate);
        if (startError) throw *startError;
    }
    Task<CapturedAudio> stop() override {
        calls.push_back("stop");
        co_await waitFor(stopGate);
        // Thrown before nextTake(), so a failed stop uses up no take number.
        if (stopError) throw CaptureError::routeChanged();
        co_return nextTake();
    }
    Task<CapturedAudio> stopKeepingAudio() override {
        calls.push_back("keep");
        co_await waitFor(stopGate);
        // Checked before `keepsTake`, so a negative `keptSamples` makes keeping fail in either
        // mode. Zero is no failure: it gives an empty take of 0 ms.
        if (keptSamples < 0) throw CaptureError::notRecording();
        if (keepsTake) co_return nextTake();
        CapturedAudio audio;
        audio.samples.assign(static_cast<std::size_t>(keptSamples), 0.25f);
        audio.audioMs = static_cast<double>(keptSamples) / 16;
        co_return audio;
    }
    Task<std::vector<float>> samples(std::int64_t from) override {
        calls.push_back("samples from " + std::to_string(from));
        // A start past the end is clamped to the end and gives an empty vector. The lower side is
        // not clamped, so `from` must not be negative.
        co_return std::vector<float>(live.begin() + std::min<std::int64_t>(from, std::ssize(live)), live.end());
    }
    Task<RecentSamples> recentSamples(std::int64_t count) override {
        // Clamped at zero, so asking for more than there is returns everything. With 100 live
        // samples and a count of 30, `first` is 70 and the answer holds the last 30 samples and
        // the total, 100.
        const auto first = std::max<std::int64_t>(0, std::ssize(live) - count);
        co_return RecentSamples{std::vector<float>(live.begin() + first, live.end()), std::ssize(live)};
    }
    bool isPrepared() const override { return prepared; }
    void cancel() override { calls.push_back("cancel"); }
    int keptSamples = 0;  // negative: keeping fails
    std::vector<float> live;  // what the running take has captured so far
    bool prepared = true;
};

// The state is whatever the test puts in `current`. Vocabulary biases are accepted and dropped, so
// this fake cannot show which one was set.
struct FakeEngine final : DictationEngine {
    EngineState current = EngineState::ready("fake", 0);
    EngineState state() const override { return current; }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>) override { co_return; }
    Task<void> setVocabularyBias(std::optional<VocabularyBias>, std::optional<Clock::Duration>) override {
        co_return;
    }
    // No coroutine, so it throws at the call itself and not when a task is awaited.
    Task<Transcription> transcribe(std::vector<float>) override { throw std::logic_error("not used here"); }
    // Ignores the samples and answers nullopt until a test sets `previewAnswer`.
    Task<std::optional<std::string>> preview(std::vector<float>) override { co_return previewAnswer; }
    std::optional<std::string> previewAnswer;

    // With `live` set the engine decodes takes as they are recorded; what it
    // is handed: "begin", "add <samples>", "end".
    bool live = false;
    std::vector<std::string> liveCalls;
    bool decodesLive() const override { return live; }
    Task<void> beginLiveTake() override {
        liveCalls.push_back("begin");
        co_return;
    }
    Task<void> addLiveAudio(std::vector<float> samples) override {
        liveCalls.push_back("add " + std::to_string(samples.size()));
        co_return;
    }
    Task<void> endLiveTake() override {
        liveCalls.push_back("end");
        co_return;
    }
};

// `held` follows the cards: showMessage() sets it, while the recording, hands-free, processing,
// hide and present calls clear it. None of these touch `current`, which changes through setState()
// or by the test's own hand.
struct FakePill final : DictationPill {
    std::vector<std::string> calls;
    PillState current = PillState::hidden();

    bool held = false;  // holding a card's message

    void showRecording() override {
        held = false;
        calls.push_back("recording");
    }
    void showHandsFree() override {
        held = false;
        calls.push_back("handsFree");
    }
    // Leaves `held` as it was. std::to_string writes six decimals, so a duration of 2 is logged as
    // "2.000000".
    void showHandsFreeNotice(std::string text, double duration) override {
        calls.push_back("notice " + text + " " + std::to_string(duration));
    }
    void showProcessing() override {
        held = false;
        calls.push_back("processing");
    }
    void hide() override {
        held = false;
        calls.push_back("hide");
    }
    void showMessage(PillMessage message) override {
        held = true;
        calls.push_back("message " + message.headline);
    }
    void present(PillMessage message, bool overRecording, double hold, bool sticky,
                 std::function<void()> then) override {
        held = false;
        // Gives one string to compare, such as "present Couldn't recover / The audio is kept error
        // 3.000000". A missing detail leaves nothing after the slash. The last suffix is shared by
        // `overRecording` and `sticky`, so it does not tell which of them was set.
        calls.push_back("present " + message.headline + " / " + message.detail.value_or("") +
                        (message.isError ? " error " : " ") + std::to_string(hold) +
                        (overRecording || sticky ? " over-or-sticky" : ""));
        // Runs the follow-up at once instead of after `hold`, so what it records comes right
        // behind this entry. An empty function is skipped because calling one throws.
        if (then) then();
    }
    void setPreviewText(std::string text) override {
        // An empty text leaves no entry, so a cleared preview cannot be seen in `calls`.
        if (!text.empty()) calls.push_back("preview " + text);
    }
    PillState state() const override { return current; }
    void setState(PillState state) override { current = std::move(state); }
    bool cardHeld() const override { return held; }
};

// Uptime that moves with the scheduler's virtual time, from `uptime` on.
struct FakeClock final : DictationClock {
    explicit FakeClock(ManualScheduler& on) : scheduler(on), base(on.clock().uptime()) {}
    ManualScheduler& scheduler;
    Clock::SteadyTime base;
    std::uint64_t uptime = 5'000'000'000;
    std::uint64_t now() const override {
        // Adds the virtual time passed since construction, in nanoseconds: 250 ms later the
        // default start reads 5'250'000'000. Changing `uptime` shifts the readings that follow.
        return uptime + static_cast<std::uint64_t>(std::chrono::nanoseconds(scheduler.clock().uptime() - base).count());
    }
    Task<void> sleep(Clock::Duration duration) const override { co_await scheduler.sleepFor(duration); }
};

struct FakeCards final : DictationCards {
    int clears = 0;
    std::vector<std::string> shown;
    std::vector<DeliveryCard> cards;  // every card shown, in order
    CardHandlers handlers;
    // The new card's handlers replace the old ones, even when the new set is empty, so a test
    // presses the buttons of the last card. clear() just counts and leaves cards and handlers in
    // place.
    void show(DeliveryCard card, CardHandlers given) override {
        shown.push_back(card.header);
        cards.push_back(card);
        handlers = std::move(given);
    }
    void clear() override { ++clears; }
};

// Text delivery with scripted focus, caret, clipboard and delivery results.
struct FakeInserter final : DictationInserting {
    std::vector<std::string> calls;
    FocusSnapshot frontmost;
    FocusSnapshot full;
    std::optional<InsertionContext> context;
    std::optional<std::string> clipboard;
    bool secureInput = false;
    std::optional<std::string> website;  // the domain a browser focus reads, if any
    std::function<std::optional<std::string>()> reader;  // in place of `website`'s quick answer
    DeliveryResult result;
    std::shared_ptr<AsyncEvent> deliveryGate;  // a delivery lasts until it is set
    std::function<void(const PasteVerification&)> onVerified;

    FocusSnapshot frontmostApplication() override {
        calls.push_back("frontmost");
        return frontmost;
    }
    FocusSnapshot snapshotFocus() override {
        calls.push_back("snapshot");
        return full;
    }
    Task<DeliveryResult> deliver(std::string text, std::optional<FocusSnapshot>) override {
        calls.push_back("deliver " + text);
        co_await waitFor(deliveryGate);
        // Copied after the gate, so a test may still change `result` while the delivery waits. Its
        // `finalText` is overwritten with the text handed in, so scripting that field has no
        // effect.
        DeliveryResult delivered = result;
        delivered.finalText = text;
        co_return delivered;
    }
    std::optional<InsertionContext> insertionContext() override {
        calls.push_back("context");
        return context;
    }
    void cancelVerification() override { calls.push_back("cancelVerification"); }
    std::optional<std::string> clipboardText() override {
        calls.push_back("clipboard");
        return clipboard;
    }
    bool isSecureInputEnabled() override { return secureInput; }
    // `reader` wins over `website`; with neither set the returned function is empty, which callers
    // must test before calling. The lambda holds its own copy of the domain, so a later change of
    // `website` does not reach a reader already handed out.
    std::function<std::optional<std::string>()> websiteReader(const FocusSnapshot&) override {
        if (reader) return reader;
        if (!website) return {};
        return [domain = website] { return domain; };
    }
    // Kept for the test, which calls `onVerified` itself to play the outcome of a paste check.
    void setOnVerified(std::function<void(const PasteVerification&)> handler) override {
        onVerified = std::move(handler);
    }
};

// `cueSeconds` and `cuePlaying` are scripted by the test; playStart() does not change them.
struct FakeSounds final : SoundPlayer {
    std::vector<std::string> played;
    double cueSeconds = 0;
    bool cuePlaying = false;
    double startCueDuration() const override { return cueSeconds; }
    bool isStartCuePlaying() const override { return cuePlaying; }
    void playStart() override { played.push_back("start"); }
    void playStop() override { played.push_back("stop"); }
    void playLock() override { played.push_back("lock"); }
    void playError() override { played.push_back("error"); }
};

// The correction watcher, recording its stops.
struct FakeWatcher final : CorrectionObserving {
    std::vector<std::string> calls;
    void watch(std::string pasted, std::string dictationID, std::optional<FocusSnapshot>) override {
        calls.push_back("watch " + pasted + " " + dictationID);
    }
    void stop(const std::string& reason) override { calls.push_back("stop " + reason); }
    // Logs the dictation before the reason, so a stop aimed at one dictation reads differently
    // from the general stop above.
    void stop(const std::string& dictationID, const std::string& reason) override {
        calls.push_back("stop " + dictationID + " " + reason);
    }
};

struct FakeQuiet final : RecordingAudioQuieting {
    std::vector<std::string> calls;
    void begin() override { calls.push_back("begin"); }
    void end() override { calls.push_back("end"); }
};

// Virtual time, a main queue drained by hand and every fake port, for
// fixtures to derive from; the optional ports stay absent in ports().
struct ControllerFakeSet {
    DictationController::Ports ports() const {
        // FakeWatcher and FakeQuiet have no member here; a fixture that needs them creates them
        // itself.
        DictationController::Ports ports;
        ports.capture = capture;
        ports.engine = engine;
        ports.pill = pill;
        ports.clock = clock;
        ports.cards = cards;
        ports.inserter = inserter;
        ports.sounds = sounds;
        return ports;
    }

    // Must stay above `clock`: members are built in this order, and the fake clock reads the
    // scheduler's time when built and keeps a reference to it.
    ManualScheduler scheduler;
    ManualExecutor main;
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakePill> pill = std::make_shared<FakePill>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(scheduler);
    std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
    std::shared_ptr<FakeInserter> inserter = std::make_shared<FakeInserter>();
    std::shared_ptr<FakeSounds> sounds = std::make_shared<FakeSounds>();
};

}  // namespace quillbox::test
