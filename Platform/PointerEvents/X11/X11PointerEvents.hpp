#pragma once

// Pointer input on X11 through the XTest extension, and warps with
// XWarpPointer, on a connection of its own. Main thread only.

#include <string>

#include "Platform/PointerEvents/PointerEvents.hpp"

using Display = struct _XDisplay;

namespace quillbox {

class X11PointerEvents final : public PointerEvents {
public:
    // The display name; empty uses $DISPLAY. The connection opens on first use.
    explicit X11PointerEvents(std::string display = {});
    ~X11PointerEvents() override;
    X11PointerEvents(const X11PointerEvents&) = delete;
    X11PointerEvents& operator=(const X11PointerEvents&) = delete;

    bool postMove(int x, int y) override;
    bool warp(int x, int y) override;
    bool postLeftButton(bool down) override;

private:
    // The connection when the server is there and has XTest; null otherwise.
    Display* connection();

    std::string displayName_;
    Display* display_ = nullptr;
    bool opened_ = false;
};

}  // namespace quillbox
