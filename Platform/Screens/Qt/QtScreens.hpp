#pragma once

#include "Platform/Screens/Screens.hpp"

namespace quillbox {

// The displays of the running QGuiApplication (available geometry as the
// visible frame) and its cursor. Main thread.
class QtScreens final : public Screens {
public:
    std::vector<DisplayInfo> displays() const override;
    ScreenLocation pointer() const override;
    bool primaryButtonDown() const override;
    double flipOrigin() const override;
};

}  // namespace quillbox
