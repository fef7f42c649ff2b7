/*
 * Fills in the cleanup interface with constant answers and empty actions, so tests can pass a
 * manager whose dynamic type is not the selection's.
 */
#pragma once

#include <optional>
#include <string>

#include "QuillboxApp/Dictation/SmartCleaning.hpp"

namespace quillbox::test {

// A cleanup manager that is not the application's cleanup selection.
class OtherCleanupManager final : public CleanupModelManaging {
public:
    void prewarm(CleanupLevel, std::string) override {}
    void releasePrewarm(std::string) override {}
    Task<std::optional<ReadyCleanup>> cleanup(SmartCleanupRequest, Clock::Duration) override { co_return std::nullopt; }
    CleanerState state() const override { return CleanerState::absent(); }
    std::string modelName() const override { return "Other"; }
    int downloadSizeMB() const override { return 0; }
    CleanupModelManaging& activeHost() override { return *this; }
    void reconcile() override {}
    void download() override {}
    void cancelDownload() override {}
    // The callback is dropped, not stored: the state is constant, so there is no change to report,
    // and the returned observation holds nothing to undo.
    Observation observeState(Executor&, std::function<void(const CleanerState&)>) override { return {}; }
};

}  // namespace quillbox::test
