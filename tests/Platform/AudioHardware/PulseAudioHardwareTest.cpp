// The PulseAudio layer and the capture over it, against a PulseAudio server of
// the test's own (a private runtime folder; the user's server is never reached).

#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "QuillboxApp/AudioCapture/HostTime.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxCore/Support/Async/BlockingWait.hpp"
#include "QuillboxCore/Support/Preferences/InMemoryPreferences.hpp"
#include "support/PulseServer.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::PulseServer;

using namespace std::chrono_literals;

TEST(PulseAudioHardwareTest, ListsThePipeSourceAndRecordsATake) {
    PulseServer server;
    PulseAudioHardware hardware;
    const auto devices = hardware.inputDevices();
    ASSERT_EQ(devices.size(), 1u) << "monitors of the null sinks are not inputs";
    EXPECT_EQ(devices[0].uid, "mic");
    EXPECT_EQ(devices[0].sampleRate, 48000);
    EXPECT_EQ(devices[0].channels, 2u);
    EXPECT_EQ(devices[0].transport, AudioTransport::virtualDevice);
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    EXPECT_EQ(hardware.defaultInputDevice(), devices[0].id);

    auto defaults = std::make_shared<InMemoryPreferences>();
    AudioCapture capture(hardware, defaults);
    std::atomic<int> interruptions{0};
    blockingWait(capture.setInterruptionHandler([&] { ++interruptions; }));
    ASSERT_TRUE(blockingWait(capture.prepare()));

    // Silence: a first sample but no first sound.
    blockingWait(capture.start(hostTimeNanos()));
    std::this_thread::sleep_for(300ms);
    const auto silent = blockingWait(capture.stop(false));
    EXPECT_TRUE(silent.firstSampleMs);
    EXPECT_FALSE(silent.firstNonzeroMs);

    server.amplitude = 0.5f;
    blockingWait(capture.start(hostTimeNanos()));
    std::this_thread::sleep_for(1s);
    EXPECT_GT(capture.reading().db, -20);
    const auto take = blockingWait(capture.stop(false));
    EXPECT_EQ(take.deviceUID, "mic");
    EXPECT_EQ(take.deviceTransport, "virtual");
    ASSERT_TRUE(take.firstNonzeroMs);
    EXPECT_GE(*take.firstNonzeroMs, *take.firstSampleMs);
    EXPECT_GT(take.audioMs, 700);
    EXPECT_LT(take.audioMs, 1400);
    EXPECT_EQ(interruptions.load(), 0);
    EXPECT_EQ(capture.reading(), LevelReading::silence());
}

TEST(PulseAudioHardwareTest, QuietingMutesTheDefaultSinkAndStartUpRestoresIt) {
    PulseServer server;
    PulseAudioHardware hardware;
    ASSERT_TRUE(server.pactl({"set-default-sink", "out1"}));
    test::TempDir folder;
    const auto record = folder.path() / "quiet.json";
    const auto first = hardware.outputNamed("out1");
    ASSERT_TRUE(first);
    {
        RecordingAudioQuiet quiet(std::make_shared<SoundServerQuietOutput>(hardware), [] { return true; }, record);
        quiet.begin();
        EXPECT_TRUE(hardware.isOutputMuted(*first));
        ASSERT_TRUE(server.pactl({"set-default-sink", "out2"}));
        quiet.end();
        EXPECT_FALSE(hardware.isOutputMuted(*first)) << "the sink that was muted is unmuted";

        quiet.begin();  // out2 now
        const auto second = *hardware.outputNamed("out2");
        EXPECT_TRUE(hardware.isOutputMuted(second));
        ASSERT_TRUE(server.pactl({"set-sink-volume", "out2", "50%"}));
        std::this_thread::sleep_for(300ms);
        quiet.end();
        EXPECT_TRUE(hardware.isOutputMuted(second)) << "a volume change by the user leaves it muted";
        ASSERT_TRUE(server.pactl({"set-sink-mute", "out2", "0"}));

        quiet.begin();  // and the process dies here
    }
    const auto second = *hardware.outputNamed("out2");
    EXPECT_TRUE(hardware.isOutputMuted(second));
    EXPECT_TRUE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_FALSE(hardware.isOutputMuted(second));
}

TEST(PulseAudioHardwareTest, UnloadingTheSourceMidTakeIsOneRouteChange) {
    PulseServer server;
    PulseAudioHardware hardware;
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    auto defaults = std::make_shared<InMemoryPreferences>();
    AudioCapture capture(hardware, defaults);
    std::atomic<int> interruptions{0};
    blockingWait(capture.setInterruptionHandler([&] { ++interruptions; }));
    server.amplitude = 0.5f;
    blockingWait(capture.start(hostTimeNanos()));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(server.pactl({"unload-module", "module-pipe-source"}));
    for (int i = 0; i < 100 && interruptions.load() == 0; ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(interruptions.load(), 1);
    try {
        blockingWait(capture.stop(false));
        ADD_FAILURE() << "the route change was not reported";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::routeChanged);
    }
}

TEST(PulseAudioHardwareTest, NoServerIsADeviceError) {
    test::TempDir folder;
    ::setenv("PULSE_SERVER", ("unix:" + (folder.path() / "none").string()).c_str(), 1);
    PulseAudioHardware hardware;
    EXPECT_THROW(hardware.inputDevices(), AudioHardwareError);
    EXPECT_FALSE(hardware.defaultInputDevice());
}

}  // namespace
}  // namespace quillbox
