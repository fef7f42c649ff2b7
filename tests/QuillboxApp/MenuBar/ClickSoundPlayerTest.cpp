/*
 * Drives the click cue player with real cue files, in-memory preferences and a fake output whose
 * records stand in for hearing the sound. The player loads its files while it is being built, so a
 * test that alters the folder or captures the log does so first. Settings can change later,
 * because the player looks them up at each cue.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Platform/AudioFile/Ffmpeg/FfmpegAudioFile.hpp"
#include "Platform/Sounds/Fake/FakeSoundOutput.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/MenuBar/ClickSoundPlayer.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

std::filesystem::path cues() {
    return std::filesystem::path(std::getenv("QB_TEST_SOURCE_DIR")) / "resources" / "Sounds" / "Click";
}

class ClickSoundFixture : public ::testing::Test {
protected:
    // Shared with the player, so a test can change a setting or read the plays after the player is
    // built.
    std::shared_ptr<InMemoryPreferences> defaults = std::make_shared<InMemoryPreferences>();
    std::shared_ptr<FakeSoundOutput> output = std::make_shared<FakeSoundOutput>();
    FfmpegAudioFileDecoder decoder;
};

TEST_F(ClickSoundFixture, TheSettingSilencesEveryCue) {
    ClickSoundPlayer player(defaults, output, decoder, cues());
    struct Case {
        const char* name;
        std::optional<PreferenceValue> value;
        bool plays;
    };
    // Just a stored false silences the cues. A missing value and one of the wrong type both count
    // as on.
    const Case cases[] = {
        {"missing", std::nullopt, true},
        {"true", PreferenceValue(true), true},
        {"false", PreferenceValue(false), false},
        {"not a Bool", PreferenceValue(std::string("no")), true},
    };
    for (const auto& c : cases) {
        if (c.value) {
            defaults->set("soundsEnabled", *c.value);
        } else {
            defaults->remove("soundsEnabled");
        }
        // Plays from earlier cases stay in the list, so the check is on its growth, 1 or 0, and
        // not on its total.
        const auto before = output->played().size();
        player.playStop();
        EXPECT_EQ(output->played().size() - before, c.plays ? 1u : 0u) << c.name;
        EXPECT_EQ(player.startCueDuration() > 0, c.plays) << c.name;
    }
    defaults->set("soundsEnabled", false);
    player.playStart();
    EXPECT_FALSE(player.isStartCuePlaying());
}

TEST_F(ClickSoundFixture, CuesPlayAtHalfVolumeAndTheStartCueLastsItsFile) {
    ClickSoundPlayer player(defaults, output, decoder, cues());
    player.playStart();
    player.playLock();
    player.playError();
    EXPECT_EQ(output->played(), (std::vector<std::string>{"start", "lock", "error"}));
    const auto start = output->cue("start");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->volume, 0.5);
    EXPECT_NEAR(player.startCueDuration(), 0.125, 0.002);
    EXPECT_TRUE(player.isStartCuePlaying());
    // The fake ends a cue when told to, so the playing state is tested without waiting out the
    // 0.125 seconds.
    output->finish("start");
    EXPECT_FALSE(player.isStartCuePlaying());
    player.playStart();
    EXPECT_EQ(output->cue("start")->plays, 2) << "a replay starts the cue over";
    EXPECT_TRUE(player.isStartCuePlaying());
}

TEST_F(ClickSoundFixture, AMissingCueLogsOneLineAndLeavesTheOthers) {
    test::TempDir folder;
    for (const char* name : {"start.wav", "stop.wav", "error.wav"})
        std::filesystem::copy_file(cues() / name, folder.path() / name);
    // Has to exist before the player, which reports the missing file from its constructor.
    LogCapture log;
    ClickSoundPlayer player(defaults, output, decoder, folder.path());
    int lines = 0;
    for (const auto& line : log.lines()) {
        if (line.message.find("unavailable") != std::string::npos) {
            ++lines;
            EXPECT_EQ(line.category, "app");
            EXPECT_NE(line.message.find("Click cue lock unavailable: "), std::string::npos) << line.message;
        }
    }
    EXPECT_EQ(lines, 1);
    // The lock cue has no sound loaded, so this call must pass quietly and add nothing to the
    // plays compared below.
    player.playLock();
    player.playStart();
    player.playStop();
    player.playError();
    EXPECT_EQ(output->played(), (std::vector<std::string>{"start", "stop", "error"}));
}

TEST_F(ClickSoundFixture, AFileThatIsNotAudioAndAFailedPlayAreOnlyLogged) {
    test::TempDir folder;
    for (const char* name : {"start.wav", "stop.wav", "lock.wav"})
        std::filesystem::copy_file(cues() / name, folder.path() / name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the player reads it.
    std::ofstream(folder.path() / "error.wav") << "RIFF but not really";
    // Stop loads normally and fails later, at the play itself, so its log line differs from that
    // of a file that can't be decoded.
    output->refusePlaying = {"stop"};
    LogCapture log;
    ClickSoundPlayer player(defaults, output, decoder, folder.path());
    EXPECT_TRUE(log.contains("app", "Click cue error unavailable: "));
    player.playStop();
    EXPECT_TRUE(log.contains("app", "Click cue stop could not play"));
    player.playStart();
    EXPECT_TRUE(log.contains("app", "Click cue start"));
}

}  // namespace
}  // namespace quillbox
