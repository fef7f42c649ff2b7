/*
 * Joins the text inserter, its clipboard session, the workspace and accessibility behind the one
 * port that dictation uses. Focus snapshots, delivery and paste verification go to the inserter,
 * while the frontmost application and the website are read without it.
 */
#include "QuillboxApp/Dictation/TextInserterPort.hpp"

#include <utility>

#include "QuillboxApp/Libraries/AppCleanupStyles.hpp"

namespace quillbox {

TextInserterPort::TextInserterPort(Parts parts) : parts_(std::move(parts)) {}

FocusSnapshot TextInserterPort::frontmostApplication() {
    return FocusSnapshot::frontmostApplication(parts_.workspace);
}

FocusSnapshot TextInserterPort::snapshotFocus() { return parts_.inserter->snapshotFocus(); }

Task<DeliveryResult> TextInserterPort::deliver(std::string text, std::optional<FocusSnapshot> startFocus) {
    return parts_.inserter->deliver(std::move(text), std::move(startFocus));
}

std::optional<InsertionContext> TextInserterPort::insertionContext() { return parts_.inserter->insertionContext(); }

void TextInserterPort::cancelVerification() { parts_.inserter->cancelVerification(); }

std::optional<std::string> TextInserterPort::clipboardText() { return parts_.clipboard->clipboardText(); }

// A missing check counts as off; calling the empty function would throw.
bool TextInserterPort::isSecureInputEnabled() { return parts_.secureInput && parts_.secureInput(); }

std::function<std::optional<std::string>()> TextInserterPort::websiteReader(const FocusSnapshot& focus) {
    // Secure input is asked once, when the reader is made, and passed on as a plain value.
    return AccessibilityFocusReader::websiteReader(focus, parts_.accessibility, parts_.workspace,
                                                   isSecureInputEnabled(), &AppCleanupStyles::normalizedDomain);
}

void TextInserterPort::setOnVerified(std::function<void(const PasteVerification&)> handler) {
    // Replaces the handler set before, so only the latest one is called.
    parts_.inserter->onVerified = std::move(handler);
}

}  // namespace quillbox
