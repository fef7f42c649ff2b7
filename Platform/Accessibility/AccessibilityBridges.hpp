#pragma once

// Whether a process carries its toolkit's bridge to the accessibility bus
// (GTK 3's libatk-bridge, GTK 4's own): such a process speaks the bus whether
// or not it is on the one running now. A toolkit joins the bus it finds at
// its start and no later one, so a process with the bridge that is not on
// the current bus has windows that cannot be read.

#include <cstdint>

namespace quillbox {

class AccessibilityBridges {
public:
    virtual ~AccessibilityBridges() = default;

    // The process has loaded a bridge; false for one that cannot be looked
    // at (gone, another user's) and for our own. Callable from any thread;
    // never throws.
    virtual bool loadsBridge(std::int32_t pid) = 0;
};

}  // namespace quillbox
