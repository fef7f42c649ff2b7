/*
 * Narrows four base folders in turn, adds what each call changed into one result, and logs a
 * single warning from the totals unless they are empty. A base that throws is skipped, so the
 * others are still narrowed.
 */
#include "QuillboxApp/AppShell/PrivateFolders.hpp"

#include <exception>
#include <string>

#include "QuillboxApp/Support/AppLog.hpp"
#include "Support/Paths/Paths.hpp"

namespace quillbox {

NarrowedModes narrowPrivateFolders() {
    NarrowedModes all;
    for (const Paths::Base base : {Paths::Base::data, Paths::Base::config, Paths::Base::cache, Paths::Base::runtime}) {
        NarrowedModes narrowed;
        try {
            narrowed = narrowToOwner(Paths::application(base));
        } catch (const std::exception&) {
            continue;  // a runtime folder that cannot be used: the lock said so
        }
        all.folders += narrowed.folders;
        all.files += narrowed.files;
        // The cap of three spans all four bases: two paths from data leave room for one from
        // config.
        for (auto& path : narrowed.firstPaths)
            if (all.firstPaths.size() < 3) all.firstPaths.push_back(std::move(path));
    }
    if (all.empty()) return all;
    std::string paths;
    for (const auto& path : all.firstPaths) paths += (paths.empty() ? "" : ", ") + path.string();
    // Two folders and three files make 5 against 3 kept paths, so the list ends in an ellipsis.
    if (all.folders + all.files > all.firstPaths.size()) paths += ", ...";
    auto count = [](std::size_t number, const char* noun) {
        return std::to_string(number) + " " + noun + (number == 1 ? "" : "s");
    };
    appLog()->warn("made private to the user: {} and {} that other users could open ({})", count(all.folders, "folder"),
                   count(all.files, "file"), paths);
    return all;
}

}  // namespace quillbox
