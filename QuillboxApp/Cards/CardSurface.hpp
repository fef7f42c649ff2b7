#pragma once

// Where the presenter shows its card and where the copy action writes.

#include <optional>
#include <string>

#include "QuillboxApp/Cards/DeliveryCard.hpp"

namespace quillbox {

class CardSurface {
public:
    virtual ~CardSurface() = default;
    // A state: show it (the same card may come again with `copied` set).
    // Nil: hide the card.
    virtual void show(const std::optional<CardViewState>& state) = 0;
};

class ClipboardWriting {
public:
    virtual ~ClipboardWriting() = default;
    // `secret`: text meant for a password field, which clipboard histories
    // are asked not to keep.
    virtual void write(const std::string& text, bool secret) = 0;
};

}  // namespace quillbox
