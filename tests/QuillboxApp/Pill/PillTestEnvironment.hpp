#pragma once

// A skin environment on a clock the test moves by hand, with the tests' fonts.

#include "QuillboxApp/Pill/ClassicPillView.hpp"

namespace quillbox::testing {

struct ManualSkinClock {
    double time = 50;
    bool reduceMotion = false;
    double backingScale = 2;

    static Typography systemTypography() {
        Typography typography;
        typography.choice = TextFontChoice::of(TextFontChoice::Kind::system);
        typography.isInstalled = [](const std::string&) { return false; };
        typography.designFaces = [] { return false; };
        return typography;
    }

    PillSkinEnvironment environment() {
        return {[this] { return time; }, [this] { return reduceMotion; }, systemTypography(),
                [this] { return backingScale; }};
    }
};

}  // namespace quillbox::testing
