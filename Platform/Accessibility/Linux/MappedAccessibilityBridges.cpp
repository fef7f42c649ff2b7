#include "Platform/Accessibility/Linux/MappedAccessibilityBridges.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

namespace quillbox {

namespace {

// The file names of the libraries that hold a toolkit's bridge, up to their version.
constexpr std::string_view bridgeLibraries[] = {"libatk-bridge-2.0.so", "libgtk-4.so"};

}  // namespace

MappedAccessibilityBridges::MappedAccessibilityBridges(std::filesystem::path proc) : proc_(std::move(proc)) {}

bool MappedAccessibilityBridges::mapsBridge(std::string_view line) {
    // The mapped file's path is the line's last field, the only one with a '/'.
    const auto path = line.find('/');
    if (path == std::string_view::npos) return false;
    const std::string_view file = line.substr(path);
    const std::string_view name = file.substr(file.rfind('/') + 1);
    for (const std::string_view library : bridgeLibraries) {
        if (name.starts_with(library)) return true;
    }
    return false;
}

bool MappedAccessibilityBridges::loadsBridge(std::int32_t pid) {
    if (pid <= 0 || pid == static_cast<std::int32_t>(::getpid())) return false;
    std::ifstream maps(proc_ / std::to_string(pid) / "maps");
    for (std::string line; std::getline(maps, line);) {
        if (mapsBridge(line)) return true;
    }
    return false;
}

}  // namespace quillbox
