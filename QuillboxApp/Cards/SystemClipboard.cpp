/*
 * Puts card text on the shared pasteboard and hands it over at quit; pasteboard errors end here in
 * the log.
 */
#include "QuillboxApp/Cards/SystemClipboard.hpp"

#include <utility>
#include <vector>

#include "Support/Log/Log.hpp"

namespace quillbox {

SystemClipboard::SystemClipboard(std::shared_ptr<PasteboardAccess> pasteboard) : pasteboard_(std::move(pasteboard)) {}

void SystemClipboard::write(const std::string& text, bool secret) {
    std::vector<PasteboardRepresentation> extras;
    // The hint travels as an extra representation beside the text, so pasting still yields the
    // plain text.
    if (secret) extras.push_back({kPasswordManagerHintType, "secret"});
    try {
        pasteboard_->writeString(text, extras);
    } catch (const PasteboardError& error) {
        // The caller is not told of the failure.
        Log::category("cards")->error("the text could not be put on the clipboard: {}", error.what());
    }
}

bool SystemClipboard::handOver() {
    try {
        return pasteboard_->handOver();
    } catch (const PasteboardError& error) {
        Log::category("cards")->error("the clipboard could not be handed over: {}", error.what());
        // A pasteboard error and a refused handover look the same to the caller.
        return false;
    }
}

}  // namespace quillbox
