#pragma once

// The clipboard on X11: our own owner of the CLIPBOARD selection (or of
// PRIMARY, as configured), on an X
// connection and a thread of its own. What we hold is answered on request
// (TARGETS, the text targets, the saved targets, MULTIPLE, INCR for large
// data); a text target asked for by another client is a read of the text,
// reported when that client's process (as the X-Resource extension names
// it) is the reader the text was offered to.
// The change count rises with every owner change the XFixes extension
// reports, our own included. At quit the clipboard we hold is handed to the
// clipboard manager (SAVE_TARGETS), else it goes with us.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "Platform/Pasteboard/Pasteboard.hpp"

namespace quillbox {

class X11Pasteboard final : public PasteboardAccess {
public:
    struct Configuration {
        // The display name; empty uses $DISPLAY.
        std::string display;
        // How long one request of another client's data may take (each INCR
        // piece counts as one).
        std::chrono::milliseconds requestTimeout{250};
        // The most bytes a snapshot keeps; a clipboard holding more is not
        // saved at all (snapshot() throws PasteboardSaveError).
        std::size_t byteCap = 64u << 20;
        // How long the clipboard manager may take to save our clipboard.
        std::chrono::milliseconds handOverTimeout{3000};
        // The selection served: "CLIPBOARD", or "PRIMARY" (the selection the
        // xterm family pastes; no clipboard manager keeps it).
        std::string selection = "CLIPBOARD";
    };

    // Throws PasteboardError when the display cannot be opened.
    explicit X11Pasteboard(Configuration configuration);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::int64_t changeCount() override;
    PasteboardSnapshot snapshot() override;
    void restore(const PasteboardSnapshot& snapshot) override;
    void writeString(const std::string& text, const std::vector<PasteboardRepresentation>& extras) override;
    void writePromised(const std::string& text, const std::vector<PasteboardRepresentation>& extras,
                       std::function<void()> onRead, std::optional<std::int32_t> readerPID) override;
    std::optional<std::string> readString() override;
    bool handOver() override;

    struct Owner;

private:
    std::unique_ptr<Owner> owner_;
};

}  // namespace quillbox
