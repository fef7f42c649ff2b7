#pragma once

// Where each screen's desktop picture is, and when it changes.

#include <functional>
#include <optional>
#include <string>

#include "Support/Async/Observation.hpp"

namespace quillbox {

class WallpaperSource {
public:
    virtual ~WallpaperSource() = default;
    // The picture file shown on the screen (its place in the system's list), or none.
    virtual std::optional<std::string> wallpaperPath(int screen) const = 0;
    // Calls `changed` on `executor` after each change of the picture.
    virtual Observation observe(Executor& executor, std::function<void()> changed) = 0;
};

}  // namespace quillbox
