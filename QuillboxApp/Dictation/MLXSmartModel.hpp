/*
 * Adapts a shared cleaner to the SmartModel interface, with no state besides the pointer to it.
 * Questions are answered inline by asking the cleaner at the moment of the call; nothing is
 * cached, so the answers follow its current state. Longer work is returned as tasks.
 */
#pragma once

// The local MLX cleaner as the model a cleaner host keeps: every call goes to
// the cleaner itself, which stays the cleaner that the host's smart cleanup
// drives.

#include <memory>

#include "QuillboxCore/Cleanup/MLXCleaner.hpp"
#include "QuillboxApp/Dictation/SmartModel.hpp"

namespace quillbox {

class MLXSmartModel final : public SmartModel {
public:
    // The cleaner must not be null: the forwarding methods dereference it without a check.
    explicit MLXSmartModel(std::shared_ptr<MLXCleaner> cleaner) : cleaner_(std::move(cleaner)) {}

    // The reference is to the member and lasts only as long as this object; copy it to share
    // ownership.
    const std::shared_ptr<MLXCleaner>& cleaner() const { return cleaner_; }

    std::string id() const override { return cleaner_->id(); }
    std::string displayName() const override { return cleaner_->displayName(); }
    bool usesNativeControls() const override { return cleaner_->usesNativeControls(); }
    std::optional<std::filesystem::path> modelDirectory() const override { return cleaner_->modelDirectory(); }
    bool timingsAreRepresentative() const override { return cleaner_->timingsAreRepresentative(); }
    bool usesSharedPrompt() const override { return cleaner_->usesSharedPrompt(); }
    std::optional<std::string> license() const override { return cleaner_->license(); }
    Task<PrepareTimings> prepareMeasured() override;
    Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) override;

    std::optional<std::string> unavailableReason() const override { return cleaner_->unavailableReason(); }
    bool isDownloaded() const override { return cleaner_->isDownloaded(); }
    std::optional<std::string> revision() const override { return cleaner_->revision(); }
    bool isLoaded() const override { return cleaner_->isLoaded(); }
    int downloadSizeMB() const override { return cleaner_->spec().downloadSizeMB; }
    Task<> download(Progress progress) override;
    Task<> load() override;
    Task<> unload() override;

private:
    // Other holders of this pointer work on the same cleaner, so a load or unload through this
    // object affects them too.
    std::shared_ptr<MLXCleaner> cleaner_;
};

}  // namespace quillbox
