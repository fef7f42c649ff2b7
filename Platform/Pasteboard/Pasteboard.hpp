#pragma once

// The clipboard as the text delivery uses it: the user's items saved whole and
// put back, texts written to stay, and a text offered lazily whose reads by
// other clients are reported (the paste's receipt).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Support/Error.hpp"

namespace quillbox {

// The clipboard cannot be reached at all (no display).
class PasteboardError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// The clipboard holds more than can be saved whole (past the byte cap, or a
// transfer that broke off half-way): nothing of it was taken.
class PasteboardSaveError : public PasteboardError {
public:
    using PasteboardError::PasteboardError;
};

// One type of an item with its bytes.
struct PasteboardRepresentation {
    std::string type;
    std::string data;

    bool operator==(const PasteboardRepresentation&) const = default;
};

// Every item on the clipboard, each a list of its representations in the
// order of the item's types.
struct PasteboardSnapshot {
    std::vector<std::vector<PasteboardRepresentation>> items;

    bool operator==(const PasteboardSnapshot&) const = default;
};

// The type under which plain UTF-8 text is kept.
inline constexpr const char* pasteboardPlainTextType = "UTF8_STRING";

class PasteboardAccess {
public:
    virtual ~PasteboardAccess() = default;

    // Raised by every change of the clipboard's owner, ours included; a write
    // of ours is counted before it returns.
    virtual std::int64_t changeCount() = 0;
    // Everything on the clipboard now (no items when it is empty). Throws
    // PasteboardSaveError when it cannot be saved whole; a type its owner
    // refuses or never answers is no part of it.
    virtual PasteboardSnapshot snapshot() = 0;
    // Puts a snapshot back; an empty one leaves the clipboard empty.
    virtual void restore(const PasteboardSnapshot& snapshot) = 0;
    // Puts the text on the clipboard with the extra representations beside it.
    virtual void writeString(const std::string& text, const std::vector<PasteboardRepresentation>& extras) = 0;
    // Offers the text lazily with the extras; `onRead` runs (on any thread)
    // each time another client reads the text.
    virtual void writePromised(const std::string& text, const std::vector<PasteboardRepresentation>& extras,
                               std::function<void()> onRead) = 0;
    // The clipboard's text; our own reads never count as a receipt.
    virtual std::optional<std::string> readString() = 0;
    // At quit: hands what we hold on the clipboard to whoever keeps it after
    // we are gone (on X11, the clipboard manager). False when nobody took it.
    virtual bool handOver() = 0;
};

}  // namespace quillbox
