#pragma once

// Which keys the attached input devices can give, as far as the dictation
// key's check asks: whether any of them has a given key.

#include <string>

namespace quillbox {

class InputDeviceKeys {
public:
    enum class Presence { present, missing, unknown };
    struct Finding {
        Presence presence = Presence::unknown;
        // Why it is unknown (no device listing, none readable); empty otherwise.
        std::string reason;
        bool operator==(const Finding&) const = default;
    };

    virtual ~InputDeviceKeys() = default;
    // Whether a device lists the key of the kernel's input code (KEY_F13 is
    // 183); unknown, never missing, when the devices cannot be listed.
    virtual Finding find(int inputCode) = 0;
};

}  // namespace quillbox
