/*
 * Lists the font families for the settings. The bundled fonts are registered before the database
 * is read, since families added later would be absent from the returned list.
 */
#include "QuillboxApp/Settings/InstalledFontFamilies.hpp"

#include <QFontDatabase>
#include <QStringList>

#include "QuillboxApp/Design/FontRegistry.hpp"

namespace quillbox {

std::vector<std::string> installedFontFamilies() { return installedFontFamilies(bundledFontsFolder()); }

std::vector<std::string> installedFontFamilies(const std::filesystem::path& bundledFonts) {
    registerBundledFonts(bundledFonts);
    std::vector<std::string> families;
    for (const QString& family : QFontDatabase::families()) families.push_back(family.toStdString());
    return families;
}

}  // namespace quillbox
