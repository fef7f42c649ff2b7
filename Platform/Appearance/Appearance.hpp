#pragma once

// The desktop's appearance settings that our windows, the pill and the cards
// follow: dark or light, increased contrast, reduced motion and transparency,
// full keyboard access; with a change signal.

#include <functional>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

struct AppearanceSettings {
    bool dark = false;
    bool increaseContrast = false;
    bool reduceMotion = false;
    bool reduceTransparency = false;
    bool fullKeyboardAccess = true;
    bool operator==(const AppearanceSettings&) const = default;
};

class Appearance {
public:
    virtual ~Appearance() = default;
    // The settings as they are now (read afresh; cheap enough to call at paint time).
    virtual AppearanceSettings current() const = 0;
    // Calls `callback` on `executor` with the new settings after each change.
    virtual Observation observe(Executor& executor, std::function<void(const AppearanceSettings&)> callback) = 0;
};

}  // namespace quillbox
