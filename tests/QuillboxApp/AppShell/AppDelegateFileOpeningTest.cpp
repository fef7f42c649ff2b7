// The library files open through xdg-open as a child process of its own: the
// path is handed over as one argument, whatever it holds, and no shell ever
// reads it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QuillboxApp/AppShell/AppDelegate.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

// An xdg-open that writes each argument it got on a line of its own.
std::filesystem::path recordingXdgOpen(const std::filesystem::path& folder, const std::filesystem::path& record) {
    const std::filesystem::path program = folder / "xdg-open";
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
                           << "'\n";
    ::chmod(program.c_str(), 0700);
    return program;
}

TEST(AppDelegateFileOpening, TheFileIsTheOneArgumentOfXdgOpenFoundOnThePath) {
    test::TempDir folder;
    const std::filesystem::path record = folder.path() / "arguments.txt";
    const std::filesystem::path program = recordingXdgOpen(folder.path(), record);
    ProcessEnvironment environment{{"PATH", folder.path().string()}};

    for (const std::string name : {"dictionary.json", "a b; touch pwned $(id) `id` \"q\" 'x' | y.json"}) {
        const std::filesystem::path file = folder.path() / name;
        const auto request = AppDelegate::fileOpening(file, environment);
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->executable, program);
        EXPECT_EQ(request->arguments, std::vector<std::string>{file.string()});
        const ProcessResult result = runProcess(*request);
        EXPECT_TRUE(result.succeeded()) << name;
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), file.string() + "\n") << "one argument, as it was";
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned")) << "no shell ran the name";
    }
}

}  // namespace
}  // namespace quillbox
