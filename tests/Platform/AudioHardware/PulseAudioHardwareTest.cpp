// The PulseAudio layer and the capture over it, against a PulseAudio server of
// the test's own (a private runtime folder; the user's server is never reached).

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <cmath>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "QuillboxApp/AudioCapture/InputDevices.hpp"
#include "QuillboxApp/AudioCapture/MicrophoneAccess.hpp"
#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "support/LogCapture.hpp"
#include "support/PulseServer.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::PulseServer;

using namespace std::chrono_literals;

// A take of a tone under way on the default source, counting its interruptions.
struct RunningTake {
    AudioCapture capture;
    std::atomic<int> interruptions{0};

    RunningTake(PulseAudioHardware& hardware, PulseServer& server)
        : capture(hardware, std::make_shared<InMemoryPreferences>()) {
        blockingWait(capture.setInterruptionHandler([this] { ++interruptions; }));
        server.amplitude = 0.5f;
        blockingWait(capture.start(hostTimeNanos()));
        std::this_thread::sleep_for(300ms);
    }
    // The count once a first interruption came (or two seconds passed) and
    // a little longer, so that a second one would be seen.
    int settledInterruptions() {
        for (int i = 0; i < 100 && interruptions.load() == 0; ++i) std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        return interruptions.load();
    }
};

// The server counts as reachable only while it answers; the microphone then
// counts as missing.
TEST(PulseAudioHardwareTest, TheServerIsReachableOnlyWhileItAnswers) {
    std::optional<PulseServer> server(std::in_place);
    PulseAudioHardware hardware;
    EXPECT_TRUE(hardware.serverReachable());
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::authorized);
    server.reset();  // PULSE_SERVER still names its socket: nothing answers there
    EXPECT_FALSE(hardware.serverReachable());
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::restricted);
}

// The answer is the server's own at the time of asking, not what the
// connection last knew: a server that answered and then stops answering
// (stopped here, as one that hangs) is unreachable until it answers again.
TEST(PulseAudioHardwareTest, AServerThatStopsAnsweringIsUnreachableUntilItAnswersAgain) {
    PulseServer server;
    PulseAudioHardware hardware;
    ASSERT_TRUE(hardware.serverReachable());
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{server.pid()};
    EXPECT_FALSE(hardware.serverReachable());
    EXPECT_EQ(MicrophoneAccess::status(hardware), MicrophoneAuthorization::restricted);
    ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
    bool reachable = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 30s;
         !reachable && std::chrono::steady_clock::now() < deadline;)
        reachable = hardware.serverReachable();
    EXPECT_TRUE(reachable) << "the resumed server answers again";
}

// A PULSE_SERVER whose socket takes the connection and never answers (a
// hung server): the server counts as unreachable after a while, and the
// caller, the main thread at the desktop start among them, goes on.
TEST(PulseAudioHardwareTest, AServerThatNeverAnswersIsUnreachableAndHoldsNoCaller) {
    test::TempDir dir;
    const std::filesystem::path socketPath = dir / "silent";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);  // connections wait in the backlog, unanswered
    ::setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
    // Left to the end of the process if it never returns, so that the test
    // fails instead of hanging.
    auto* hardware = new PulseAudioHardware;
    // Twice: the first try and a later one, after the server did not answer.
    using Answers = std::pair<MicrophoneAuthorization, MicrophoneAuthorization>;
    std::promise<Answers> answered;
    std::future<Answers> answer = answered.get_future();
    std::thread([hardware, answered = std::move(answered)]() mutable {
        const MicrophoneAuthorization first = MicrophoneAccess::status(*hardware);  // asks whether it answers
        answered.set_value({first, MicrophoneAccess::status(*hardware)});
    }).detach();
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << "the connection waits for ever";
    const auto [first, later] = answer.get();
    EXPECT_EQ(first, MicrophoneAuthorization::restricted);
    EXPECT_EQ(later, MicrophoneAuthorization::restricted);

    // Callers at once (the main thread, the once-a-second microphone watch,
    // a capture's start) wait for one another's try instead of dropping the
    // connection another one waits on: each gets its answer.
    constexpr int callers = 4;
    std::vector<std::future<MicrophoneAuthorization>> answers;
    for (int caller = 0; caller < callers; ++caller) {
        auto promise = std::make_shared<std::promise<MicrophoneAuthorization>>();
        answers.push_back(promise->get_future());
        std::thread([hardware, promise] {
            try {
                promise->set_value(MicrophoneAccess::status(*hardware));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        }).detach();
    }
    for (auto& each : answers) {
        ASSERT_EQ(each.wait_for(60s), std::future_status::ready) << "a caller waits for ever";
        EXPECT_EQ(each.get(), MicrophoneAuthorization::restricted);
    }
    delete hardware;
    ::close(listener);
}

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
    LogCapture log;
    blockingWait(capture.start(hostTimeNanos()));
    std::this_thread::sleep_for(1s);
    EXPECT_GT(capture.reading().db, -20);
    const auto take = blockingWait(capture.stop(false));
    // One mono sample for every three stereo frames read, the converter drained.
    std::smatch frames;
    const auto report = log.lines().back().message;
    ASSERT_TRUE(std::regex_search(report, frames, std::regex(", (\\d+) frames"))) << report;
    EXPECT_NEAR(static_cast<double>(take.samples.size()), std::stod(frames[1]) / 3, 2) << report;
    EXPECT_EQ(take.deviceUID, "mic");
    EXPECT_EQ(take.deviceTransport, "virtual");
    ASSERT_TRUE(take.firstNonzeroMs);
    EXPECT_GE(*take.firstNonzeroMs, *take.firstSampleMs);
    EXPECT_GT(take.audioMs, 700);
    EXPECT_LT(take.audioMs, 1400);
    EXPECT_EQ(interruptions.load(), 0);
    EXPECT_EQ(capture.reading(), LevelReading::silence());
}

// Two null sinks, out1 the default, and a record file for the quieting.
class QuietingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.pactl({"set-default-sink", "out1"}));
        const auto found = hardware.outputNamed("out1");
        ASSERT_TRUE(found);
        out1 = *found;
    }

    PulseServer server;
    PulseAudioHardware hardware;
    test::TempDir folder;
    std::filesystem::path record = folder.path() / "quiet.json";
    std::uint32_t out1 = 0;
};

TEST_F(QuietingTest, QuietingMutesTheDefaultSinkAndStartUpRestoresIt) {
    {
        RecordingAudioQuiet quiet(std::make_shared<SoundServerQuietOutput>(hardware), [] { return true; }, record);
        quiet.begin();
        EXPECT_TRUE(hardware.isOutputMuted(out1));
        ASSERT_TRUE(server.pactl({"set-default-sink", "out2"}));
        quiet.end();
        EXPECT_FALSE(hardware.isOutputMuted(out1)) << "the sink that was muted is unmuted";

        quiet.begin();  // out2 now
        const auto second = *hardware.outputNamed("out2");
        EXPECT_TRUE(hardware.isOutputMuted(second));
        ASSERT_TRUE(server.pactl({"set-sink-volume", "out2", "50%"}));
        std::this_thread::sleep_for(300ms);
        quiet.end();
        EXPECT_TRUE(hardware.isOutputMuted(second)) << "a volume change by the user leaves it muted";
        ASSERT_TRUE(server.pactl({"set-sink-mute", "out2", "0"}));

        // The user unmutes and mutes again: the mute is theirs now.
        quiet.begin();
        EXPECT_TRUE(hardware.isOutputMuted(second));
        ASSERT_TRUE(server.pactl({"set-sink-mute", "out2", "0"}));
        ASSERT_TRUE(server.pactl({"set-sink-mute", "out2", "1"}));
        std::this_thread::sleep_for(300ms);
        quiet.end();
        EXPECT_TRUE(hardware.isOutputMuted(second)) << "a user's mute stays";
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
    RunningTake take(hardware, server);
    ASSERT_TRUE(server.pactl({"unload-module", "module-pipe-source"}));
    EXPECT_EQ(take.settledInterruptions(), 1);
    try {
        blockingWait(take.capture.stop(false));
        ADD_FAILURE() << "the route change was not reported";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.kind(), CaptureError::Kind::routeChanged);
    }
}

TEST_F(QuietingTest, AProcessKilledWhileMutingLeavesAnOutputTheNextStartUnmutes) {
    {
        test::ChildProcess holder({{QB_QUIET_HOLDER, record.string()}, {}, folder.path() / "holder.log"});
        ASSERT_EQ(holder.readLine(), "muted");
        EXPECT_TRUE(hardware.isOutputMuted(out1));
        holder.signal(SIGKILL);
        holder.wait();
    }
    EXPECT_TRUE(hardware.isOutputMuted(out1)) << "nobody unmuted it";
    ASSERT_TRUE(std::filesystem::exists(record));
    EXPECT_TRUE(RecordingAudioQuiet::restoreAfterCrash(hardware, record));
    EXPECT_FALSE(hardware.isOutputMuted(out1));
    EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(PulseAudioHardwareTest, AnotherDefaultSourceMidTakeLosesTheFollowedDefault) {
    PulseServer server;
    PulseAudioHardware hardware;
    ASSERT_TRUE(server.pactl({"set-default-source", "mic"}));
    ASSERT_TRUE(server.pactl({"load-module", "module-null-source", "source_name=other"}));
    RunningTake take(hardware, server);
    ASSERT_TRUE(server.pactl({"set-default-source", "other"}));
    EXPECT_EQ(take.settledInterruptions(), 1);
    const auto salvaged = blockingWait(take.capture.stop(true));
    EXPECT_GT(salvaged.audioMs, 200) << "salvaging keeps what was recorded";
    EXPECT_EQ(salvaged.deviceUID, "mic");

    // The next take follows the new default.
    blockingWait(take.capture.start(hostTimeNanos()));
    std::this_thread::sleep_for(200ms);
    const auto next = blockingWait(take.capture.stop(false));
    EXPECT_EQ(next.deviceUID, "other");
}

TEST(PulseAudioHardwareTest, NoServerIsADeviceError) {
    test::TempDir folder;
    ::setenv("PULSE_SERVER", ("unix:" + (folder.path() / "none").string()).c_str(), 1);
    PulseAudioHardware hardware;
    try {
        hardware.inputDevices();
        ADD_FAILURE() << "listed devices without a server";
    } catch (const AudioHardwareError& error) {
        // The code in the server's words, as far as the capture error the user reads.
        EXPECT_EQ(error.reason(), "Connection refused");
        EXPECT_EQ(std::string(captureError(error).what()),
                  "microphone failed to start: try again, or check the desktop's sound settings (PulseAudio: "
                  "Connection refused)");
    }
    EXPECT_FALSE(hardware.defaultInputDevice());
}

}  // namespace
}  // namespace quillbox
