#include "QuillboxApp/Support/ResourceFolder.hpp"

#include <system_error>

namespace quillbox {

namespace fs = std::filesystem;

fs::path resourcesForProgramIn(const fs::path& programFolder) {
    const fs::path beside = programFolder / "resources";
    const fs::path installed = programFolder.parent_path() / "share" / "quillbox" / "resources";
    std::error_code error;
    if (fs::is_directory(beside, error)) return beside;
    if (fs::is_directory(installed, error)) return installed;
    return beside;
}

fs::path applicationResources() {
    static const fs::path folder = [] {
        std::error_code error;
        const fs::path program = fs::read_symlink("/proc/self/exe", error);
        // Without /proc the place is unknown: a folder that holds nothing, so
        // that no file is taken from wherever the process happens to run.
        return resourcesForProgramIn(error ? fs::path("/proc/self") : program.parent_path());
    }();
    return folder;
}

}  // namespace quillbox
