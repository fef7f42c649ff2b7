#pragma once

// A cleanup-model manager whose state a test sets: it reports its name,
// size and state, counts downloads and cancels, and tells observers of each
// state it is given. It cleans nothing.

#include <optional>
#include <string>

#include "QuillboxApp/Dictation/ReadyCleanup.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxCore/Cleanup/SmartCleanup.hpp"

namespace quillbox::test {

class ScriptedCleanupModels final : public CleanupModelManaging {
public:
    std::string name = "S1-mini by Hushwell";
    int sizeMB = 850;
    int downloads = 0;
    int cancels = 0;

    void setState(CleanerState state) {
        state_ = std::move(state);
        changes_.notify(state_);
    }

    CleanerState state() const override { return state_; }
    std::string modelName() const override { return name; }
    int downloadSizeMB() const override { return sizeMB; }
    CleanupModelManaging& activeHost() override { return *this; }
    void reconcile() override {}
    void download() override { ++downloads; }
    void cancelDownload() override { ++cancels; }
    Observation observeState(Executor& executor, std::function<void(const CleanerState&)> onChange) override {
        return changes_.observe(executor, std::move(onChange));
    }

    void prewarm(CleanupLevel, std::string) override {}
    void releasePrewarm(std::string) override {}
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest, Clock::Duration) override {
        co_return std::nullopt;
    }

private:
    CleanerState state_ = CleanerState::absent();
    Observers<CleanerState> changes_;
};

}  // namespace quillbox::test
