#pragma once

#include <map>
#include <set>

#include "Platform/Screens/Screens.hpp"

namespace quillbox {

// Displays, a pointer and a button a test sets by hand.
class FakeScreens final : public Screens {
public:
    std::vector<DisplayInfo> list;
    ScreenLocation location;
    bool buttonDown = false;
    double origin = 0;

    std::vector<DisplayInfo> displays() const override { return list; }
    ScreenLocation pointer() const override { return location; }
    bool primaryButtonDown() const override { return buttonDown; }
    double flipOrigin() const override { return origin; }

    // A display whose visible frame leaves `bottomInset` points at its bottom.
    static DisplayInfo display(double x, double width, double height, double bottomInset = 0, double ratio = 1) {
        return {{x, 0, width, height}, {x, bottomInset, width, height - bottomInset}, ratio};
    }
};

// Records input regions per window.
class FakeOverlayWindowing final : public OverlayWindowing {
public:
    std::map<std::uint64_t, std::vector<PixelRect>> regions;
    bool compositor = true;

    bool setInputRegion(std::uint64_t window, const std::vector<PixelRect>& region) override {
        regions[window] = region;
        return true;
    }
    bool hasCompositor() const override { return compositor; }
    std::set<std::uint64_t> outOfTaskList;
    bool keepOutOfTaskList(std::uint64_t window) override {
        outOfTaskList.insert(window);
        return true;
    }
    bool neverTakesFocus(std::uint64_t) override { return true; }
    // The last shape of each window; none once cleared.
    std::map<std::uint64_t, std::vector<PixelRect>> shapes;
    bool setShape(std::uint64_t window, const std::vector<PixelRect>& shape) override {
        shapes[window] = shape;
        return true;
    }
    bool clearShape(std::uint64_t window) override {
        shapes.erase(window);
        return true;
    }
    void sendToolkitRequests() override {}
    std::vector<PixelRect> dockFrames;
    std::vector<PixelRect> docks() const override { return dockFrames; }
};

}  // namespace quillbox
