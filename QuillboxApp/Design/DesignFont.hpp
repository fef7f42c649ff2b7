#pragma once

#include <QFont>

namespace quillbox {

// The fonts of the design components: the bundled families when the
// registration found them (each function looks only for its own family), a
// system font otherwise. Sizes are points (device-independent pixels).
struct DesignFont {
    enum class Weight { regular, medium, semibold };

    static QFont sans(Weight weight, double size);
    static QFont mono(double size);
    static QFont serif(double size);

    // Qt's weight for a design weight: 400, 500, 600.
    static QFont::Weight qtWeight(Weight weight);
};

}  // namespace quillbox
