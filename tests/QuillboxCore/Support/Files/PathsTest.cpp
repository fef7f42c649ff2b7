/*
 * Exercises how Paths picks its directories: an override comes first, then an absolute XDG
 * variable, then a folder under the home directory. The documents folder has its own chain, which
 * also reads user-dirs.dirs from the config directory. Environment and overrides are state of the
 * whole process, so the tests that use overrides clear them before and after.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "QuillboxCore/Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

TEST(Paths, EnvironmentOverridesAndFallbacks) {
    Paths::clearOverrides();
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(Paths::dataHome(), "/xdg/data");
    // The relative XDG_CONFIG_HOME is skipped, so the result is built from HOME as if the variable
    // were unset.
    EXPECT_EQ(Paths::configHome(), "/home/someone/.config");
    EXPECT_EQ(Paths::cacheHome(), "/home/someone/.cache");
    EXPECT_EQ(Paths::application(Paths::Base::data), "/xdg/data/Quillbox");

    Paths::setOverride(Paths::Base::data, "/tmp/over");
    EXPECT_EQ(Paths::application(Paths::Base::data), "/tmp/over/Quillbox");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    // The runtime folder ends in lower-case quillbox, unlike the data folder.
    EXPECT_EQ(Paths::application(Paths::Base::runtime), "/run/user/7/quillbox");
    Paths::clearOverrides();
    EXPECT_EQ(Paths::dataHome(), "/xdg/data");
}

TEST(Paths, HomeFallsBackToTheAccount) {
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Paths::home(), "/home/someone");
    EXPECT_EQ(Paths::home("/elsewhere"), "/elsewhere");
    // The expected home comes from the account database, so the test holds for whichever user runs
    // it.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    ::setenv("HOME", "", 1);
    EXPECT_EQ(Paths::home(), account->pw_dir);
    ::unsetenv("HOME");
    // An unset HOME and an empty one both lead to the account's directory.
    EXPECT_EQ(Paths::home(), account->pw_dir);
    EXPECT_EQ(Paths::home(""), account->pw_dir);
}

TEST(Paths, DocumentsFromTheUserDirsFile) {
    test::TempDir temp;
    Paths::clearOverrides();
    // Makes documents() look for user-dirs.dirs in the temporary folder instead of the real
    // configuration.
    Paths::setOverride(Paths::Base::config, temp.path());
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        std::filesystem::path expected;
    };
    // Relative entries are passed over, not taken as a reset: of /a, /b and c, the answer is /b.
    const Case cases[] = {
        {"no file", nullptr, "/home/someone/Documents"},
        {"quoted, $HOME expanded", "# made by xdg-user-dirs\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n",
         "/home/someone/Papers"},
        {"indented and unquoted", "  XDG_DOCUMENTS_DIR=/data/docs\n", "/data/docs"},
        {"relative ignored", "XDG_DOCUMENTS_DIR=\"docs\"\n", "/home/someone/Documents"},
        {"the last absolute one wins", "XDG_DOCUMENTS_DIR=/a\nXDG_DOCUMENTS_DIR=/b\nXDG_DOCUMENTS_DIR=c\n", "/b"},
        {"other keys only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/someone/Documents"},
    };
    for (const Case& testCase : cases) {
        // Drops the previous case's file; removing one that does not exist is no error.
        std::filesystem::remove(temp / "user-dirs.dirs");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // documents() reads it.
        if (testCase.file) std::ofstream(temp / "user-dirs.dirs") << testCase.file;
        EXPECT_EQ(Paths::documents(), testCase.expected) << testCase.name;
    }
    ::setenv("XDG_DOCUMENTS_DIR", "/from/the/environment", 1);
    EXPECT_EQ(Paths::documents(), "/from/the/environment");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    Paths::clearOverrides();
}
