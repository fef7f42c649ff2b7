#pragma once

// The accessibility bridges a Linux process has loaded, read from the files
// its memory maps (/proc/<pid>/maps): libatk-bridge-2.0 (GTK 3 and the
// programs that use it, browsers among them) or libgtk-4, which holds GTK 4's.
// A process whose map cannot be read counts as without one.

#include <filesystem>
#include <string_view>

#include "Platform/Accessibility/AccessibilityBridges.hpp"

namespace quillbox {

class MappedAccessibilityBridges final : public AccessibilityBridges {
public:
    // `proc`: where the processes' folders are (tests give a folder of their own).
    explicit MappedAccessibilityBridges(std::filesystem::path proc = "/proc");

    bool loadsBridge(std::int32_t pid) override;

    // Whether one line of a maps file names a bridge's library.
    static bool mapsBridge(std::string_view line);

private:
    std::filesystem::path proc_;
};

}  // namespace quillbox
