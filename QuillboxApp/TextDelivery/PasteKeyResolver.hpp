#pragma once

// Finds the key that types "v" in the keyboard layout in force, for the paste
// chord. Nothing is cached: a layout switch counts from the next paste.

#include <cstdint>
#include <optional>

#include "Platform/KeyboardEvents/KeyboardLayout.hpp"

namespace quillbox {

class KeyboardEvents;

class PasteKeyResolving {
public:
    virtual ~PasteKeyResolving() = default;
    // The X key code of the paste key; none when no group of the layout has one.
    virtual std::optional<std::uint16_t> pasteKeyCode() = 0;
};

class SystemPasteKeyResolver final : public PasteKeyResolving {
public:
    explicit SystemPasteKeyResolver(KeyboardEvents& keyboard) : keyboard_(keyboard) {}
    std::optional<std::uint16_t> pasteKeyCode() override;

    // The lowest key code from 8 to 255 whose first level gives "v" in the
    // current group; when that group has no "v" (a Cyrillic or Greek layout),
    // the same in the first group that has Latin letters.
    static std::optional<std::uint16_t> resolve(const KeyboardLayout& layout);

private:
    KeyboardEvents& keyboard_;
};

}  // namespace quillbox
