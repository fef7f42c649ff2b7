#pragma once

// The recovery self-test: crash recovery, overlapping dictations, the
// recording limit and a lost microphone replayed on the real dictation
// controller, crash recovery, delivery cards, pill and text inserter, over a
// throw-away history store and audio folder. A synthetic microphone hands
// out spoken clips (made with the speech tool), the click sounds are silent,
// and the dictations land in a test window of a process of its own. Every
// step is one line "recovery-selftest ..."; the run ends with "PASS" or
// "FAIL: " and the failed checks. Main thread only, except where noted.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "Platform/Pasteboard/Pasteboard.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/Dictation/DeliveryCardPresenter.hpp"
#include "QuillboxApp/Dictation/DictationCapturing.hpp"
#include "QuillboxApp/Dictation/DictationInserting.hpp"
#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "QuillboxApp/Dictation/SoundPlayer.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "QuillboxApp/SelfTests/PasteSelfTestReport.hpp"
#include "QuillboxApp/SelfTests/SelfTestWindowTarget.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"

namespace quillbox::RecoverySelfTest {

// The prefix of every line.
inline constexpr const char* prefix = "recovery-selftest";

// The clips the run speaks, in the order it makes them: the name (also the
// file's) and the words.
struct ClipText {
    const char* name;
    const char* text;
};
inline constexpr ClipText clipTexts[] = {
    {"recover", "Sounds good, I'll send it over now."},
    {"partial", "Please move the standup to three o'clock tomorrow."},
    {"first", "Remember to water the plants."},
    {"second", "The meeting starts at noon."},
    {"third", "Thanks for the quick reply."},
};

// ---- The bounded waits ----

// Asks the engine's state every 0.2 s until it is ready (true) or failed
// (false at once); false once 600 s have passed on the scheduler's clock.
Task<bool> waitForEngine(Scheduler& scheduler, std::function<EngineState()> state);
// The condition every 50 ms until it holds or the timeout (seconds) has
// passed, then once more: a timeout of 0 or less is one look, no sleep.
Task<bool> waitUntil(Scheduler& scheduler, double timeout, std::function<bool()> condition);

// ---- The clips and the recordings folder ----

// Every clip holds more than one second (16,000 samples) of 16 kHz audio;
// true for none.
bool clipsUsable(const std::vector<std::vector<float>>& clips);
// The dictation id of the newest finished take in the folder: the newest
// "*.wav" file (the extension exactly so) that is not a "*.partial.wav";
// none without one or when the folder cannot be listed.
std::optional<std::string> newestRecording(const std::filesystem::path& folder);
// The files whose name ends in ".partial.wav", in their order.
std::vector<std::filesystem::path> partialFiles(const std::vector<std::filesystem::path>& files);
// The folder's entries; none when it cannot be listed.
std::vector<std::filesystem::path> folderListing(const std::filesystem::path& folder);

// ---- The synthetic microphone and the silent sounds ----

// The capture port over scripted clips: each start takes the next clip (an
// empty one once the script is empty); while the take runs its samples
// arrive at 16,000 a second by the clock, and a stop hands over the whole
// clip however early it comes.
class SyntheticCapture final : public DictationCapturing {
public:
    // `pool` runs the loss of the microphone (interrupt()).
    SyntheticCapture(const Clock& clock, Executor& pool);

    bool isPrepared() const override { return true; }
    Task<void> start(std::uint64_t keyDownAtNanos) override;
    Task<CapturedAudio> stop() override;
    Task<CapturedAudio> stopKeepingAudio() override;
    Task<std::vector<float>> samples(std::int64_t from) override;
    Task<RecentSamples> recentSamples(std::int64_t count) override;
    void cancel() override {}

    // The microphone goes away: the loss handler current now runs on the
    // pool; returns before it has run. Nothing without a handler.
    void interrupt();

    // The clip of the running (or last) take as a capture hands it over.
    CapturedAudio audio() const;
    // The samples that have arrived from `from` on.
    std::vector<float> arrived(std::int64_t from) const;

    std::deque<std::vector<float>> script;
    std::int64_t starts = 0;
    std::int64_t stops = 0;
    std::vector<float> current;
    Clock::SteadyTime startedAt;

private:
    const Clock& clock_;
    Executor& pool_;
};

// The sound port that plays nothing.
using SilentSounds = SilentSoundPlayer;

// ---- The speech tool and the screenshots ----

// The speech synthesiser: a program run with an argument vector (never a
// shell), with a fixed voice, writing a WAV file.
struct SpeechTool {
    // Resolved once; none when it is not installed.
    std::optional<std::filesystem::path> program;
    std::string voice = "slt";

    // The arguments that speak `text` into `file`.
    std::vector<std::string> arguments(const std::string& text, const std::filesystem::path& file) const;
    // flite in the PATH of the environment, else in /usr/bin.
    static SpeechTool system();
};

// Speaks the text into "<name>.wav" in the folder and answers its samples,
// 16 kHz mono; an empty clip when the tool cannot start (logged "say failed
// to start: <why>") or its file cannot be read.
Task<std::vector<float>> speak(const SpeechTool& tool, std::shared_ptr<const AudioFileDecoding> decoder,
                               PasteSelfTestReport& report, std::string text, std::filesystem::path folder,
                               std::string name);

// Writes the window's image as a PNG file; false (with the reason) when the
// grab gave no image or the file could not be written.
using WindowGrab = std::function<bool(std::uint64_t window, const std::filesystem::path& file, std::string& why)>;
// Replaces the file of that name in the folder (made when missing) with the window's image,
// checks "screenshot <name> was saved" and logs the path; a folder that
// cannot be made and a failed grab ("screencapture failed to start: <why>")
// are logged first.
void saveShot(PasteSelfTestReport& report, const WindowGrab& grab, const std::filesystem::path& folder,
              std::uint64_t window, const std::string& name);

// ---- The run ----

struct Environment {
    Executor& main;
    Scheduler& scheduler;
    std::shared_ptr<EngineHost> engineHost;
    std::shared_ptr<const AudioFileDecoding> audioDecoder;
    std::shared_ptr<const LexicalTagger> tagger;
    std::shared_ptr<const Preferences> defaults;
    // The user's clipboard.
    PasteboardAccess& pasteboard;
    // The pill and the cards as the application builds them; the presenter's
    // buttons already reach it.
    std::shared_ptr<DictationPill> pill;
    std::shared_ptr<DeliveryCardPresenter> presenter;
    // The card panel's X11 window.
    std::function<std::uint64_t()> cardWindow;
    WindowGrab grab;
    FocusReading& focus;
    // Starts the test window's process; throws when it cannot.
    std::function<std::unique_ptr<SelfTestWindowTarget>()> startWindow;
    // The delivery port pasting into that process only, with its clipboard session.
    std::function<std::pair<std::shared_ptr<DictationInserting>, std::shared_ptr<PasteboardSession>>(std::int32_t pid)>
        makeInserter;
    SpeechTool speech;
    std::filesystem::path temporaryDirectory;
    std::filesystem::path shots;
    PasteSelfTestReport& report;
};

// The whole run; answers the exit status: 0 after "PASS", 1 after a FAIL
// verdict or an early exit ("FAIL temporary store", "FAIL the engine did
// not load").
Task<int> run(Environment environment);

}  // namespace quillbox::RecoverySelfTest
