// Where a program finds its resources: beside it in a build tree, under
// share/quillbox beside its bin folder once installed.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxApp/Support/ResourceFolder.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

TEST(ResourceFolder, TheBuildTreeFirstThenTheInstalledPlace) {
    struct Case {
        std::string name;
        std::vector<std::string> folders;  // made under the case's root
        std::vector<std::string> files;
        std::string expected;  // relative to the root
    };
    const std::vector<Case> cases = {
        {"build tree", {"bin/resources"}, {}, "bin/resources"},
        {"installed", {"bin", "share/quillbox/resources"}, {}, "share/quillbox/resources"},
        {"both: the build tree's", {"bin/resources", "share/quillbox/resources"}, {}, "bin/resources"},
        {"a file named resources is no folder", {"bin", "share/quillbox/resources"}, {"bin/resources"},
         "share/quillbox/resources"},
        {"neither: the build tree's place", {"bin"}, {}, "bin/resources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir root;
        for (const auto& folder : c.folders) fs::create_directories(root / folder);
        for (const auto& file : c.files) test::writeFile(root / file, "");
        EXPECT_EQ(resourcesForProgramIn(root / "bin"), root / c.expected);
    }
}

}  // namespace
}  // namespace quillbox
