/*
 * Decides when the update driver may start, check and install, so that updates do not cut into
 * running work. An observed activity value feeds evaluate(), which starts the driver or runs a
 * postponed install once the app is idle. The driver reports back through the delegate calls and
 * onChange, and the blocksNewWork_ flag is raised from the moment an install goes ahead until the
 * update cycle finishes. Separately, the build's facts are tested to tell an installed release
 * from other runs.
 */
#include "QuillboxApp/MenuBar/AppUpdater.hpp"

#include "Support/Preferences/PreferencesFileFormat.hpp"

#ifndef QB_UPDATE_FEED_URL
#define QB_UPDATE_FEED_URL ""
#endif
#ifndef QB_UPDATE_PUBLIC_KEY
#define QB_UPDATE_PUBLIC_KEY ""
#endif
#ifndef QB_INSTALL_PREFIX
#define QB_INSTALL_PREFIX "/usr/local"
#endif

namespace quillbox {

namespace {

// Compares whole path components after resolving links and "..", so "/usr/local2/app" is not under
// "/usr/local" although the text begins alike. A path that cannot be resolved counts as outside,
// and so does the folder itself.
bool isUnder(const std::filesystem::path& file, const std::filesystem::path& folder) {
    if (folder.empty() || file.empty()) return false;
    std::error_code error;
    const auto resolvedFile = std::filesystem::weakly_canonical(file, error);
    if (error) return false;
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    auto f = resolvedFile.begin();
    for (auto part = resolvedFolder.begin(); part != resolvedFolder.end(); ++part, ++f) {
        if (part->empty()) continue;  // a trailing separator
        if (f == resolvedFile.end() || *f != *part) return false;
    }
    return f != resolvedFile.end();
}

}  // namespace

ReleaseFacts ReleaseFacts::ofThisBuild(std::filesystem::path executable) {
    ReleaseFacts facts{.executable = std::move(executable),
                       .installPrefix = QB_INSTALL_PREFIX,
                       .info = {},
                       .builtInFeed = QB_UPDATE_FEED_URL};
    // An empty setting adds no entry, and isInstalledRelease() then turns the build down for
    // lacking it.
    if (*QB_UPDATE_FEED_URL) facts.info["feedURL"] = QB_UPDATE_FEED_URL;
    if (*QB_UPDATE_PUBLIC_KEY) facts.info["publicKey"] = QB_UPDATE_PUBLIC_KEY;
    return facts;
}

// Every test must pass. The feed has to equal the built-in one, and the key has to decode to
// exactly 32 bytes; a key that fails to decode gives false instead of an exception.
bool AppUpdater::isInstalledRelease(const std::vector<std::string>& arguments, const ReleaseFacts& facts) {
    if (arguments.size() != 1) return false;
    if (!isUnder(facts.executable, facts.installPrefix)) return false;
    if (facts.info.empty()) return false;
    const auto feed = facts.info.find("feedURL");
    if (feed == facts.info.end() || facts.builtInFeed.empty() || feed->second != facts.builtInFeed) return false;
    const auto key = facts.info.find("publicKey");
    if (key == facts.info.end()) return false;
    try {
        return decodeBase64(key->second).size() == 32;
    } catch (const std::exception&) {
        return false;
    }
}

std::shared_ptr<AppUpdater> AppUpdater::create(std::shared_ptr<UpdateDriving> driver, Activity activity,
                                               Executor& main) {
    std::shared_ptr<AppUpdater> updater(new AppUpdater(std::move(driver), std::move(activity), main));
    if (updater->driver_) {
        updater->driver_->delegate = updater;
        // The driver is held by the updater, so its callback keeps only a weak reference; a strong
        // one would form a cycle and neither would be freed.
        std::weak_ptr<AppUpdater> weak = updater;
        updater->driver_->onChange = [weak] {
            if (auto held = weak.lock()) held->refreshDriverState();
        };
    }
    updater->evaluate(updater->activity_());
    updater->refreshDriverState();
    return updater;
}

AppUpdater::AppUpdater(std::shared_ptr<UpdateDriving> driver, Activity activity, Executor& main)
    : driver_(std::move(driver)), activity_(std::move(activity)), main_(main) {}

void AppUpdater::start() {
    if (!driver_) return;
    // The request waits until evaluate() sees an idle app. After a failed start started_ is still
    // false, so calling start() again makes another attempt.
    requestedStart_ = !started_;
    if (!observing_) {
        observing_ = true;
        track();
    }
    evaluate(activity_());
}

// Each change notification calls this again, which reads the activity afresh and registers for the
// next change. The weak reference lets the updater go away while a notification is outstanding.
void AppUpdater::track() {
    UpdateActivity seen = UpdateActivity::starting;
    std::weak_ptr<AppUpdater> weak = weak_from_this();
    tracking_ = withObservationTracking([&] { seen = activity_(); },
                                        [weak] {
                                            if (auto held = weak.lock()) held->track();
                                        },
                                        main_);
    evaluate(seen);
}

void AppUpdater::evaluate(UpdateActivity activity) {
    currentActivity_ = activity;
    if (requestedStart_ && !started_ && activity == UpdateActivity::idle && !blocksNewWork_.get()) {
        // Cleared before the attempt, so a driver that fails to start is not retried at each idle
        // moment.
        requestedStart_ = false;
        startDriver();
    }
    if (activity == UpdateActivity::idle && pendingInstall_) {
        // The callback is taken out of the member before it runs, so a call back into the updater
        // finds nothing pending and cannot run it twice. New work is blocked first for the same
        // reason: the install must not overlap with it.
        auto install = std::move(pendingInstall_);
        pendingInstall_ = nullptr;
        blocksNewWork_.set(true);
        install();
    }
}

void AppUpdater::startDriver() {
    if (!driver_) return;
    try {
        driver_->start();
        started_ = true;
        errorMessage_.set(std::nullopt);
    } catch (...) {
        errorMessage_.set(errorDescription(std::current_exception()));
    }
    refreshDriverState();
}

void AppUpdater::refreshDriverState() {
    driverCanCheck_ = driver_ && driver_->canCheckForUpdates();
    automaticallyChecks_.set(driver_ && driver_->automaticallyChecksForUpdates());
}

bool AppUpdater::canCheckForUpdates() const {
    // A driver not yet started counts as able to check, because checkForUpdates() starts it first;
    // its own answer matters only afterwards.
    return driver_ && currentActivity_ == UpdateActivity::idle && !blocksNewWork_.get() && !pendingInstall_ &&
           (!started_ || driverCanCheck_);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on) {
    if (!driver_) return;
    driver_->setAutomaticallyChecksForUpdates(on);
    refreshDriverState();
}

void AppUpdater::checkForUpdates() {
    // Read anew, since the stored value dates from the last evaluation.
    currentActivity_ = activity_();
    if (!canCheckForUpdates()) return;
    if (!started_) startDriver();
    // Tested again because the start may have failed, or the driver may not be ready to check yet.
    // Old results are cleared before the call, so whatever the driver reports during it is kept.
    if (started_ && driverCanCheck_) {
        errorMessage_.set(std::nullopt);
        hasUpdate_.set(false);
        driver_->checkForUpdates();
        refreshDriverState();
    }
}

// The first matching state wins, so an install under way hides a found update, and a found update
// hides an earlier error.
std::string AppUpdater::statusText() const {
    if (!driver_) return "Updates are available in installed Quillbox releases.";
    if (blocksNewWork_.get()) return "Installing the update. Quillbox will reopen when it is ready.";
    if (pendingInstall_) return "Waiting for dictation, recovery and file transcription to finish before installing.";
    if (currentActivity_ != UpdateActivity::idle)
        return "Updates wait until dictation, recovery and file transcription are finished.";
    if (hasUpdate_.get()) return "An update is available. Review it when you are ready.";
    if (auto message = errorMessage_.get()) return *message;
    if (started_ && !driverCanCheck_) return "An update check is already in progress.";
    return "You choose when to download and install updates.";
}

bool AppUpdater::mayProceed(UpdateActivity activity) const {
    return activity == UpdateActivity::idle && !blocksNewWork_.get() && !pendingInstall_;
}

void AppUpdater::permitUpdateCheck() {
    if (!mayProceed(activity_())) throw UpdateBusyError();
}

// False lets the caller install at once, with new work already blocked. True means the callback is
// kept until evaluate() sees the app idle; a later postponement replaces an earlier one.
bool AppUpdater::postponeInstall(std::function<void()> install) {
    if (activity_() == UpdateActivity::idle) {
        blocksNewWork_.set(true);
        return false;
    }
    pendingInstall_ = std::move(install);
    return true;
}

void AppUpdater::updateFound() {
    hasUpdate_.set(true);
    evaluate(activity_());
}

void AppUpdater::willRelaunch() { blocksNewWork_.set(true); }

// Ends the cycle whatever its outcome: a postponed install is dropped without running and new work
// is allowed again. UpdateBusyError, which permitUpdateCheck() throws, leaves no message, so a
// check refused for busyness does not show as a failure.
void AppUpdater::updateCycleFinished(std::exception_ptr error) {
    pendingInstall_ = nullptr;
    blocksNewWork_.set(false);
    hasUpdate_.set(false);
    std::optional<std::string> message;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const UpdateBusyError&) {
        } catch (...) {
            message = errorDescription(std::current_exception());
        }
    }
    errorMessage_.set(std::move(message));
    refreshDriverState();
}

}  // namespace quillbox
