#pragma once

// The keys of the kernel's input devices, from sysfs: each device under
// /sys/class/input lists the key codes it can send in
// <entry>/device/capabilities/key, a bitmap written as hexadecimal words of
// the kernel's long, the highest first, separated by single spaces (readable
// by every user). The files are outside input: only regular files of at most
// 4 KiB whose text has that form are read, at most 1024 entries are looked
// at, and a file that is not so is passed over. No folder, an empty one or
// one with no readable list (a container without sysfs) gives unknown.

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/KeyMapping/InputDeviceKeys.hpp"

namespace quillbox {

class SysfsInputDeviceKeys final : public InputDeviceKeys {
public:
    explicit SysfsInputDeviceKeys(std::filesystem::path folder = "/sys/class/input") : folder_(std::move(folder)) {}

    Finding find(int inputCode) override;

    // Whether the text of a capabilities file has the bit of the code; none
    // when the text is no such bitmap.
    static std::optional<bool> listsKey(const std::string& text, int inputCode);

private:
    std::filesystem::path folder_;
};

}  // namespace quillbox
