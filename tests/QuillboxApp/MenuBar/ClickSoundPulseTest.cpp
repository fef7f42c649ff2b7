#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <utility>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/Sounds/Linux/PulseSoundOutput.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/MenuBar/ClickSoundPlayer.hpp"
#include "support/ChildProcess.hpp"
#include "support/PulseServer.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

template <class Done>
bool waitFor(Done done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done();
}

// The first and last sample louder than `threshold`, or none.
std::optional<std::pair<std::size_t, std::size_t>> loudSpan(const std::vector<float>& samples, float threshold) {
    std::optional<std::pair<std::size_t, std::size_t>> span;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) <= threshold) continue;
        if (!span) span.emplace(i, i);
        span->second = i;
    }
    return span;
}

// A PulseAudio server of the test's own with a null sink: the start cue is
// played through the real output and read back from the sink's monitor by
// pacat. The reader asks for a 10 ms latency before the cue plays: a null
// sink left at its default renders two-second blocks ahead of the clock and
// picks a new stream up only at its next block, which would hold the cue
// back by up to two seconds.
TEST(ClickSoundPulseTest, TheStartCueReachesTheSinkAndLastsItsFile) {
    test::PulseServer server;
    ASSERT_TRUE(server.pactl({"set-default-sink", "out1"}));
    constexpr std::size_t rate = 16000;
    test::TempDir folder;
    const auto recording = folder.path() / "monitor.raw";
    test::ChildProcess::Options options;
    options.arguments = {"/usr/bin/pacat", "--record", "--device=out1.monitor", "--format=float32le",
                         "--rate=16000", "--channels=1", "--latency-msec=10", recording.string()};
    options.environment = {{"PULSE_SERVER", std::getenv("PULSE_SERVER")}};
    options.standardError = folder.path() / "pacat.log";
    test::ChildProcess monitor(options);
    std::error_code error;
    ASSERT_TRUE(waitFor([&] { return std::filesystem::file_size(recording, error) > 0; }, 3000ms));
    // The null sink takes the reader's latency at the end of the block it
    // started with, two seconds at most.
    std::this_thread::sleep_for(2500ms);

    const auto cues = std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources" / "Sounds" / "Click";
    FfmpegAudioFileDecoder decoder;
    ClickSoundPlayer player(std::make_shared<InMemoryPreferences>(), std::make_shared<PulseSoundOutput>(), decoder,
                            cues);
    EXPECT_NEAR(player.startCueDuration(), 0.125, 0.002) << "2,000 frames at 16 kHz";
    player.playStart();
    EXPECT_TRUE(waitFor([&] { return player.isStartCuePlaying(); }, 3000ms)) << "written to the server";
    const auto written = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor([&] { return !player.isStartCuePlaying(); }, 3000ms)) << "drained";
    // Drained soon after the cue's end, so the dictation's quieting that
    // waits for it is not held back.
    EXPECT_LT(std::chrono::steady_clock::now() - written, 1000ms);
    std::this_thread::sleep_for(300ms);
    monitor.signal(SIGINT);
    ASSERT_TRUE(monitor.wait());
    std::ifstream in(recording, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<float> heard(bytes.size() / sizeof(float));
    std::memcpy(heard.data(), bytes.data(), heard.size() * sizeof(float));

    const DecodedAudioFile file = blockingWait(decoder.decode(cues / "start.wav", AudioFileLimits{}));
    float filePeak = 0, peak = 0;
    for (float sample : file.samples) filePeak = std::max(filePeak, std::fabs(sample));
    for (float sample : heard) peak = std::max(peak, std::fabs(sample));
    // Half volume on a software volume that maps linearly: about half the
    // file's peak reaches the monitor.
    EXPECT_NEAR(peak, filePeak / 2, 0.05f) << heard.size() << " samples heard";
    const auto fileSpan = loudSpan(file.samples, filePeak / 10);
    const auto heardSpan = loudSpan(heard, peak / 10);
    ASSERT_TRUE(fileSpan && heardSpan);
    // The whole cue sounds, give or take 10 ms.
    EXPECT_NEAR(static_cast<double>(heardSpan->second - heardSpan->first),
                static_cast<double>(fileSpan->second - fileSpan->first), rate / 100.0);
}

}  // namespace
}  // namespace quillbox
