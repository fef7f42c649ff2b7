// The microphone port over the capture actor and the fake sound server.

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/SettleMainQueue.hpp"
#include "QuillboxApp/Dictation/MicCapture.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Time/HostTime.hpp"

namespace quillbox {
namespace {

using Kind = CaptureError::Kind;

// How a task run on the hand-driven main queue ended.
template <class T>
struct Ended {
    // Set only when the task returned a value, so a failed or unfinished task leaves it empty.
    std::optional<T> value;
    std::exception_ptr failure;
    bool done = false;

    // Empty both when nothing failed and when the failure was not a CaptureError, so a comparison
    // with a Kind fails in either case.
    std::optional<Kind> failureKind() const {
        if (!failure) return std::nullopt;
        try {
            // An exception_ptr does not show its type, so it is thrown again here and sorted by
            // the catch clauses.
            std::rethrow_exception(failure);
        } catch (const CaptureError& error) {
            return error.kind();
        } catch (...) {
        }
        return std::nullopt;
    }
};

// Awaits the task and stores how it ended, letting no exception out into the spawned job. Both
// parameters are taken by value, so the coroutine frame keeps the task and the shared result alive
// even if run stops waiting first.
template <class T>
Task<void> record(Task<T> task, std::shared_ptr<Ended<T>> ended) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            T value = co_await std::move(task);
            ended->value = std::move(value);
        }
    } catch (...) {
        ended->failure = std::current_exception();
    }
    // Set last and on both paths, so whoever sees done finds the value or the failure already in
    // place.
    ended->done = true;
}

// std::optional<void> is not allowed, so a task without a result is wrapped to return this empty
// value and can then use the same Ended and record as the others.
struct Done {};

Task<Done> done(Task<void> task) {
    co_await std::move(task);
    co_return Done{};
}

// A 16 kHz mono source: what it delivers is what the take holds.
AudioInputDevice pipeSource() { return {3, "pipe", "Pipe", 16000, 1, true, AudioTransport::usb}; }

// An input whose start delivers one loud cycle and then fails, as a stream
// that ran for a moment before its start went wrong.
class DeliverThenFail final : public CaptureInputDriving {
public:
    void prepare(const InputDevice&, bool) override {}
    // The delivery has to come before the throw: 1600 frames at 16 kHz are 0.1 s of a constant
    // 0.5, about -6 dB against full scale, which is well above the -20 dB the test compares the
    // meter with.
    InputDevice start(const InputDevice& device, bool, InputSink sink) override {
        PCMBuffer loud({16000, 1}, 1600);
        std::vector<float> samples(1600, 0.5f);
        loud.fillInterleaved(samples.data(), samples.size());
        sink.deliver(loud, hostTimeNanos(), hostTimeNanos());
        throw CaptureError::engineStartFailed({"PulseAudio", 3, "pa_stream_cork", "Unknown command"});
        return device;
    }
    void stop() override {}
};

// The members are built from top to bottom and destroyed in reverse: capture needs halInput, which
// needs hardware, and mic needs capture and main. Keep that order when adding one.
struct MicFixture : ::testing::Test {
    ManualExecutor main;
    FakeAudioHardware hardware;
    InMemoryPreferences defaults;
    MicrophoneAuthorization status = MicrophoneAuthorization::authorized;
    std::shared_ptr<HALInput> halInput = HALInput::create(hardware, true);
    std::shared_ptr<AudioCapture> capture = makeCapture(halInput);
    std::shared_ptr<MicCapture> mic = MicCapture::create(capture, main);
    int interruptions = 0;

    MicFixture() {
        hardware.devices = {pipeSource()};
        hardware.defaultInput = 3;
        mic->onInterrupted = [this] { ++interruptions; };
    }

    // Both callbacks read the fixture when they are called, not when the capture is made, so a
    // test may change status or the devices between two starts.
    std::shared_ptr<AudioCapture> makeCapture(std::shared_ptr<CaptureInputDriving> input) {
        return std::make_shared<AudioCapture>(
            hardware, std::move(input), [this] { return CaptureInputSelection::current(hardware, defaults); },
            [this] { return status; }, [] {});
    }

    // Spawns the task on the main queue and drives that queue until record sets done. A task that
    // never ends is reported as a test failure, and what Ended holds so far is still returned.
    template <class T>
    Ended<T> run(Task<T> task) {
        auto ended = std::make_shared<Ended<T>>();
        spawn(main, record(std::move(task), ended));
        EXPECT_TRUE(test::settleMainQueue(main, [&] { return ended->done; })) << "the task never ended";
        return *ended;
    }
    // Preferred over the template for Task<void>, because a non-template overload wins an equal
    // match.
    Ended<Done> run(Task<void> task) { return run(done(std::move(task))); }

    // Seconds of a steady tone, in cycles of 0.25 s.
    void render(double seconds, float value = 0.25f) {
        std::vector<float> samples(4000, value);
        // The count is cut to whole cycles of 4000 samples: 13 s gives 52 cycles or 208,000
        // samples, and 0.5 s gives 2 cycles or 8000.
        for (int cycle = 0; cycle < static_cast<int>(seconds * 4); ++cycle)
            ASSERT_TRUE(hardware.render({samples.data(), samples.size(), hostTimeNanos(), false}));
    }
    // The lock covers only the change to the list and is released before the notification goes
    // out. The tests rely on the loss being queued for main, but not yet handled there, when this
    // returns.
    void loseTheDevice() {
        {
            auto guard = hardware.lock();
            hardware.devices.clear();
        }
        hardware.notifyDevicesChanged();
        halInput->settle();
    }
    // Sends no notification; the restored device matters to the next start.
    void bringTheDeviceBack() {
        auto guard = hardware.lock();
        hardware.devices = {pipeSource()};
    }
};

TEST_F(MicFixture, ReadingsDuringATakeAreCappedAndEmptyAfterIt) {
    EXPECT_FALSE(mic->isPrepared());
    ASSERT_FALSE(run(mic->start(hostTimeNanos())).failure);
    EXPECT_TRUE(mic->isPrepared()) << "a start that worked leaves the input prepared";
    EXPECT_EQ(mic->preparation.starts.get(), 1);
    render(13);

    // Asks for more than the cap: of the 208,000 samples rendered only the last 128,000, 8 s, come
    // back, while total still counts the whole take.
    const auto recent = run(mic->recentSamples(200'000));
    ASSERT_TRUE(recent.value);
    EXPECT_EQ(recent.value->samples.size(), 128'000u);
    EXPECT_EQ(recent.value->total, 208'000);
    EXPECT_EQ(run(mic->recentSamples(100)).value->samples.size(), 100u);
    // Here the argument is a position in the take, not a count, so 208,000 less 200,000 leaves
    // 8000 samples.
    const auto since = run(mic->samples(200'000));
    EXPECT_EQ(since.value->size(), 8000u);

    const auto audio = run(mic->stopKeepingAudio());
    ASSERT_TRUE(audio.value);
    EXPECT_EQ(audio.value->samples.size(), 208'000u);
    EXPECT_EQ(audio.value->deviceUID, "pipe");

    const auto after = run(mic->recentSamples(200'000));
    EXPECT_TRUE(after.value->samples.empty());
    EXPECT_EQ(after.value->total, 0);
    EXPECT_TRUE(run(mic->samples(0)).value->empty());
    EXPECT_EQ(run(mic->stop()).failureKind(), Kind::notRecording);
}

TEST_F(MicFixture, ARouteChangeFailsStopButNotStopKeepingAudio) {
    // The second round also shows that a stop which failed has ended its take, since a new start
    // succeeds after it.
    for (bool keeping : {false, true}) {
        bringTheDeviceBack();
        ASSERT_FALSE(run(mic->start(hostTimeNanos())).failure) << keeping;
        render(1);
        loseTheDevice();
        // Lets the queued report of the loss run before the take is stopped.
        main.drain();
        if (keeping) {
            const auto audio = run(mic->stopKeepingAudio());
            ASSERT_TRUE(audio.value);
            EXPECT_EQ(audio.value->samples.size(), 16'000u);
        } else {
            EXPECT_EQ(run(mic->stop()).failureKind(), Kind::routeChanged);
        }
    }
}

TEST_F(MicFixture, ALostInputUnpreparesAndReportsOnTheMainQueue) {
    ASSERT_FALSE(run(mic->start(hostTimeNanos())).failure);
    const int revision = mic->preparation.revision.get();
    loseTheDevice();
    EXPECT_EQ(interruptions, 0) << "nothing runs before the main queue does";
    EXPECT_TRUE(mic->isPrepared());
    main.drain();
    EXPECT_EQ(interruptions, 1);
    EXPECT_FALSE(mic->isPrepared());
    EXPECT_EQ(mic->preparation.revision.get(), revision + 1);
    // Ends the interrupted take, so that the second adapter can start one on the same capture.
    run(mic->stopKeepingAudio());

    // Each start installs its own handler: a second adapter over the same
    // capture now hears the loss, and the first one no longer does.
    auto second = MicCapture::create(capture, main);
    int secondInterruptions = 0;
    second->onInterrupted = [&] { ++secondInterruptions; };
    bringTheDeviceBack();
    ASSERT_FALSE(run(second->start(hostTimeNanos())).failure);
    loseTheDevice();
    main.drain();
    EXPECT_EQ(secondInterruptions, 1);
    EXPECT_EQ(interruptions, 1);
    run(second->stopKeepingAudio());
}

TEST_F(MicFixture, ALossReportedAfterTheAdapterIsGoneDoesNothing) {
    ASSERT_FALSE(run(mic->start(hostTimeNanos())).failure);
    mic.reset();  // the take goes on in the capture, whose handler outlives the adapter
    loseTheDevice();
    EXPECT_GE(main.drain(), 1u) << "the handler's job ran";
    EXPECT_EQ(interruptions, 0);
    // With the adapter gone, the take it left behind is ended through the capture itself.
    run(capture->cancel());
}

TEST_F(MicFixture, AFailedStartKeepsItsErrorAndCancelResetsTheMeter) {
    status = MicrophoneAuthorization::denied;
    const auto denied = run(mic->start(hostTimeNanos()));
    EXPECT_EQ(denied.failureKind(), Kind::microphoneDenied);
    EXPECT_FALSE(mic->isPrepared());
    EXPECT_EQ(mic->preparation.error.get(), std::string(CaptureError::microphoneDenied().what()));

    // The stream delivered a cycle before its start failed: the meter shows
    // it although nothing records, until the cancel that follows a failed start.
    status = MicrophoneAuthorization::authorized;
    auto failing = makeCapture(std::make_shared<DeliverThenFail>());
    auto failingMic = MicCapture::create(failing, main);
    EXPECT_EQ(run(failingMic->start(hostTimeNanos())).failureKind(), Kind::engineStartFailed);
    EXPECT_GT(failing->reading().db, -20);
    // The cancel is not awaited. The read after it reaches the capture later, so once that read
    // has ended the meter can be checked.
    failingMic->cancel();
    EXPECT_TRUE(run(failingMic->samples(0)).value->empty());
    EXPECT_EQ(failing->reading(), LevelReading::silence());
}

// A cancel and a read made in the same main-queue job: the read reaches the
// capture after the cancel, as a start right after a failed one would.
Task<std::vector<float>> cancelThenRead(std::shared_ptr<MicCapture> mic) {
    mic->cancel();
    // The read is called before anything is awaited, so it follows the cancel within one job of
    // the main queue.
    Task<std::vector<float>> reading = mic->samples(0);
    std::vector<float> samples = co_await std::move(reading);
    co_return samples;
}

TEST_F(MicFixture, ACancelRunsBeforeWhatIsCalledAfterIt) {
    ASSERT_FALSE(run(mic->start(hostTimeNanos())).failure);
    render(1, 0.5f);
    EXPECT_GT(capture->reading().db, -20);
    EXPECT_TRUE(run(cancelThenRead(mic)).value->empty()) << "the take's audio is gone";
    EXPECT_EQ(capture->reading(), LevelReading::silence());
    EXPECT_EQ(run(mic->stop()).failureKind(), Kind::notRecording);

    ASSERT_FALSE(run(mic->start(hostTimeNanos())).failure) << "the next take starts afresh";
    render(0.5);
    EXPECT_EQ(run(mic->stop()).value->samples.size(), 8000u);
}

}  // namespace
}  // namespace quillbox
