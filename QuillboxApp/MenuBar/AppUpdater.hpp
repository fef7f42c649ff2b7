#pragma once

// The update coordinator: updates never cut into work in progress. Checking,
// installing and relaunching wait while a dictation is recorded or processed,
// while crash recovery runs, while an audio file is transcribed and while a
// Transform Selection run edits selected text. A driver of an update
// framework adapts it through UpdateDriving and reports back through
// UpdateDriverDelegate.
//
// This build has no driver: an update downloads and runs code, no signed feed
// exists for Linux builds, and the package manager or a rebuild updates
// Quillbox. The coordinator without a driver only says that updates come with
// installed releases. A later driver must check, before anything is unpacked
// or run: HTTPS with certificate checks, the archive's Ed25519 signature
// (libsodium) against the build's public key, the exact feed address of the
// build, and no downgrade. Main thread only.

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Settings/AppUpdating.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Error.hpp"
#include "Support/Observable/Observable.hpp"

namespace quillbox {

// What the application is doing, as the coordinator sees it. Only idle lets
// update work proceed.
enum class UpdateActivity { starting, idle, recording, processing, recovering, fileTranscription, selectionCleanup };

// The coordinator's refusal while work is in progress (domain
// "QuillboxUpdates", code 1).
class UpdateBusyError : public QuillboxError {
public:
    static constexpr const char* domain = "QuillboxUpdates";
    static constexpr int code = 1;
    UpdateBusyError()
        : QuillboxError(
              "Finish dictation, recovery, file transcription or selected-text editing before checking for updates.") {}
};

class UpdateDriverDelegate {
public:
    virtual ~UpdateDriverDelegate() = default;
    // Throws UpdateBusyError unless update work may proceed now.
    virtual void permitUpdateCheck() = 0;
    // Takes the closure that installs and relaunches; true when postponed.
    virtual bool postponeInstall(std::function<void()> install) = 0;
    // A found update will not be shown by the framework's own window.
    virtual void updateFound() = 0;
    virtual void willRelaunch() = 0;
    // An update cycle ended, with an error or none.
    virtual void updateCycleFinished(std::exception_ptr error) = 0;
};

class UpdateDriving {
public:
    virtual ~UpdateDriving() = default;
    // Held weakly by the driver.
    std::weak_ptr<UpdateDriverDelegate> delegate;
    // Called on the main thread when either flag below changes.
    std::function<void()> onChange;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // Throws the framework's error when it cannot start.
    virtual void start() = 0;
    virtual void checkForUpdates() = 0;
};

// What the installed-release test reads of this build.
struct ReleaseFacts {
    // The program as started, and the folder it must be installed under.
    std::filesystem::path executable;
    std::filesystem::path installPrefix;
    // The release's entries: "feedURL" and "publicKey" (Base64 of an Ed25519 key).
    std::map<std::string, std::string> info;
    // The address of the configured update feed.
    std::string builtInFeed;

    // The facts of the running build (CMake's QB_UPDATE_FEED_URL and
    // QB_UPDATE_PUBLIC_KEY, empty by default, and the install prefix).
    static ReleaseFacts ofThisBuild(std::filesystem::path executable);
};

class AppUpdater final : public UpdateDriverDelegate,
                         public AppUpdating,
                         public std::enable_shared_from_this<AppUpdater> {
public:
    using Activity = std::function<UpdateActivity()>;

    // Whether a driver is made: no switch on the command line, the program
    // under the install prefix, a feed entry equal to the built-in feed and a
    // public key that is standard Base64 of exactly 32 bytes.
    static bool isInstalledRelease(const std::vector<std::string>& arguments, const ReleaseFacts& facts);

    static std::shared_ptr<AppUpdater> create(std::shared_ptr<UpdateDriving> driver, Activity activity, Executor& main);

    // Once, after launching: the driver starts at the next idle moment.
    void start();
    void evaluate(UpdateActivity activity);
    bool canCheckForUpdates() const override;
    void checkForUpdates() override;
    std::string statusText() const override;
    void refreshDriverState();
    // Through the driver, then re-read; nothing without a driver.
    void setAutomaticallyChecksForUpdates(bool on) override;

    UpdateActivity activity() const { return activity_(); }
    bool hasDriver() const override { return driver_ != nullptr; }
    bool started() const { return started_; }
    bool hasUpdate() const override { return hasUpdate_.get(); }
    bool blocksNewWork() const { return blocksNewWork_.get(); }
    bool hasPendingInstall() const { return static_cast<bool>(pendingInstall_); }
    bool automaticallyChecksForUpdates() const override { return automaticallyChecks_.get(); }
    std::optional<std::string> errorMessage() const { return errorMessage_.get(); }
    UpdateActivity currentActivity() const { return currentActivity_; }
    const Observable<bool>& hasUpdateProperty() const { return hasUpdate_; }
    const Observable<bool>& blocksNewWorkProperty() const { return blocksNewWork_; }

    void permitUpdateCheck() override;
    bool postponeInstall(std::function<void()> install) override;
    void updateFound() override;
    void willRelaunch() override;
    void updateCycleFinished(std::exception_ptr error) override;

private:
    AppUpdater(std::shared_ptr<UpdateDriving> driver, Activity activity, Executor& main);
    void startDriver();
    void track();
    bool mayProceed(UpdateActivity activity) const;

    std::shared_ptr<UpdateDriving> driver_;
    Activity activity_;
    Executor& main_;
    bool requestedStart_ = false;
    bool observing_ = false;
    bool started_ = false;
    std::function<void()> pendingInstall_;
    bool driverCanCheck_ = false;
    UpdateActivity currentActivity_ = UpdateActivity::starting;
    Observable<bool> blocksNewWork_{false};
    Observable<bool> hasUpdate_{false};
    Observable<bool> automaticallyChecks_{false};
    Observable<std::optional<std::string>> errorMessage_{std::nullopt};
    Observation tracking_;
};

}  // namespace quillbox
