#pragma once

// The keyboards an X server knows, listed through XInput2 on a connection
// opened for each listing: its physical (slave) keyboards, without the
// virtual one that synthetic key events come from. The keyboard the kernel
// names "AT Translated Set 2 keyboard" (a laptop's own, on the i8042
// controller) counts as built in.

#include <string>

#include "Platform/KeyMapping/KeyboardList.hpp"

namespace quillbox {

class X11KeyboardList final : public KeyboardList {
public:
    // Empty: $DISPLAY.
    explicit X11KeyboardList(std::string display = {}) : display_(std::move(display)) {}

    std::vector<AttachedKeyboard> keyboards() override;

private:
    std::string display_;
};

}  // namespace quillbox
