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

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Support/Preferences/Preferences.hpp"
#include "QuillboxCore/Support/Time/Time.hpp"
#include "QuillboxApp/AppShell/AppTermination.hpp"
#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"

namespace quillbox {

class AppDelegate {
public:
    struct Environment {
        std::vector<std::string> arguments;  // program path first
        // Ends the main loop with the process's exit status.
        std::function<void(int exitStatus)> endMainLoop;
        Services services;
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
