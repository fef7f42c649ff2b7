#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Accessibility/Accessibility.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxApp/Dictation/DictationInserting.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "QuillboxApp/TextDelivery/TextInserter.hpp"

namespace quillbox {

// The delivery port over the application's text inserter, with the reads the
// controller makes around a take: the frontmost application through the
// workspace, the browser's website through accessibility (its host
// normalised as the per-site styles store it), the user's clipboard text
// through the inserter's clipboard session, and the secure-input check.
// Main thread only, like the inserter.
class TextInserterPort final : public DictationInserting {
public:
    struct Parts {
        std::shared_ptr<TextInserter> inserter;
        // The clipboard session the inserter pastes with.
        std::shared_ptr<PasteboardSession> clipboard;
        std::shared_ptr<Accessibility> accessibility;
        // Must outlive the port.
        Workspace& workspace;
        // Whether secure keyboard entry is on (the one the inserter asks).
        std::function<bool()> secureInput;
    };

    explicit TextInserterPort(Parts parts);

    FocusSnapshot frontmostApplication() override;
    FocusSnapshot snapshotFocus() override;
    Task<DeliveryResult> deliver(std::string text, std::optional<FocusSnapshot> startFocus) override;
    std::optional<InsertionContext> insertionContext() override;
    void cancelVerification() override;
    std::optional<std::string> clipboardText() override;
    bool isSecureInputEnabled() override;
    std::function<std::optional<std::string>()> websiteReader(const FocusSnapshot& focus) override;
    // Becomes the inserter's onVerified.
    void setOnVerified(std::function<void(const PasteVerification&)> handler) override;

private:
    Parts parts_;
};

}  // namespace quillbox
