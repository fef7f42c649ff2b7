#pragma once

// The card's copy action on the system clipboard: the text alone, as plain
// text, staying there; at quit it is handed to the clipboard manager.

#include <memory>
#include <string>

#include "Platform/Pasteboard/Pasteboard.hpp"
#include "QuillboxApp/Cards/CardSurface.hpp"

namespace quillbox {

// The type that asks password managers' and clipboard histories' keepers
// to forget the item.
inline constexpr const char* kPasswordManagerHintType = pasteboardPasswordManagerHintType;

class SystemClipboard final : public ClipboardWriting {
public:
    explicit SystemClipboard(std::shared_ptr<PasteboardAccess> pasteboard);

    // Replaces the clipboard's contents; a secret also carries the hint.
    void write(const std::string& text, bool secret) override;
    // At quit: false when no clipboard manager took the text.
    bool handOver();

private:
    std::shared_ptr<PasteboardAccess> pasteboard_;
};

}  // namespace quillbox
