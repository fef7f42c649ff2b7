#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quillbox {

// The font families the settings list: the application's own fonts (by
// default resources/Fonts beside the program) are registered first, once per
// process, then the font database lists every family. The settings model
// orders them. Needs the Qt application.
std::vector<std::string> installedFontFamilies(const std::filesystem::path& bundledFonts);
std::vector<std::string> installedFontFamilies();

}  // namespace quillbox
