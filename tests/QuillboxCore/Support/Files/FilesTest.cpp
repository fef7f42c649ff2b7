/*
 * Exercises the file helpers on real files in a temporary folder: atomic replacement, reading, and
 * a handle that appends but can also patch bytes already written.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "QuillboxCore/Support/Files/Files.hpp"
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
    // The mask drops the file-type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A leftover temporary would show up as a second entry beside settings.json.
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
        // Overwrites the first four bytes without moving the end: the next append lands after
        // "1234", giving 4 + 4 + 2 = 10 bytes.
        handle.writeAt(0, "head");
        handle.append("56");
        handle.sync();
        EXPECT_EQ(handle.size(), 10u);
    }
    // Opening an existing file must keep its ten bytes and continue after them.
    AppendHandle reopened(target);
    reopened.append("78");
    EXPECT_EQ(readFile(target), "head12345678");
}
