#pragma once

#include "Platform/KeyMapping/KeyboardList.hpp"

namespace quillbox {

// The keyboards a test attaches; each listing is counted.
class FakeKeyboardList final : public KeyboardList {
public:
    std::vector<AttachedKeyboard> attached;
    int listings = 0;

    std::vector<AttachedKeyboard> keyboards() override {
        ++listings;
        return attached;
    }
};

}  // namespace quillbox
