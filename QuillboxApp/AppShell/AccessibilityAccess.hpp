#pragma once

// Whether Quillbox has accessibility access, and a watch until it has. On
// Linux that is the accessibility layer's trust: the session bus and the
// AT-SPI bus answer and accessibility is enabled. Asking for it switches
// accessibility on where it is off (the desktop shows no prompt; there is
// nothing the user must approve), so each check may also grant it.
//
// start() checks at once (waiting up to `startWait` for the registry) and
// reports through onChange even when nothing changed; while access is
// missing it checks again every `pollEvery` and reports each change, until
// access comes. With `prompt`, the first such start of a user also asks the
// layer for access, waiting up to `promptWait`, and records
// "AccessibilityPrompted" so that it is asked that way once. Once granted,
// access that goes away (the layer tells that its bus ended, or a recheck
// finds it missing) is missing at once, reported through onChange, and
// checked for every `pollEvery` again until it is back. The checks block,
// so they run on `pool`; everything else, onChange included, on `main`.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Accessibility/Accessibility.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Preferences/Preferences.hpp"

namespace quillbox {

class AccessibilityAccess : public std::enable_shared_from_this<AccessibilityAccess> {
public:
    struct Parts {
        std::shared_ptr<Accessibility> accessibility;
        // Holds "AccessibilityPrompted"; none: never prompted.
        std::shared_ptr<Preferences> defaults;
        Executor& main;
        Scheduler& scheduler;
        Executor& pool;
        std::chrono::milliseconds startWait = std::chrono::seconds(2);
        std::chrono::milliseconds promptWait = std::chrono::seconds(2);
        Scheduler::Duration pollEvery = std::chrono::seconds(1);
    };

    static std::shared_ptr<AccessibilityAccess> create(Parts parts);

    // The last answer; false until the first check has come back.
    bool isGranted() const { return granted_; }
    // Why access is missing, as the last check said; empty when granted.
    const std::string& missingReason() const { return reason_; }

    std::function<void(bool granted)> onChange;

    // Checks now and, while access is missing, every `pollEvery`; a later
    // call replaces the watch of an earlier one.
    void start(bool prompt);
    // Checks once, outside the watch, and reports only a change.
    void recheck();
    // Ends the watch (at quit).
    void stop();

    // Why access is missing after the layer told of its bus going away.
    static constexpr std::string_view lostReason = "the accessibility bus went away";

    // Where the desktop's accessibility state is shown: the health sheet.
    static SettingsDestination settingsDestination();
    // "Accessibility: allowed" or "Accessibility: needed".
    static std::string_view statusText(bool granted);

private:
    explicit AccessibilityAccess(Parts parts) : parts_(std::move(parts)) {}
    static Task<void> watch(std::weak_ptr<AccessibilityAccess> weak, Parts parts, bool prompt);
    static Task<void> checkOnce(std::weak_ptr<AccessibilityAccess> weak, Parts parts);
    // Checks every `pollEvery` and reports each change, until access comes.
    static Task<void> pollUntilGranted(std::weak_ptr<AccessibilityAccess> weak, Parts parts);
    // Stores the answer; whether it changed.
    bool store(const AccessibilityTrust& trust);
    // The layer's bus went away.
    void lost();
    // Granted access is missing now: stored, watched again and reported.
    void missing(const AccessibilityTrust& trust);

    Parts parts_;
    bool granted_ = false;
    std::string reason_;
    TaskHandle watching_;
    Observation lossWatch_;
};

}  // namespace quillbox
