/*
 * Keeps grabs in a map and calls the handler directly from press() and pressID(), with no display
 * or thread involved.
 */
#include "Platform/GlobalHotKeys/Fake/FakeGlobalHotKeys.hpp"

namespace quillbox {

int FakeGlobalHotKeys::grab(std::uint32_t id, std::uint32_t keySymbol, std::uint32_t modifiers) {
    const Combination combination{keySymbol, modifiers};
    // A refusal leaves an earlier grab of the same id in place; a success replaces it.
    if (heldElsewhere.count(combination)) return refusal;
    grabs_[id] = combination;
    return 0;
}

bool FakeGlobalHotKeys::press(std::uint32_t keySymbol, std::uint32_t modifiers) {
    // The map is walked in order of id, so the lowest id answers when two hold the same
    // combination.
    for (const auto& [id, combination] : grabs_)
        if (combination == Combination{keySymbol, modifiers}) {
            if (!handler_) return false;
            handler_(id);
            return true;
        }
    return false;
}

void FakeGlobalHotKeys::pressID(std::uint32_t id) {
    if (handler_) handler_(id);
}

}  // namespace quillbox
