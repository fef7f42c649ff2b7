// The capture self-test over the fake sound server and a manual clock.

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Fake/FakeAudioHardware.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "Support/Time/HostTime.hpp"
#include "QuillboxApp/AudioCapture/InputDevices.hpp"
#include "QuillboxApp/SelfTests/CaptureSelfTest.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// Checks how the capture self-test's length is read from the command line, then runs the self-test
// itself against a fake sound device. The fixture's run starts the coroutine on the thread pool,
// waits until the stream is open, renders the frames and then advances the manual clock until an
// outcome is stored. The tests judge the run by that outcome, by the one log line it leaves and by
// what is found in the temporary folder.
TEST(CaptureSelfTestSecondsTest, TheSwitchAndItsNumber) {
    // A row expects no value when the switch is absent or joined to its number by an equals sign.
    // A missing, malformed or out-of-range number gives 2; 60 is still accepted, 61 and 0 are not.
    // The first switch wins, and in the last row the second switch is read as the first one's
    // number, which gives 2 and leaves the 9 unused.
    const std::vector<std::pair<std::vector<std::string>, std::optional<double>>> cases = {
        {{"quillbox"}, std::nullopt},
        {{"quillbox", "--capture-selftest=5"}, std::nullopt},
        {{"quillbox", "--capture-selftest"}, 2},
        {{"quillbox", "--capture-selftest", "5"}, 5},
        {{"quillbox", "--capture-selftest", "0.5"}, 0.5},
        {{"quillbox", "--capture-selftest", "60"}, 60},
        {{"quillbox", "--capture-selftest", "0"}, 2},
        {{"quillbox", "--capture-selftest", "-1"}, 2},
        {{"quillbox", "--capture-selftest", "61"}, 2},
        {{"quillbox", "--capture-selftest", "abc"}, 2},
        {{"quillbox", "--capture-selftest", " 5"}, 2},
        {{"quillbox", "--capture-selftest", "5 "}, 2},
        {{"quillbox", "--capture-selftest", "nan"}, 2},
        {{"quillbox", "--capture-selftest", "inf"}, 2},
        {{"quillbox", "--capture-selftest", "1e1"}, 10},
        {{"quillbox", "--capture-selftest", "3", "--capture-selftest", "9"}, 3},
        {{"quillbox", "--capture-selftest", "--capture-selftest", "9"}, 2},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments.size() > 2 ? arguments[2] : arguments.back());
        EXPECT_EQ(captureSelfTestSeconds(arguments), expected);
    }
}

class CaptureSelfTestRun : public ::testing::Test {
public:
    CaptureSelfTestRun() {
        // The rate and the two channels must agree with stereo() and with the chunks run()
        // renders. The id must equal defaultInput, and the name and transport come back in the log
        // line.
        hardware.devices = {AudioInputDevice{4, "desk", "Desk Mic", 48000, 2, true, AudioTransport::usb}};
        hardware.defaultInput = 4;
    }

    // Runs the self-test for two seconds on the manual clock, handing it the
    // frames as soon as its take has started.
    bool run(const std::vector<float>& frames) { return run(frames, capture); }
    bool run(const std::vector<float>& frames, AudioCapture& with) {
        // -1 means still running, 0 failed and 1 passed. It is atomic because a pool thread writes
        // it while this thread polls it.
        std::atomic<int> outcome{-1};
        (void)spawn(ThreadPool::shared(), [](CaptureSelfTestRun& self, AudioCapture& on,
                                             std::atomic<int>& into) -> Task<void> {
            // The state comes in as parameters because a coroutine keeps those in its frame, while
            // captures would vanish with the temporary lambda at the end of the statement.
            into = co_await runCaptureSelfTest(on, 2, self.scheduler, self.folder.path()) ? 1 : 0;
        }(*this, with, outcome));
        // Waits up to 10 seconds of real time. The manual clock stands still here, so the take
        // cannot run out before its frames arrive; a run that fails early sets the outcome and
        // ends the wait.
        for (int i = 0; i < 20000 && outcome < 0 && !hardware.streamStarted(); ++i) std::this_thread::sleep_for(500us);
        // Each chunk is 480 interleaved stereo frames, 10 ms at 48 kHz, so frame `at` begins at
        // float 2 * at. The frame count must be a multiple of 480, because every call hands over a
        // full chunk.
        for (std::size_t at = 0; hardware.streamStarted() && at < frames.size() / 2; at += 480)
            hardware.render({frames.data() + 2 * at, 480, hostTimeNanos(), false});
        // Small steps with a short real sleep give the pool thread time to react to each tick. A
        // two-second take needs 125 steps of 16 ms.
        for (int i = 0; i < 20000 && outcome < 0; ++i) {
            scheduler.advance(16ms);
            std::this_thread::sleep_for(200us);
        }
        EXPECT_GE(outcome, 0) << "the self-test did not end";
        return outcome == 1;
    }
    std::vector<std::string> captureLines() const {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.category == "capture" && line.message.starts_with("selftest")) found.push_back(line.message);
        return found;
    }
    // The leading space makes the key match a whole name and not the tail of a longer one. The
    // value ends at the next space, so "Desk Mic" would come back as "Desk"; a missing key gives
    // an empty string.
    static std::string field(const std::string& line, const std::string& key) {
        std::smatch match;
        return std::regex_search(line, match, std::regex(" " + key + "=([^ ]*)")) ? match[1].str() : "";
    }
    // A 440 Hz sine, the same in both channels: 0.5 seconds gives 24000 frames, or 48000 floats.
    // An amplitude of 0 gives pure silence.
    static std::vector<float> stereo(double seconds, float amplitude) {
        std::vector<float> frames(static_cast<std::size_t>(seconds * 48000) * 2);
        for (std::size_t f = 0; f < frames.size() / 2; ++f)
            frames[2 * f] = frames[2 * f + 1] =
                amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * static_cast<double>(f) / 48000));
        return frames;
    }

    LogCapture log;
    test::TempDir folder;
    FakeAudioHardware hardware;
    ManualScheduler scheduler;
    // Declared after the hardware it is built on, so it is destroyed first.
    AudioCapture capture{hardware, std::make_shared<InMemoryPreferences>()};
};

TEST_F(CaptureSelfTestRun, ATakeIsMeasuredAndWrittenPrivately) {
    ASSERT_TRUE(run(stereo(1, 0.5f)));
    auto lines = captureLines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    EXPECT_TRUE(line.starts_with("selftest device=Desk Mic transport=usb firstSampleMs=")) << line;
    EXPECT_NE(field(line, "firstNonzeroMs"), "none");
    // Counts the audio delivered, 48000 frames at 48 kHz, and not the two seconds the take lasted.
    EXPECT_EQ(field(line, "audioMs"), "1000");
    // A sine of amplitude 0.5 peaks near -6 dB and has an RMS near -9 dB, so -20 leaves a wide
    // margin.
    EXPECT_GT(std::stod(field(line, "levelMaxDb")), -20.0);
    EXPECT_GT(std::stod(field(line, "rmsDb")), -20.0);
    const std::regex order(" firstSampleMs=\\S+ firstNonzeroMs=\\S+ captureStartMs=-?\\d+ audioMs=\\d+ "
                           "rmsDb=\\S+\\.\\d "
                           "peakDb=\\S+\\.\\d noiseFloorDb=\\S+\\.\\d voicedMs=\\d+ trimmedMs=\\d+ headTrimmedMs=\\d+ "
                           "levelMaxDb=\\S+\\.\\d wav=/");
    EXPECT_TRUE(std::regex_search(line, order)) << line;

    // The path is the last field, so everything after the five characters of " wav=" belongs to
    // it, even spaces that field() would stop at.
    const std::filesystem::path wav = line.substr(line.find(" wav=") + 5);
    // One second comes back as 16000 samples, a third of the 48000 frames rendered.
    EXPECT_EQ(AudioArchive::read(wav).size(), 16000u);
    const auto runFolder = wav.parent_path().parent_path();
    EXPECT_EQ(runFolder.parent_path(), folder.path());
    EXPECT_TRUE(runFolder.filename().string().starts_with("quillbox-selftest-"));
    struct stat info{};
    ASSERT_EQ(::stat(runFolder.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: the owner alone may enter the
    // folder or read the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(wav.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Silence: no first sound, the level at the floor; a second folder.
    log.clear();
    ASSERT_TRUE(run(stereo(0.5, 0.0f)));
    lines = captureLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(field(lines[0], "firstNonzeroMs"), "none");
    EXPECT_EQ(field(lines[0], "levelMaxDb"), "-120.0");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
    EXPECT_EQ(capture.reading(), LevelReading::silence());
}

TEST_F(CaptureSelfTestRun, AFailureIsOneLineAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioHardware&)> setUp;
        std::string message;
    };
    // The cases share one hardware object and run in order, so the second must clear `refused` to
    // make the missing device the only cause.
    const Case cases[] = {
        {"capture refused", [](FakeAudioHardware& h) { h.refused = true; },
         CaptureError::microphoneDenied().what()},
        {"no input", [](FakeAudioHardware& h) {
             h.refused = false;
             h.devices.clear();
             h.defaultInput.reset();
         },
         CaptureError::noInputDevice().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.setUp(hardware);
        EXPECT_FALSE(run({}));
        EXPECT_EQ(captureLines(), std::vector<std::string>{"selftest failed: " + c.message});
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    }
}

TEST_F(CaptureSelfTestRun, AnUndecidedPermissionFailsWithItsTextAndWritesNothing) {
    InMemoryPreferences defaults;
    // Uses the fixture's hardware but its own permission answer, so the undecided state is the
    // only thing that stands in the way.
    AudioCapture pending(
        hardware, HALInput::create(hardware, true),
        [&] { return CaptureInputSelection::current(hardware, defaults); },
        [] { return MicrophoneAuthorization::notDetermined; }, [] {});
    EXPECT_FALSE(run({}, pending));
    EXPECT_EQ(captureLines(),
              std::vector<std::string>{std::string("selftest failed: ") + CaptureError::microphonePending().what()});
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(CaptureSelfTestRun, AnUnusableTemporaryFolderFailsAfterTheTake) {
    const auto file = folder / "not-a-folder";
    std::ofstream(file) << "x";
    std::atomic<int> outcome{-1};
    (void)spawn(ThreadPool::shared(), [](CaptureSelfTestRun& self, std::filesystem::path into,
                                         std::atomic<int>& result) -> Task<void> {
        // Spawned here because run() passes the fixture's folder, while this test needs a path
        // that is a regular file, under which no folder can be made.
        result = co_await runCaptureSelfTest(self.capture, 0.1, self.scheduler, into) ? 1 : 0;
    }(*this, file, outcome));
    for (int i = 0; i < 20000 && outcome < 0; ++i) {
        scheduler.advance(16ms);
        std::this_thread::sleep_for(200us);
    }
    EXPECT_EQ(outcome, 0);
    const auto lines = captureLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("selftest failed: ")) << lines[0];
    EXPECT_NE(lines[0].find("not-a-folder"), std::string::npos) << lines[0];
    // The stream must be stopped even when the run fails after recording.
    EXPECT_FALSE(hardware.streamStarted());
}

}  // namespace
}  // namespace quillbox
