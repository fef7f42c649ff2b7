#pragma once

// What the settings sheet reads and asks of the update coordinator (the
// application's AppUpdater), so that the sheet needs nothing of the menu
// bar. Reads of observable state are tracked by the implementation. Main
// thread only.

#include <string>

namespace quillbox {

class AppUpdating {
public:
    virtual ~AppUpdating() = default;

    // An update framework drives the coordinator (an installed release).
    virtual bool hasDriver() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    // With a driver: sets the framework's own automatic-check preference and
    // re-reads the driver's state. Without one: nothing.
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool hasUpdate() const = 0;
    // One line: why updates wait, or what they are doing.
    virtual std::string statusText() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
};

}  // namespace quillbox
