// `quillbox --capture-selftest` as a user runs it, against a PulseAudio server
// of the test's own, with private data and temporary folders.

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Files/Files.hpp"
#include "support/QuillboxRun.hpp"
#include "support/PulseServer.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::ProgramRun;

// Gives each test its own folder and sound server, so a mute, an unloaded module or a file from
// one test can't reach the next.
class CaptureSelfTestLaunch : public ::testing::Test {
protected:
    // A failed assertion here keeps the test's body from running without its source.
    void SetUp() override { ASSERT_TRUE(server.pactl({"set-default-source", "mic"})); }
    ProgramRun quillbox(const std::vector<std::string>& switches) {
        return test::runQuillbox(QB_QUILLBOX, dir.path(), switches);
    }

    test::TempDir dir;
    // Declared after the folder, so it is destroyed before it.
    test::PulseServer server;
};

TEST_F(CaptureSelfTestLaunch, RecordsTheSourceAndWritesThePrivateWav) {
    // Set before the run, because the peak check below depends on it: 0.3 lies well under 0.5 but
    // far above silence.
    server.amplitude = 0.5f;
    const ProgramRun run = quillbox({"--capture-selftest", "1"});
    EXPECT_EQ(run.exitStatus, 0);
    const auto lines = run.linesWith("selftest device=");
    ASSERT_EQ(lines.size(), 1u) << (run.lines.empty() ? "" : run.lines.back());
    const std::string& line = lines[0];
    EXPECT_NE(line.find(" transport=virtual firstSampleMs="), std::string::npos) << line;
    std::smatch audio;
    ASSERT_TRUE(std::regex_search(line, audio, std::regex(" audioMs=(\\d+)")));
    // One second was asked for; the wide bounds leave room for starting and stopping late.
    EXPECT_GT(std::stoi(audio[1]), 800);
    EXPECT_LT(std::stoi(audio[1]), 1400);
    EXPECT_TRUE(run.linesWith("selftest failed").empty());

    // The path is the rest of the line after the five characters of " wav=".
    const std::filesystem::path wav = line.substr(line.find(" wav=") + 5);
    // The file lies two levels below the run's folder, which must itself sit directly in the
    // private temporary directory.
    const auto folder = wav.parent_path().parent_path();
    EXPECT_EQ(folder.parent_path(), dir / "tmp");
    struct stat info{};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: the owner alone may enter the
    // folder or read the file.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(wav.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto samples = AudioArchive::read(wav);
    // For example, 16000 samples are 1000 ms. Rounding to whole milliseconds moves the printed
    // figure by at most a half.
    EXPECT_NEAR(static_cast<double>(samples.size()) / 16, std::stod(audio[1]), 0.5)
        << "16 samples per millisecond, the line rounds to whole milliseconds";
    float peak = 0;
    for (float sample : samples) peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.3f) << "the 440 Hz tone was recorded";
}

TEST_F(CaptureSelfTestLaunch, WithoutASourceItFailsOnceWithStatusOne) {
    ASSERT_TRUE(server.pactl({"unload-module", "module-pipe-source"}));
    const ProgramRun run = quillbox({"--capture-selftest", "1"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.linesWith("selftest failed: ").size(), 1u);
    EXPECT_TRUE(run.linesWith("selftest device=").empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "nothing was written";
}

TEST_F(CaptureSelfTestLaunch, StartUpUnmutesTheOutputAnEarlierRunLeftMuted) {
    PulseAudioHardware hardware;
    ASSERT_TRUE(server.pactl({"set-default-sink", "out1"}));
    const auto record = dir / "data" / "Quillbox" / "quiet-output.json";
    {
        // The earlier run mutes the output and dies before unmuting it.
        RecordingAudioQuiet quiet(std::make_shared<SoundServerQuietOutput>(hardware), [] { return true; }, record);
        // The object goes away at the end of this block with no call that ends the quiet, leaving
        // the mute and its record behind as a dead run would.
        quiet.begin();
    }
    const auto out1 = hardware.outputNamed("out1");
    ASSERT_TRUE(out1);
    // Without this check, the final one could pass on an output that was never muted.
    ASSERT_TRUE(hardware.isOutputMuted(*out1));
    {
        // While Quillbox runs, that mute may be its own take's: left alone.
        const FileLock running = FileLock::acquire(dir / "run" / "quillbox" / "instance.lock", std::chrono::seconds(0));
        ASSERT_TRUE(running.holds());
        const ProgramRun beside = quillbox({"--capture-selftest", "0.2"});
        EXPECT_EQ(beside.exitStatus, 1);
        EXPECT_EQ(beside.linesWith("selftest failed: Quillbox is already running").size(), 1u);
        // The refused start must leave both the mute and its record alone, so that a later start
        // can still undo it.
        EXPECT_TRUE(hardware.isOutputMuted(*out1));
        EXPECT_TRUE(std::filesystem::exists(record));
    }
    // With the lock free, the start undoes the old mute and removes the record.
    const ProgramRun run = quillbox({"--capture-selftest", "0.2"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_FALSE(hardware.isOutputMuted(*out1));
    EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace quillbox
