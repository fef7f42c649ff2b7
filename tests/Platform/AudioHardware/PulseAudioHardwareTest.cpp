// The PulseAudio layer and the capture over it, against a PulseAudio server of
// the test's own (a private runtime folder; the user's server is never reached).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// A PulseAudio server with a pipe source "mic" (48 kHz stereo float) fed at
// real-time pace by a writer thread, and two null sinks.
class PulseServer {
public:
    PulseServer() {
        runtime_ = folder_.path() / "run";
        std::filesystem::create_directories(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        fifo_ = folder_.path() / "mic.fifo";
        socket_ = runtime_ / "native";
        test::ChildProcess::Options options;
        options.arguments = {"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                             "--use-pid-file=no", "--log-target=stderr",
                             "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string(),
                             "-L", "module-null-sink sink_name=out1", "-L", "module-null-sink sink_name=out2",
                             "-L", "module-pipe-source source_name=mic format=float32le rate=48000 channels=2 file=" +
                                       fifo_.string()};
        options.environment = {{"XDG_RUNTIME_DIR", runtime_.string()}, {"HOME", folder_.path().string()},
                               {"PULSE_RUNTIME_PATH", runtime_.string()}, {"XDG_CONFIG_HOME", folder_.path().string()}};
        options.standardError = folder_.path() / "pulse.log";
        server_.emplace(options);
        ::setenv("PULSE_SERVER", ("unix:" + socket_.string()).c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", runtime_.c_str(), 1);
        for (int i = 0; i < 200 && !pactl({"info"}); ++i) std::this_thread::sleep_for(25ms);
        writer_ = std::thread([this] { feed(); });
    }
    ~PulseServer() {
        stop_ = true;
        server_.reset();
        writer_.join();
    }
    bool pactl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "/usr/bin/pactl");
        test::ChildProcess::Options options;
        options.arguments = arguments;
        options.environment = {{"PULSE_SERVER", "unix:" + socket_.string()}};
        options.standardError = folder_.path() / "pactl.log";
        test::ChildProcess child(options);
        const auto exit = child.wait();
        return exit && exit->succeeded();
    }
    std::atomic<float> amplitude{0.0f};

private:
    void feed() {
        // The server makes the FIFO as it loads the source.
        int fd = -1;
        while (!stop_ && (fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK)) < 0) std::this_thread::sleep_for(10ms);
        std::vector<float> block(480 * 2);
        double phase = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop_) {
            for (std::size_t f = 0; f < 480; ++f) {
                const float value = amplitude.load() * static_cast<float>(std::sin(phase));
                phase += 2 * M_PI * 440 / 48000;
                block[2 * f] = block[2 * f + 1] = value;
            }
            [[maybe_unused]] auto written = ::write(fd, block.data(), block.size() * sizeof(float));
            next += 10ms;
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }

    test::TempDir folder_;
    std::filesystem::path runtime_, fifo_, socket_;
    std::optional<test::ChildProcess> server_;
    std::thread writer_;
    std::atomic<bool> stop_{false};
};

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
