#pragma once

// The root of ownership of the running application: the speech-engine host
// and the cleanup selection over the fast and the thorough cleaner host, the
// launch-switch dispatch and the quit sequence. This build runs the headless
// launch modes only; the desktop start (menu bar, hotkeys, microphone, pill,
// windows) is not part of it and says so.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/AudioFile/AudioFileDecoding.hpp"
#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Support/Async/Executor.hpp"
#include "QuillboxCore/Support/Async/Scheduler.hpp"
#include "QuillboxCore/Support/Preferences/Preferences.hpp"
#include "QuillboxCore/Support/Time/Time.hpp"
#include "QuillboxApp/AppShell/AppTermination.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"

namespace quillbox {

class AppDelegate {
public:
    struct Environment {
        std::vector<std::string> arguments;  // program path first
        std::shared_ptr<Preferences> defaults;  // the standard user defaults
        Executor& main;                         // the main queue
        Scheduler& scheduler;                   // the monotonic timers
        // Ends the main loop with the process's exit status.
        std::function<void(int exitStatus)> endMainLoop;
        // The engine factory; empty: the engine catalog over the Linux speech services.
        EngineHost::MakeEngine makeEngine;
        // The audio-file decoder of the file the self-test reads.
        std::shared_ptr<const AudioFileDecoding> audioDecoder;
        std::shared_ptr<const LexicalTagger> tagger;
    };

    // The exit status of a normal launch, which this build cannot run.
    static constexpr int desktopUnavailableStatus = 2;

    explicit AppDelegate(Environment environment);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Runs once on the main queue: lets a launch switch replace the normal
    // start, and returns without waiting for anything.
    void applicationDidFinishLaunching();

    enum class TerminateReply { now, cancel, later };
    // The quit gate. Answers later while a quit runs or when one starts.
    TerminateReply applicationShouldTerminate();
    // The final restores; then the main loop ends.
    void applicationWillTerminate();
    // Asks the application to quit with the status (the gate decides).
    void terminate(int exitStatus);

    // The level the cleanup selection serves: the saved one, replaced by a
    // valid "--cleanup-level" in a pipeline self-test run.
    static CleanupLevel cleanupLevel(const std::vector<std::string>& arguments, const Preferences& defaults);

    const std::shared_ptr<EngineHost> engineHost;
    const std::shared_ptr<CleanupSelection> cleanerHost;
    const Instant launchedAt;
    bool isTerminating = false;
    AppTermination termination;

private:
    Environment environment_;
    int exitStatus_ = 0;
};

}  // namespace quillbox
