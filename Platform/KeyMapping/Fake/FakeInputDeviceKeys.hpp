#pragma once

#include <vector>

#include "Platform/KeyMapping/InputDeviceKeys.hpp"

namespace quillbox {

// The finding a test sets; each look is counted with its code.
class FakeInputDeviceKeys final : public InputDeviceKeys {
public:
    Finding finding;
    std::vector<int> looks;

    Finding find(int inputCode) override {
        looks.push_back(inputCode);
        return finding;
    }
};

}  // namespace quillbox
