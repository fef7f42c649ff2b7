#pragma once

// Where the application's resources (fonts, pill and card art, status
// glyphs, click sounds, the settings pictures) are, found from the program's
// own place and never from the working folder:
// - in a build tree, "resources" beside the program (bin/resources);
// - installed, "share/quillbox/resources" beside the program's bin folder
//   (/usr/bin/quillbox reads /usr/share/quillbox/resources).

#include <filesystem>

namespace quillbox {

// The resources for a program in `programFolder`: the build tree's folder
// when it is there, else the installed one when that is there, else the
// build tree's place (whose files are then missing, as each reader says).
std::filesystem::path resourcesForProgramIn(const std::filesystem::path& programFolder);

// The running program's resources: the above for the folder of
// /proc/self/exe, read once.
std::filesystem::path applicationResources();

}  // namespace quillbox
