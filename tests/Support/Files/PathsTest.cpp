/*
 * Checks where the program's data, configuration, cache, runtime and documents folders go, and
 * when a runtime folder is refused. The tests steer the lookups through environment variables and
 * overrides, then compare paths, permission bits or the message of the PathsError thrown. Both
 * kinds of setting outlast a single test, so each test sets or clears what it depends on before
 * asking. The runtime tests use a fixture that points TMPDIR at a directory of its own and
 * afterwards restores the two variables it saved.
 */
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;

TEST(Paths, EnvironmentOverridesAndFallbacks) {
    // An override left in place would win over the variables set below.
    Paths::clearOverrides();
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(Paths::dataHome(), "/xdg/data");
    // A relative XDG value counts as unset, so the answer comes from HOME, just as it does for the
    // cache variable that is missing altogether.
    EXPECT_EQ(Paths::configHome(), "/home/someone/.config");
    EXPECT_EQ(Paths::cacheHome(), "/home/someone/.cache");
    EXPECT_EQ(Paths::application(Paths::Base::data), "/xdg/data/Quillbox");

    Paths::setOverride(Paths::Base::data, "/tmp/over");
    // The override replaces the base only; the application's folder name is still added to it.
    EXPECT_EQ(Paths::application(Paths::Base::data), "/tmp/over/Quillbox");
    ::setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
    // Under the runtime base the folder name is lower case, unlike under the data base.
    EXPECT_EQ(Paths::application(Paths::Base::runtime), "/run/user/7/quillbox");
    Paths::clearOverrides();
    // XDG_DATA_HOME was never changed, so it applies again once the override is gone.
    EXPECT_EQ(Paths::dataHome(), "/xdg/data");
}

// The runtime folder without XDG_RUNTIME_DIR, in a temporary directory of the
// test's own.
class RuntimeFallback : public ::testing::Test {
protected:
    void SetUp() override {
        Paths::clearOverrides();
        // The value is copied into a string because a later setenv or unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* value = std::getenv("XDG_RUNTIME_DIR")) savedRuntime = value;
        if (const char* value = std::getenv("TMPDIR")) savedTemp = value;
        ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", temp.path().c_str(), 1);
    }
    void TearDown() override {
        restore("XDG_RUNTIME_DIR", savedRuntime);
        restore("TMPDIR", savedTemp);
    }
    // No value means the variable did not exist before the test. It is then removed, since setting
    // it to empty text would leave a different environment behind.
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat status {};
        // lstat describes the entry itself, so a symbolic link is not mistaken for the folder it
        // points to.
        EXPECT_EQ(::lstat(path.c_str(), &status), 0);
        // The mask drops the file type bits: a folder with st_mode 040700 compares as 0700.
        return status.st_mode & 07777;
    }
    // What base(runtime) throws; empty when it does not.
    static std::string refusal() {
        try {
            (void)Paths::runtimeDir();
        } catch (const PathsError& error) {
            return error.what();
        }
        return {};
    }

    test::TempDir temp;
    // Must stay declared after temp, because members are initialised in declaration order and this
    // one uses temp's path. For user id 1000 the name is quillbox-runtime-1000.
    std::filesystem::path folder = temp.path() / ("quillbox-runtime-" + std::to_string(::getuid()));
    std::optional<std::string> savedRuntime;
    std::optional<std::string> savedTemp;
};

TEST_F(RuntimeFallback, IsMadePrivateToTheUser) {
    EXPECT_EQ(Paths::runtimeDir(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    // A folder of ours left open to others is closed again.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    // Asking for the path is enough to bring the mode back from 0777 to 0700.
    EXPECT_EQ(Paths::application(Paths::Base::runtime), folder / "quillbox");
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(RuntimeFallback, NamesThatSomeoneElseMadeAreRefused) {
    const std::filesystem::path elsewhere = temp.path() / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // Set explicitly so that the umask has no say. It differs from 0700, so a mode change made
    // through the link would show below.
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    EXPECT_EQ(refusal(), "The runtime folder " + folder.string() + " cannot be used: it is a symbolic link.");
    EXPECT_EQ(modeOf(elsewhere), 0755u) << "the link's target is left alone";

    // Removes the link and not its target, which frees the name for a regular file.
    std::filesystem::remove(folder);
    std::ofstream(folder) << "not a folder";
    EXPECT_EQ(refusal(), "The runtime folder " + folder.string() + " cannot be used: it is not a folder.");

    std::filesystem::remove(folder);
    // Giving a folder to another user takes root. The link and file cases have already been
    // checked when the test is skipped here.
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(refusal(), "The runtime folder " + folder.string() + " cannot be used: user 65534 owns it.");
}

TEST_F(RuntimeFallback, AnUnusableTemporaryDirectoryIsAClearError) {
    ::setenv("TMPDIR", (temp.path() / "missing").c_str(), 1);
    // The sentence is searched for, not compared whole, so further detail in the message does not
    // matter.
    EXPECT_NE(refusal().find("The temporary directory for the runtime folder cannot be used"), std::string::npos);
}

// Where the locks and the socket go: the runtime folder and its "quillbox"
// folder must be folders of the user's own. One that is a file, a link or
// another user's is refused with a line naming it; missing ones are made
// private.
TEST_F(RuntimeFallback, TheApplicationRuntimeFolderIsOnlyAFolderOfOurOwn) {
    const std::filesystem::path run = temp.path() / "run";
    const std::filesystem::path app = run / "quillbox";
    const std::filesystem::path elsewhere = temp.path() / "elsewhere";
    // Without root this leaves a folder of the user's own and returns false; the loop then skips
    // the case, and the next round clears the folder away.
    auto foreign = [](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        return ::geteuid() == 0 && ::chown(folder.c_str(), 65534, 65534) == 0;
    };
    auto aFile = [](const std::filesystem::path& at) {
        // Makes the parent first, so the same helper serves both run and run/quillbox.
        std::filesystem::create_directories(at.parent_path());
        return bool(std::ofstream(at) << "x");
    };
    auto aLink = [&](const std::filesystem::path& at) {
        // The target is a folder of the user's own, so being a link is the only ground for
        // refusal.
        std::filesystem::create_directories(elsewhere);
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::create_directory_symlink(elsewhere, at);
        return true;
    };
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: cannot be made by this user
        std::string refusal;         // empty: accepted
    };
    // The two prefixes tell which level was refused: run itself or the quillbox folder inside it.
    const std::string runtime = "The runtime folder " + run.string() + " cannot be used: ";
    const std::string application = "The application's runtime folder " + app.string() + " cannot be used: ";
    const Case cases[] = {
        {"both missing", [] { return true; }, ""},
        {"the runtime folder a regular file", [&] { return aFile(run); }, runtime + "it is not a folder."},
        {"the runtime folder a link to a folder of ours", [&] { return aLink(run); },
         runtime + "it is a symbolic link."},
        {"the runtime folder another user's", [&] { return foreign(run); }, runtime + "user 65534 owns it."},
        {"quillbox a link planted in our runtime folder", [&] { return aLink(app); },
         application + "it is a symbolic link."},
        {"quillbox another user's", [&] { return foreign(app); }, application + "user 65534 owns it."},
        {"quillbox a regular file", [&] { return aFile(app); }, application + "it is not a folder."},
    };
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with both levels missing. remove_all does not follow a link, so the
        // link's target needs a removal of its own.
        std::filesystem::remove_all(run);
        std::filesystem::remove_all(elsewhere);
        if (!c.make()) {
            std::cout << "skipped (cannot be made by this user): " << c.name << "\n";
            continue;
        }
        // Stays empty when nothing is thrown, which is how an accepted case matches its empty
        // refusal.
        std::string refused;
        try {
            EXPECT_EQ(Paths::ownApplicationRuntimeFolder(), app);
        } catch (const PathsError& error) {
            refused = error.what();
        }
        EXPECT_EQ(refused, c.refusal);
        if (c.refusal.empty()) {
            // Both levels were missing before the call, so this also shows that each is created
            // private, not just the inner one.
            EXPECT_EQ(modeOf(run), 0700u);
            EXPECT_EQ(modeOf(app), 0700u);
        }
        // If run is a link to elsewhere, making run/quillbox would in fact create
        // elsewhere/quillbox.
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "quillbox")) << "nothing is made through a link";
    }
    // Without XDG_RUNTIME_DIR, a temporary directory that cannot be used.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", (temp.path() / "missing").c_str(), 1);
    try {
        (void)Paths::ownApplicationRuntimeFolder();
        ADD_FAILURE() << "an unusable temporary directory was used";
    } catch (const PathsError& error) {
        EXPECT_NE(std::string(error.what()).find("The temporary directory for the runtime folder cannot be used"),
                  std::string::npos);
    }
}

TEST(Paths, HomeFallsBackToTheAccount) {
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Paths::home(), "/home/someone");
    // An argument takes the place of HOME, which still says /home/someone here. An empty or
    // relative argument leads to the account's folder, as such a HOME does.
    EXPECT_EQ(Paths::home("/elsewhere"), "/elsewhere");
    const passwd* account = ::getpwuid(::getuid());
    // Stops the test here, since account is dereferenced below.
    ASSERT_NE(account, nullptr);
    ::setenv("HOME", "", 1);
    EXPECT_EQ(Paths::home(), account->pw_dir);
    ::unsetenv("HOME");
    EXPECT_EQ(Paths::home(), account->pw_dir);
    EXPECT_EQ(Paths::home(""), account->pw_dir);
    // A relative HOME names no folder of its own: the user's files would land
    // wherever the program was started.
    Paths::clearOverrides();
    ::unsetenv("XDG_CONFIG_HOME");
    // The tilde is expanded by shells, not by path functions, so here it is one more relative
    // name.
    for (const char* relative : {"relhome", "./home", "~"}) {
        SCOPED_TRACE(relative);
        ::setenv("HOME", relative, 1);
        EXPECT_EQ(Paths::home(), account->pw_dir);
        EXPECT_EQ(Paths::configHome(), std::filesystem::path(account->pw_dir) / ".config");
    }
    EXPECT_EQ(Paths::home("relhome"), account->pw_dir);
    ::unsetenv("HOME");
}

TEST(Paths, DocumentsFromTheUserDirsFile) {
    test::TempDir temp;
    Paths::clearOverrides();
    // user-dirs.dirs is looked for in the configuration folder, so this override makes the lookup
    // read the file written by each case. HOME can stay a made-up path because only path text is
    // compared.
    Paths::setOverride(Paths::Base::config, temp.path());
    ::setenv("HOME", "/home/someone", 1);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    struct Case {
        const char* name;
        const char* file;  // nullptr: no file
        std::filesystem::path expected;
    };
    // In the case with three entries, /b replaces /a, and the relative c is passed over without
    // undoing /b.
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
        // Clears the previous case's file, so a null entry really means that there is none.
        // Removing a missing file is not an error.
        std::filesystem::remove(temp / "user-dirs.dirs");
        if (testCase.file) std::ofstream(temp / "user-dirs.dirs") << testCase.file;
        EXPECT_EQ(Paths::documents(), testCase.expected) << testCase.name;
    }
    ::setenv("XDG_DOCUMENTS_DIR", "/from/the/environment", 1);
    // The last case's file is still there and would give /home/someone/Documents, so the variable
    // is seen to come first.
    EXPECT_EQ(Paths::documents(), "/from/the/environment");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    // The override names a directory that is deleted with temp, so it must not outlast this test.
    Paths::clearOverrides();
}
