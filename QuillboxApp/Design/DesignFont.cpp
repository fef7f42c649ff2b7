/*
 * Chooses the font for each text role: the bundled face when its family is registered, a system
 * font otherwise.
 */
#include "QuillboxApp/Design/DesignFont.hpp"

#include <algorithm>
#include <string>

#include "QuillboxApp/Design/FontRegistry.hpp"

namespace quillbox {

namespace {

// Compares the exact family name and asks the registry again on each call, keeping no result here.
bool registered(const std::string& family) {
    const auto available = registerBundledFonts(bundledFontsFolder());
    return std::find(available.begin(), available.end(), family) != available.end();
}

}  // namespace

QFont::Weight DesignFont::qtWeight(Weight weight) {
    switch (weight) {
        case Weight::medium: return QFont::Medium;
        case Weight::semibold: return QFont::DemiBold;
        case Weight::regular: break;
    }
    // Regular shares this return with a value outside the enumeration.
    return QFont::Normal;
}

QFont DesignFont::sans(Weight weight, double size) {
    // Indexed by the numeric value of Weight, so the order must match the enumeration: medium is 1
    // and picks "Medium".
    static constexpr const char* styles[] = {"Regular", "Medium", "SemiBold"};
    if (registered("Instrument Sans")) return bundledFace("Instrument Sans", styles[static_cast<int>(weight)], size);
    return SystemFonts::general(size, qtWeight(weight));
}

QFont DesignFont::mono(double size) {
    if (registered("JetBrains Mono")) return bundledFace("JetBrains Mono", "Medium", size);
    return SystemFonts::mono(size);
}

QFont DesignFont::serif(double size) {
    if (registered("Instrument Serif")) return bundledFace("Instrument Serif", "Regular", size);
    return SystemFonts::serif(size);
}

}  // namespace quillbox
