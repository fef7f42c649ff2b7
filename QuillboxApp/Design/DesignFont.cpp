#include "QuillboxApp/Design/DesignFont.hpp"

#include <QFontDatabase>
#include <algorithm>
#include <string>

#include "QuillboxApp/Design/FontRegistry.hpp"

namespace quillbox {

namespace {

bool registered(const std::string& family) {
    const auto available = registerBundledFonts(bundledFontsFolder());
    return std::find(available.begin(), available.end(), family) != available.end();
}

QFont sized(QFont font, double size) {
    font.setPointSizeF(qtPointSize(size));
    return font;
}

QFont bundled(const char* family, const char* style, double size) {
    return sized(QFontDatabase::font(family, style, 12), size);
}

}  // namespace

QFont DesignFont::sans(Weight weight, double size) {
    static constexpr const char* styles[] = {"Regular", "Medium", "SemiBold"};
    if (registered("Instrument Sans")) return bundled("Instrument Sans", styles[static_cast<int>(weight)], size);
    static constexpr QFont::Weight weights[] = {QFont::Normal, QFont::Medium, QFont::DemiBold};
    QFont font = sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
    font.setWeight(weights[static_cast<int>(weight)]);
    return font;
}

QFont DesignFont::mono(double size) {
    if (registered("JetBrains Mono")) return bundled("JetBrains Mono", "Medium", size);
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), size);
}

QFont DesignFont::serif(double size) {
    if (registered("Instrument Serif")) return bundled("Instrument Serif", "Regular", size);
    QFont font = sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), size);
    font.setFamily("serif");
    font.setStyleHint(QFont::Serif);
    return font;
}

}  // namespace quillbox
