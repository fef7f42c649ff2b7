#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

#include "Support/Files/Files.hpp"
#include "support/HostileFiles.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;

TEST(Files, AtomicWriteCreatesParentsReplacesAndLeavesNoTemporary) {
    test::TempDir dir;
    fs::path target = dir / "a/b/settings.json";
    writeFileAtomically(target, "first", 0600);
    writeFileAtomically(target, "second", 0600);
    EXPECT_EQ(readFile(target), "second");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Files, FailedAtomicWriteKeepsTheOldFile) {
    test::TempDir dir;
    fs::path target = dir / "file";
    writeFileAtomically(target, "kept");
    fs::create_directory(dir / "blocker");
    // Renaming a file over a non-empty folder fails; the write must not damage anything.
    writeFileAtomically(dir / "blocker/inner", "x");
    EXPECT_THROW(writeFileAtomically(dir / "blocker", "new"), fs::filesystem_error);
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(readFile(dir / "blocker/inner"), "x");
}

TEST(Files, ReadingAMissingFileThrows) {
    test::TempDir dir;
    EXPECT_THROW(readFile(dir / "absent"), fs::filesystem_error);
}

TEST(Files, AppendHandleAppendsAndPatches) {
    test::TempDir dir;
    fs::path target = dir / "take.partial";
    {
        AppendHandle handle(target);
        handle.append("HEAD");
        handle.append("1234");
        handle.writeAt(0, "head");
        handle.append("56");
        handle.sync();
        EXPECT_EQ(handle.size(), 10u);
    }
    AppendHandle reopened(target);
    reopened.append("78");
    EXPECT_EQ(readFile(target), "head12345678");
}

TEST(Files, UserFilesAreReadOnlyWhenRegularAndWithinTheCap) {
    using Rule = UserFileError::Rule;
    constexpr std::size_t cap = 4096;
    const std::map<test::Hostile, Rule> expected = {
        {test::Hostile::devZeroSymlink, Rule::notRegular},
        {test::Hostile::fifoWithoutWriter, Rule::notRegular},
        {test::Hostile::oversized, Rule::tooLarge},
        {test::Hostile::folder, Rule::notRegular},
    };
    for (const auto& [kind, rule] : expected) {
        test::TempDir dir;
        fs::path path = dir / "user.json";
        if (!test::makeHostile(kind, path, cap, "\"", "\"")) continue;
        SCOPED_TRACE(path.string());
        test::expectPromptReturn(path, [&] {
            try {
                readUserFile(path, cap);
                ADD_FAILURE() << "read";
            } catch (const UserFileError& error) {
                EXPECT_EQ(error.rule(), rule);
                EXPECT_EQ(error.path(), path);
                EXPECT_TRUE(std::string_view(error.what()).starts_with(path.string())) << error.what();
            }
        });
    }
}

TEST(Files, UserFileRulesNameWhatWasFound) {
    test::TempDir dir;
    writeFileAtomically(dir / "exact", std::string(1024, 'a'));
    EXPECT_EQ(readUserFile(dir / "exact", 1024), std::string(1024, 'a'));
    fs::create_symlink(dir / "exact", dir / "link");
    EXPECT_EQ(readUserFile(dir / "link", 1024).size(), 1024u);  // a symlink to a regular file is read

    auto failure = [&](const fs::path& path, std::size_t cap) {
        try {
            readUserFile(path, cap);
        } catch (const UserFileError& error) {
            return std::pair{error.rule(), std::string(error.what())};
        }
        return std::pair{UserFileError::Rule::missing, std::string("read")};
    };
    const fs::path exact = dir / "exact";
    EXPECT_EQ(failure(exact, 1023), std::pair(UserFileError::Rule::tooLarge, exact.string() + " is larger than 1023 bytes"));
    EXPECT_EQ(failure(exact, 512), std::pair(UserFileError::Rule::tooLarge, exact.string() + " is larger than 512 bytes"));
    EXPECT_EQ(failure(dir.path(), 1024 * 1024),
              std::pair(UserFileError::Rule::notRegular, dir.path().string() + " is a folder, not a regular file"));
    EXPECT_EQ(failure(dir / "absent", 1).first, UserFileError::Rule::missing);
    fs::create_symlink(dir / "loop", dir / "loop");
    EXPECT_EQ(failure(dir / "loop", 1).first, UserFileError::Rule::unreadable);

    // A file that reports no size (as /proc files do) is still held to the cap.
    EXPECT_EQ(failure("/proc/self/maps", 16).first, UserFileError::Rule::tooLarge);
}
