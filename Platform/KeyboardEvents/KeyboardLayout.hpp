#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillbox {

// The keyboard layout in force: for each group (layout) of the keyboard the
// key symbol (an X keysym; 0 for none) that each X key code gives at its
// first level, and which group is current.
struct KeyboardLayout {
    using Group = std::array<std::uint32_t, 256>;
    std::vector<Group> groups;
    std::size_t currentGroup = 0;

    bool operator==(const KeyboardLayout&) const = default;
};

}  // namespace quillbox
