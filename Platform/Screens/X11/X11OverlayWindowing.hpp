#pragma once

#include <string>

#include "Platform/Screens/Screens.hpp"

typedef struct _XDisplay Display;

namespace quillbox {

// The X Shape input region and shape of a window, its task-list state, its
// focus model, the compositing manager's selection and the dock windows the
// window manager lists, over a connection of its own to the display named
// (the environment's DISPLAY when empty); the toolkit's queued requests go on
// the toolkit's own connection. Without a display every call reports
// failure.
class X11OverlayWindowing final : public OverlayWindowing {
public:
    explicit X11OverlayWindowing(const std::string& displayName = {});
    ~X11OverlayWindowing() override;
    X11OverlayWindowing(const X11OverlayWindowing&) = delete;
    X11OverlayWindowing& operator=(const X11OverlayWindowing&) = delete;

    bool setInputRegion(std::uint64_t window, const std::vector<PixelRect>& region) override;
    bool hasCompositor() const override;
    bool keepOutOfTaskList(std::uint64_t window) override;
    bool neverTakesFocus(std::uint64_t window) override;
    bool setShape(std::uint64_t window, const std::vector<PixelRect>& shape) override;
    bool clearShape(std::uint64_t window) override;
    void sendToolkitRequests() override;
    std::vector<PixelRect> docks() const override;

private:
    // Sets the window's Shape region of the kind (input or bounding).
    bool setRegion(std::uint64_t window, int kind, const std::vector<PixelRect>& region);

    Display* display_ = nullptr;
    bool hasShape_ = false;
};

}  // namespace quillbox
