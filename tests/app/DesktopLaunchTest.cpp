// `quillbox` started as a user starts it, with no switch: on a desktop of the
// test's own it comes up listening to the dictation key and quits in order on
// SIGTERM and SIGINT; without a display it says why and ends with status 2.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "Support/Files/Files.hpp"
#include "support/DamagedModelFiles.hpp"
#include "support/LibriVox.hpp"
#include "support/QuillboxRun.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include "support/TestClipboardManager.hpp"
#include <X11/keysym.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::standInFn;
using test::waitForText;

using test::cardPanelWidth;

class DesktopLaunch : public test::QuillboxDesktop {
protected:
    // The finished takes in the audio archive.
    std::size_t wavFiles() const {
        std::size_t count = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "audio", error)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".wav") && !name.ends_with(".partial.wav")) ++count;
        }
        return count;
    }

    // Starts Quillbox, holds the dictation key once the engine is ready and
    // talks into the microphone; the key stays down.
    std::unique_ptr<test::ChildProcess> startATake(const std::filesystem::path& log) {
        auto quillbox = startQuillbox(log);
        EXPECT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
        pressStandIn(true);
        EXPECT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
        pulse.play(AudioArchive::read(test::librivoxFolder / "sense_and_sensibility_01_austen_64kb-0880.wav"));
        return quillbox;
    }
};

TEST_F(DesktopLaunch, ListensOnTheStandInKeyAndQuitsInOrderOnEitherSignal) {
    const KeySym before = desktop.xvfb.givenBy(standInFn);
    ASSERT_NE(before, static_cast<KeySym>(XK_F19));
    PulseAudioHardware hardware;
    const auto out1 = hardware.outputNamed("out1");
    ASSERT_TRUE(out1);
    {
        // An earlier run muted the output while recording and died.
        RecordingAudioQuiet quiet(std::make_shared<SoundServerQuietOutput>(hardware), [] { return true; },
                                  dataFolder() / "quiet-output.json");
        quiet.begin();
    }
    ASSERT_TRUE(hardware.isOutputMuted(*out1));

    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const auto log = desktop.bus->folder() / ("quillbox-" + std::to_string(signal) + ".log");
        auto quillbox = startQuillbox(log);
        const std::string started = test::readText(log);
        // The Fn remap is on by default: the stand-in gives F19 to every client.
        EXPECT_NE(started.find("hotkey source remapped key 80, hold mode"), std::string::npos) << started;
        EXPECT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
        EXPECT_FALSE(hardware.isOutputMuted(*out1)) << "the mute a crash left behind is undone at launch";
        EXPECT_FALSE(std::filesystem::exists(dataFolder() / "quiet-output.json"));
        EXPECT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
        EXPECT_TRUE(std::filesystem::exists(dataFolder() / "quillbox.sqlite"));
        ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
        if (signal == SIGTERM) {
            // Holding the stand-in reaches the dictation controller.
            holdStandInFor(1s);
            EXPECT_TRUE(waitForText(log, "event released at", 10s)) << test::readText(log);
            EXPECT_NE(test::readText(log).find("event pressed at"), std::string::npos);
        } else {
            // A quit while the key is held keeps the take's audio.
            pressStandIn(true);
            EXPECT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
            std::this_thread::sleep_for(1500ms);
        }
        const std::size_t wavsBefore = wavFiles();

        ASSERT_EQ(::kill(quillbox->pid(), signal), 0);
        const auto exit = quillbox->wait(30s);
        if (signal == SIGINT) {
            pressStandIn(false);
            EXPECT_EQ(wavFiles(), wavsBefore + 1) << test::readText(log);
        }
        ASSERT_TRUE(exit) << "still running after the signal\n" << test::readText(log);
        EXPECT_TRUE(exit->succeeded()) << test::readText(log);
        const std::string all = test::readText(log);
        EXPECT_NE(all.find("quit requested by a signal"), std::string::npos) << all;
        EXPECT_EQ(all.find("hotkey not started"), std::string::npos) << all;
        EXPECT_EQ(desktop.xvfb.givenBy(standInFn), before) << "the quit put the key map back";
    }
}

// The first start of a user whose desktop grants accessibility: no setup
// window opens, the pill names the key to hold, and the setup counts as
// presented. SIGTERM while a take
// records ends the take keeping its audio, and the program exits with 0.
TEST_F(DesktopLaunch, AFirstStartWithAccessOpensNoSetupAndSigtermKeepsTheLiveTake) {
    const auto preferences = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox" / "preferences.json";
    ASSERT_FALSE(std::filesystem::exists(preferences)) << "a first start";
    const auto log = desktop.bus->folder() / "first-start.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    EXPECT_NE(test::readText(preferences).find("\"SetupPresented\": true"), std::string::npos)
        << test::readText(preferences);
    EXPECT_EQ(test::readText(log).find("setup opened"), std::string::npos) << test::readText(log);
    // In its place the pill names the key to hold, once.
    EXPECT_TRUE(waitForText(log, "first launch: the pill names the dictation key", 10s)) << test::readText(log);

    pressStandIn(true);
    EXPECT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
    std::this_thread::sleep_for(1500ms);
    const std::size_t wavsBefore = wavFiles();
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    pressStandIn(false);
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    EXPECT_EQ(wavFiles(), wavsBefore + 1) << "the live take was kept\n" << test::readText(log);
    EXPECT_NE(test::readText(log).find("quit requested by a signal"), std::string::npos);
}

// The sound server dies in the middle of a take and a new one comes up in its
// place (a crash and its restart, or the user restarting it): the take keeps
// the audio recorded so far, marked interrupted for the card that offers it;
// Quillbox runs on, and the next take is recorded from the new server,
// recognised and saved.
TEST_F(DesktopLaunch, TheSoundServerRestartingMidTakeKeepsItsAudioAndTheNextTakeIsRecorded) {
    const auto log = desktop.bus->folder() / "sound-server-restart.log";
    auto quillbox = startQuillboxToDictate(log);
    bool restarted = false;
    const auto held = std::chrono::steady_clock::now();
    dictate(AudioArchive::read(test::librivoxFolder / "sense_and_sensibility_01_austen_64kb-0880.wav"), log, [&] {
        if (restarted || std::chrono::steady_clock::now() - held < 2s) return;
        pulse.restart();
        restarted = true;
    });
    ASSERT_TRUE(restarted);
    ASSERT_TRUE(waitForText(log, "microphone lost mid-recording; kept", 30s)) << test::readText(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    EXPECT_EQ(newestRow("status"), "failed");
    EXPECT_EQ(newestRow("error_message"), "interrupted");
    const std::optional<std::string> interrupted = newestRow("id");
    const std::string audio = newestRow("audio_path").value_or("");
    ASSERT_FALSE(audio.empty()) << test::readText(log);
    EXPECT_GT(AudioArchive::read(dataFolder() / audio).size(), 16000u) << "over a second of the take was kept";

    ASSERT_TRUE(pulse.pactl({"set-default-source", "mic"}));
    ASSERT_TRUE(pulse.pactl({"set-default-sink", "out1"}));
    dictateSample(log);
    EXPECT_TRUE(test::eventually([&] { return newestRow("id") != interrupted; }, 30s))
        << "no row for the take after the restart\n" << test::readText(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    EXPECT_NE(newestRow("status"), "failed") << newestRow("error_message").value_or("") << "\n" << test::readText(log);
    EXPECT_FALSE(newestRow("final_text").value_or("").empty()) << test::readText(log);
    EXPECT_FALSE(quillbox->wait(0s)) << "Quillbox ended\n" << test::readText(log);
}

// A damaged model file in the cache leaves the engine unavailable with one
// line naming the file; the desktop keeps running, answers the key and quits
// in order (no shutdown step waits for the engine that never loaded).
TEST_F(DesktopLaunch, ADamagedModelFileLeavesTheEngineUnavailableAndTheDesktopRunning) {
    const std::filesystem::path models = std::filesystem::path(environment.at("XDG_CACHE_HOME")) / test::cachedSpeechModel;
    for (const auto& c : test::damagedModelStarts()) {
        SCOPED_TRACE(c.file);
        test::fillModelCache(models);
        if (!test::damageModelFile(c.kind, models / c.file)) continue;
        const auto log = desktop.bus->folder() / (std::filesystem::path(c.file).filename().string() + ".log");
        auto quillbox = startQuillbox(log);
        const std::string failed = "[engine] error: engine parakeet-tdt-v3 failed: The speech model file " +
                                   (models / c.file).string() + " " + c.reason;
        ASSERT_TRUE(waitForText(log, failed, 30s)) << test::readText(log);
        holdStandInFor(1s);
        EXPECT_TRUE(waitForText(log, "event released at", 10s)) << test::readText(log);

        ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
        const auto exit = quillbox->wait(30s);
        ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
        EXPECT_TRUE(exit->succeeded()) << test::readText(log);
        const std::string all = test::readText(log);
        EXPECT_NE(all.find("quit requested by a signal"), std::string::npos) << all;
        EXPECT_EQ(all.find(failed), all.rfind(failed)) << "said once\n" << all;
    }
}

// Killed while a take records: the guard puts the key map back, the next
// start offers the take from the audio flushed while it recorded, and its
// Recover button (an XTest click) writes the WAV and shows the text.
TEST_F(DesktopLaunch, AfterAKillDuringATakeTheNextStartOffersIt) {
    const KeySym before = desktop.xvfb.givenBy(standInFn);
    const auto log = desktop.bus->folder() / "killed.log";
    auto quillbox = startATake(log);
    std::this_thread::sleep_for(6500ms);
    ASSERT_EQ(::kill(quillbox->pid(), SIGKILL), 0);
    quillbox->wait(10s);
    pressStandIn(false);
    EXPECT_TRUE(test::eventually([&] { return desktop.xvfb.givenBy(standInFn) == before; }, 10s))
        << "the guard restores the key map";
    std::size_t partial = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "audio", error))
        if (entry.path().filename().string().ends_with(".partial.wav")) ++partial;
    EXPECT_EQ(partial, 1u) << "the audio flushed while recording";
    EXPECT_EQ(newestRow("status"), "started");

    const auto again = desktop.bus->folder() / "again.log";
    auto next = startQuillbox(again);
    ASSERT_TRUE(waitForText(again, "recovery: 1 to offer, 0 older kept, 0 without audio", 60s))
        << test::readText(again);
    // The offer card's panel: a face 224 wide at scale 1 with 16 of room for
    // its shadow on every side; the face's first action (Recover) is the
    // rightmost button, at least 64 wide and 26 high, 12 in from the face's
    // right and bottom edges.
    std::optional<std::array<int, 4>> card;
    ASSERT_TRUE(test::eventually([&] { return (card = windowOf(next->pid(), cardPanelWidth)).has_value(); }, 10s))
        << "no card window";
    std::this_thread::sleep_for(800ms);  // the card's rise settles
    card = windowOf(next->pid(), cardPanelWidth);
    ASSERT_TRUE(card);
    const auto [x, y, width, height] = *card;
    clickAt(x + width - 16 - 12 - 30, y + height - 16 - 12 - 13);
    const auto id = newestRow("id");
    ASSERT_TRUE(id);
    EXPECT_TRUE(test::eventually([&] { return std::filesystem::exists(dataFolder() / "audio" / (*id + ".wav")); },
                                 30s))
        << "Recover writes the take's WAV\n" << test::readText(again);
    // The WAV is put in place before the partial file goes, so the partial
    // file may outlive it by a moment.
    EXPECT_TRUE(test::eventually(
        [&] { return !std::filesystem::exists(dataFolder() / "audio" / (*id + ".partial.wav")); }, 10s))
        << "the partial file goes once the WAV is in place";
    // The recovered card holds the take's text, recorded in its row.
    EXPECT_TRUE(test::eventually([&] { return !newestRow("final_text").value_or("").empty(); }, 30s))
        << test::readText(again);
    // The row is written before the card is shown.
    EXPECT_TRUE(test::eventually([&] { return windowOf(next->pid(), cardPanelWidth).has_value(); }, 10s))
        << "the recovered card is up";

    // Copy on the recovered card (its one button, in the same place), then a
    // quit: the copied text outlives the application in the clipboard manager.
    std::this_thread::sleep_for(800ms);
    card = windowOf(next->pid(), cardPanelWidth);
    ASSERT_TRUE(card);
    const auto [cx, cy, cwidth, cheight] = *card;
    clickAt(cx + cwidth - 16 - 12 - 30, cy + cheight - 16 - 12 - 13);
    EXPECT_TRUE(test::eventually([&] { return !windowOf(next->pid(), cardPanelWidth).has_value(); }, 10s))
        << "the copied card confirms and goes";
    test::TestClipboardManager manager(desktop.xvfb.name());
    ASSERT_TRUE(manager.running());
    ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
    const auto exit = next->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded());
    EXPECT_EQ(manager.saves(), 1);
    EXPECT_EQ(manager.keeper().readString(), newestRow("final_text"));
}

// Killed again before the offer is answered, start after start: each start
// offers the take again, and the row names the partial file, the take's only
// file in the audio folder.
// Killed during a take whose write-ahead log is then lost with its index:
// the take's row was in the history's file from the take's start, so the
// next start still offers it.
TEST_F(DesktopLaunch, AfterAKillDuringATakeAndALostLogTheNextStartOffersIt) {
    const auto log = desktop.bus->folder() / "killed.log";
    auto quillbox = startATake(log);
    const auto audio = dataFolder() / "audio";
    const auto flushed = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(audio, error))
            if (entry.path().filename().string().ends_with(".partial.wav") && entry.file_size(error) > 44) return true;
        return false;
    };
    ASSERT_TRUE(test::eventually(flushed, 30s)) << "the audio flushed while recording\n" << test::readText(log);
    ASSERT_EQ(::kill(quillbox->pid(), SIGKILL), 0);
    quillbox->wait(10s);
    pressStandIn(false);
    ASSERT_TRUE(std::filesystem::exists(dataFolder() / "quillbox.sqlite-wal"));
    std::filesystem::remove(dataFolder() / "quillbox.sqlite-wal");
    std::filesystem::remove(dataFolder() / "quillbox.sqlite-shm");

    const auto again = desktop.bus->folder() / "again.log";
    auto next = startQuillbox(again);
    EXPECT_TRUE(waitForText(again, "recovery: 1 to offer, 0 older kept, 0 without audio", 60s))
        << test::readText(again);
    EXPECT_EQ(test::countIn(again, "the history had lost"), 0u) << "its row was not found by its audio alone";
    EXPECT_EQ(newestRow("error_message"), "interrupted");
}

TEST_F(DesktopLaunch, AnOfferKilledBeforeItsAnswerIsOfferedAtEveryStart) {
    const KeySym before = desktop.xvfb.givenBy(standInFn);
    const auto log = desktop.bus->folder() / "take.log";
    auto quillbox = startATake(log);
    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "started"; }, 10s)) << test::readText(log);
    const auto id = newestRow("id");
    ASSERT_TRUE(id);
    const std::filesystem::path partial = dataFolder() / "audio" / (*id + ".partial.wav");
    // The audio is flushed to the partial file every 5 s while it records.
    ASSERT_TRUE(test::eventually(
        [&] {
            std::error_code error;
            return std::filesystem::file_size(partial, error) > AudioArchive::headerSize && !error;
        },
        30s))
        << test::readText(log);
    const auto killAndWait = [&](test::ChildProcess& running) {
        ASSERT_EQ(::kill(running.pid(), SIGKILL), 0);
        running.wait(10s);
        EXPECT_TRUE(test::eventually([&] { return desktop.xvfb.givenBy(standInFn) == before; }, 10s))
            << "the guard restores the key map";
    };
    killAndWait(*quillbox);
    pressStandIn(false);

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const auto again = desktop.bus->folder() / ("again-" + std::to_string(start) + ".log");
        auto next = startQuillbox(again);
        ASSERT_TRUE(waitForText(again, "recovery: 1 to offer, 0 older kept, 0 without audio", 60s))
            << test::readText(again);
        EXPECT_TRUE(test::eventually([&] { return windowOf(next->pid(), cardPanelWidth).has_value(); }, 10s))
            << "the offer card is up";
        EXPECT_EQ(newestRow("id"), id);
        EXPECT_EQ(newestRow("status"), "failed");
        EXPECT_EQ(newestRow("audio_path"), "audio/" + partial.filename().string());
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(dataFolder() / "audio"))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{partial.filename().string()});
        killAndWait(*next);
    }
}

// A quit that cannot save the take that records (the audio folder's name is
// taken by a file) leaves the application open; once the folder can be made,
// the next quit saves the take and ends. SIGTERM and SIGINT together ask for
// the quit at once, without first finishing the take.
TEST_F(DesktopLaunch, AQuitThatCannotSaveTheTakeStaysOpenAndTheNextOneSavesIt) {
    std::filesystem::create_directories(dataFolder());
    { std::ofstream(dataFolder() / "audio") << "in the way"; }
    const auto log = desktop.bus->folder() / "unsaved.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    pressStandIn(true);
    ASSERT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
    std::this_thread::sleep_for(1500ms);

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(quillbox->pid(), SIGINT), 0);
    EXPECT_TRUE(waitForText(log, "quit called off", 30s)) << test::readText(log);
    EXPECT_FALSE(quillbox->wait(2s)) << "the application stays open\n" << test::readText(log);
    // Running on, it no longer says it quits: a start beside it is no start
    // in its place.
    const auto quitting = std::filesystem::path(environment.at("XDG_RUNTIME_DIR")) / "quillbox" / "quitting.lock";
    EXPECT_EQ(FileLock::holderProcess(quitting), std::nullopt);

    std::filesystem::remove(dataFolder() / "audio");
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    pressStandIn(false);
    ASSERT_TRUE(exit) << test::readText(log);
    EXPECT_TRUE(exit->succeeded());
    EXPECT_EQ(wavFiles(), 1u) << "the second quit saved the take\n" << test::readText(log);
}

// The key-mapping record on the root window is any client's to rewrite: one
// that is not ours, found at start or written while Quillbox runs, is said
// once and ignored; the remap still goes on, and the quit, or the guard after
// a kill, puts back exactly the map that was there.
TEST_F(DesktopLaunch, AKeyMapRecordThatIsNotOursChangesNothing) {
    constexpr int xA = 38;
    const std::vector<KeySym> before = desktop.xvfb.keySymbols();
    const std::pair<const char*, std::string> records[] = {
        {"garbage", "{\"mapping\": [{"},
        // Another client's record: "a" gives "b" for everyone.
        {"foreign", R"({"mapping": [{"HIDKeyboardModifierMappingSrc": 30064771076, "HIDKeyboardModifierMappingDst": 30064771077}], "fnStandIn": 191, "keys": [{"keyCode": 38, "gives": 98, "original": [97]}]})"},
    };
    for (const auto& [name, record] : records) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(std::string(name) + (killed ? ", killed" : ", quit"));
            desktop.xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", "UTF8_STRING", record);
            const auto log = desktop.bus->folder() / (std::string("record-") + name + (killed ? "-kill" : "-quit") + ".log");
            auto quillbox = startQuillbox(log);
            ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
            const std::string started = test::readText(log);
            EXPECT_NE(started.find("hotkey source remapped key 80"), std::string::npos) << started;
            EXPECT_EQ(desktop.xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
            EXPECT_EQ(desktop.xvfb.givenBy(xA), static_cast<KeySym>(XK_a));

            // Written again while it runs.
            desktop.xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", "UTF8_STRING", record);
            if (killed) {
                ASSERT_EQ(::kill(quillbox->pid(), SIGKILL), 0);
                quillbox->wait(10s);
                EXPECT_TRUE(test::eventually([&] { return desktop.xvfb.keySymbols() == before; }, 10s))
                    << "the guard puts back the map it was handed";
            } else {
                ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
                const auto exit = quillbox->wait(30s);
                ASSERT_TRUE(exit) << test::readText(log);
                EXPECT_TRUE(exit->succeeded()) << test::readText(log);
                EXPECT_EQ(desktop.xvfb.keySymbols(), before) << test::readText(log);
            }
            const std::string all = test::readText(log);
            // Its guard has ended too before the next round writes the record.
            const auto guard = all.find("fn guard started, pid ");
            ASSERT_NE(guard, std::string::npos) << all;
            EXPECT_TRUE(test::ChildProcess::endsWithin(std::stoi(all.substr(guard + 22)), 15s));
            std::size_t said = 0;
            for (std::size_t at = all.find("key-mapping record on the X server ignored: "); at != std::string::npos;
                 at = all.find("key-mapping record on the X server ignored: ", at + 1))
                ++said;
            EXPECT_EQ(said, 1u) << all;
            EXPECT_EQ(all.find("fn remap restore failed"), std::string::npos) << all;
        }
    }
}

// Killed while a take records, with the output quieted: a guard unmutes it
// at once from the record the next start would read, which then finds
// nothing left to undo. So it is with the Fn remap, whose guard also puts
// the key map back, and with a custom dictation key, which remaps nothing.
TEST_F(DesktopLaunch, AfterAKillDuringATakeTheGuardUnmutesTheOutput) {
    PulseAudioHardware hardware;
    const auto out1 = hardware.outputNamed("out1");
    ASSERT_TRUE(out1);
    const std::vector<KeySym> before = desktop.xvfb.keySymbols();
    const auto config = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox";
    struct Case {
        const char* name;
        // The stored dictation shortcut ({"keyCode":79,"modifiers":0,"keyName":"F18"}); empty: Fn.
        const char* shortcut;
        unsigned int key;
        const char* source;
    };
    for (const Case& c : {Case{"the Fn remap", "", standInFn, "hotkey source remapped key 80"},
                          Case{"a custom shortcut", "eyJrZXlDb2RlIjo3OSwibW9kaWZpZXJzIjowLCJrZXlOYW1lIjoiRjE4In0=", 196,
                               "hotkey source shortcut key 79"}}) {
        SCOPED_TRACE(c.name);
        if (*c.shortcut) {
            std::filesystem::create_directories(config);
            std::ofstream(config / "preferences.json")
                << R"({"SetupPresented": true, "dictationShortcut": {"$data": ")" << c.shortcut << "\"}}";
        }
        const auto log = desktop.bus->folder() / (std::string(c.name) + ".log");
        auto quillbox = startQuillbox(log);
        ASSERT_NE(test::readText(log).find(c.source), std::string::npos) << test::readText(log);
        ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
        ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
        pressKey(c.key, true);
        ASSERT_TRUE(waitForText(log, "event pressed at", 10s)) << test::readText(log);
        ASSERT_TRUE(test::eventually([&] { return hardware.isOutputMuted(*out1); }, 10s)) << "quieted while recording";
        ASSERT_TRUE(std::filesystem::exists(dataFolder() / "quiet-output.json"));

        ASSERT_EQ(::kill(quillbox->pid(), SIGKILL), 0);
        quillbox->wait(10s);
        pressKey(c.key, false);
        EXPECT_TRUE(test::eventually([&] { return !hardware.isOutputMuted(*out1); }, 10s)) << "the guard unmutes it";
        EXPECT_TRUE(
            test::eventually([&] { return !std::filesystem::exists(dataFolder() / "quiet-output.json"); }, 10s));
        EXPECT_TRUE(test::eventually([&] { return desktop.xvfb.keySymbols() == before; }, 10s));
    }

    const auto again = desktop.bus->folder() / "muted-again.log";
    auto next = startQuillbox(again);
    EXPECT_EQ(test::readText(again).find("unmuted the output left muted by an earlier run"), std::string::npos);
    EXPECT_FALSE(hardware.isOutputMuted(*out1));
    ASSERT_EQ(::kill(next->pid(), SIGTERM), 0);
    EXPECT_TRUE(next->wait(30s));
}

TEST(DesktopLaunchWithoutDisplay, SaysWhyAndEndsWithStatusTwo) {
    test::TempDir dir;
    for (const std::string display : {"", ":987"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        ::setenv("DISPLAY", display.c_str(), 1);
        const test::ProgramRun run = test::runQuillbox(QB_QUILLBOX, dir.path(), {});
        EXPECT_EQ(run.exitStatus, 2);
        const std::string reason = display.empty() ? "DISPLAY is not set" : "cannot open display :987";
        EXPECT_EQ(run.linesWith("the desktop application needs an X display (" + reason + ")").size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Quillbox" / "quillbox.sqlite")) << "nothing was opened";
    }
}

}  // namespace
}  // namespace quillbox
