#pragma once

// The root of ownership of the running application: the speech-engine host
// and the cleanup selection over the fast and the thorough cleaner host, the
// launch-switch dispatch and the quit sequence. This build runs the headless
// launch modes only (the pipeline and the capture self-test); the desktop
// start (menu bar, hotkeys, pill, windows) is not part of it and says so.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Support/Preferences/Preferences.hpp"
#include "QuillboxCore/Support/Time/Time.hpp"
#include "QuillboxApp/AppShell/AppTermination.hpp"
#include "QuillboxApp/AppShell/Services.hpp"
#include "QuillboxApp/AudioCapture/AudioCapture.hpp"
#include "QuillboxApp/AudioCapture/MicrophonePreparation.hpp"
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

    // Prepares the input for the next take: false when access is not
    // granted (the preparation is invalidated), while a preparation runs or
    // the application is terminating, and when it fails (logged).
    Task<bool> prepareMicrophone();

    const std::shared_ptr<EngineHost> engineHost;
    const std::shared_ptr<CleanupSelection> cleanerHost;
    const Instant launchedAt;
    bool isTerminating = false;
    AppTermination termination;
    // The microphone; made at launch by the modes that record.
    std::unique_ptr<AudioCapture> micCapture;
    MicrophonePreparation microphonePreparation;

private:
    // The capture self-test's launch: the output a crash left muted is
    // unmuted, the microphone prepared, the take recorded; then the quit.
    void startCaptureSelfTest(double seconds);
    Task<void> runCaptureSelfTestLaunch(double seconds);

    Environment environment_;
    int exitStatus_ = 0;
};

}  // namespace quillbox
