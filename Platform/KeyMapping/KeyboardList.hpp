#pragma once

// The keyboards attached to the desktop, as far as the Globe-key check asks:
// each one's product name and whether it is the machine's built-in one.

#include <string>
#include <vector>

namespace quillbox {

struct AttachedKeyboard {
    std::string product;
    bool builtIn = false;

    bool operator==(const AttachedKeyboard&) const = default;
};

class KeyboardList {
public:
    virtual ~KeyboardList() = default;
    // Empty when none is attached or the desktop cannot be asked.
    virtual std::vector<AttachedKeyboard> keyboards() = 0;
};

}  // namespace quillbox
