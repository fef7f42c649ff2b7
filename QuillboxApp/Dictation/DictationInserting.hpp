#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Support/Async/Task.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxApp/TextDelivery/DeliveryResult.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

// Text delivery as the dictation controller reaches it, with the focus,
// caret and clipboard reads the controller makes around a take. Served by the
// text inserter; every call is made on the main thread.
class DictationInserting {
public:
    virtual ~DictationInserting() = default;

    // The frontmost application alone: no accessibility call is made.
    virtual FocusSnapshot frontmostApplication() = 0;
    // A full snapshot of the focus through accessibility.
    virtual FocusSnapshot snapshotFocus() = 0;
    // Pastes the text into the start focus and says how it went.
    virtual Task<DeliveryResult> deliver(std::string text, std::optional<FocusSnapshot> startFocus) = 0;
    // The text around the caret of the focused field; none for a secure field
    // or while secure keyboard entry is on.
    virtual std::optional<InsertionContext> insertionContext() = 0;
    // Drops the pending paste verification, if any.
    virtual void cancelVerification() = 0;
    // The user's clipboard text, also while a paste of ours is on the clipboard.
    virtual std::optional<std::string> clipboardText() = 0;
    // Whether secure keyboard entry is on.
    virtual bool isSecureInputEnabled() = 0;
    // A closure that reads the site the focus's browser window shows (it may
    // run on any thread and waits a bounded time), or none when the focus is
    // not a known browser's own element.
    virtual std::function<std::optional<std::string>()> websiteReader(const FocusSnapshot& focus) = 0;
    // The handler of paste-verification verdicts, called on the main thread.
    virtual void setOnVerified(std::function<void(const PasteVerification&)> handler) = 0;
};

}  // namespace quillbox
