#pragma once

// Stand-ins for the sheet's outside parts: a cleanup-model manager whose
// state the test sets, and an update coordinator that reports what the test
// sets and records what it was asked.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxApp/Dictation/ReadyCleanup.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Settings/AppUpdating.hpp"
#include "Support/Observable/Observable.hpp"
#include "QuillboxCore/Cleanup/SmartCleanup.hpp"

namespace quillbox::test {

class SheetFakeCleaner final : public CleanupModelManaging {
public:
    explicit SheetFakeCleaner(std::string name, CleanerState state = CleanerState::absent(), int sizeMB = 850)
        : name_(std::move(name)), state_(std::move(state)), sizeMB_(sizeMB) {}

    // The manager of the current level's model; itself when none is set.
    std::shared_ptr<SheetFakeCleaner> active;
    int downloads = 0;
    int cancels = 0;

    void setState(CleanerState state) {
        state_ = std::move(state);
        for (auto& [id, listener] : listeners_) listener(state_);
    }

    CleanerState state() const override { return state_; }
    std::string modelName() const override { return name_; }
    int downloadSizeMB() const override { return sizeMB_; }
    CleanupModelManaging& activeHost() override { return active ? *active : *this; }
    void reconcile() override {}
    void download() override { ++downloads; }
    void cancelDownload() override { ++cancels; }
    Observation observeState(Executor&, std::function<void(const CleanerState&)> onChange) override {
        const int id = nextListener_++;
        listeners_[id] = std::move(onChange);
        return Observation([this, id] { listeners_.erase(id); });
    }
    void prewarm(CleanupLevel, std::string) override {}
    void releasePrewarm(std::string) override {}
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest, Clock::Duration) override { co_return std::nullopt; }

private:
    std::string name_;
    CleanerState state_;
    int sizeMB_;
    std::map<int, std::function<void(const CleanerState&)>> listeners_;
    int nextListener_ = 0;
};

// The update coordinator as the sheet sees it: the test sets what it
// reports; it counts the checks and keeps the switch's writes. The flags
// are observable, as the application's coordinator's are.
class SheetFakeUpdater final : public AppUpdating {
public:
    bool driver = true;
    Observable<bool> automatic{false};
    Observable<bool> update{false};
    bool canCheck = true;
    int checks = 0;
    std::vector<bool> automaticWrites;

    bool hasDriver() const override { return driver; }
    bool automaticallyChecksForUpdates() const override { return automatic.get(); }
    void setAutomaticallyChecksForUpdates(bool on) override {
        if (!driver) return;
        automaticWrites.push_back(on);
        automatic.set(on);
    }
    bool hasUpdate() const override { return update.get(); }
    std::string statusText() const override {
        if (!driver) return "Updates are available in installed Quillbox releases.";
        return update.get() ? "An update is available. Review it when you are ready."
                            : "You choose when to download and install updates.";
    }
    bool canCheckForUpdates() const override { return driver && canCheck; }
    void checkForUpdates() override { ++checks; }
};

}  // namespace quillbox::test
