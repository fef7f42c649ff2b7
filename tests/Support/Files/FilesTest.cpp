/*
 * Tests the file helpers against a real file system: atomic replacement, appending, capped reading
 * of users' files, owner-only permissions and file locks. Each test works in its own temporary
 * folder and checks contents, modes and error details afterwards. The permission tests set the
 * umask or modes themselves, so the result does not depend on the environment. The lock tests need
 * a second process, which is forked and reports through a pipe, so the parent goes on only once
 * the child has reached a known state. Cases that need root or a special file are skipped where
 * they cannot be made.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Files/Files.hpp"
#include "support/FileModes.hpp"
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
    // The replacement goes through a temporary file, so exactly one entry in the folder shows that
    // both writes cleaned up.
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(target.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST(Files, FailedAtomicWriteKeepsTheOldFile) {
    test::TempDir dir;
    fs::path target = dir / "file";
    // An unrelated file beside the failing target, which must come through the failure unchanged.
    writeFileAtomically(target, "kept");
    fs::create_directory(dir / "blocker");
    // Renaming a file over a non-empty folder fails; the write must not damage anything.
    writeFileAtomically(dir / "blocker/inner", "x");
    EXPECT_THROW(writeFileAtomically(dir / "blocker", "new"), fs::filesystem_error);
    EXPECT_EQ(readFile(target), "kept");
    EXPECT_EQ(readFile(dir / "blocker/inner"), "x");
}

TEST(Files, AtomicWriteInPiecesWritesThemInOrderOrLeavesTheOldFile) {
    test::TempDir dir;
    const fs::path target = dir / "take.wav";
    writeFileAtomically(target, "kept");
    // One piece is already written when the exception comes, so the test covers a half-filled
    // temporary file: it must be removed, the target left alone, and the caller's own exception
    // passed on unchanged.
    const auto failing = [](const auto& piece) {
        piece("new ");
        throw std::runtime_error("the samples could not be read");
    };
    EXPECT_THROW(writeFileAtomicallyInPieces(target, failing), std::runtime_error);
    EXPECT_EQ(readFile(target), "kept");
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);

    // The empty piece in the middle must not end the writing, and 70,000 bytes are more than a 64
    // KiB buffer holds, so the last piece cannot rely on fitting into one.
    const std::vector<std::string> parts = {"RIFF", "", std::string(70'000, 'x')};
    writeFileAtomicallyInPieces(target, [&](const auto& piece) {
        for (const std::string& part : parts) piece(part);
    });
    EXPECT_EQ(readFile(target), "RIFF" + std::string(70'000, 'x'));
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
        // Patching replaces bytes in place and must not move the point where the next append goes:
        // HEAD1234 becomes head1234, and 56 then lands at the end, which makes 10 bytes.
        handle.writeAt(0, "head");
        handle.append("56");
        handle.sync();
        EXPECT_EQ(handle.size(), 10u);
    }
    // Opening an existing file continues at its end instead of emptying it, so 78 follows the ten
    // bytes already there.
    AppendHandle reopened(target);
    reopened.append("78");
    EXPECT_EQ(readFile(target), "head12345678");
}

TEST(Files, UserFilesAreReadOnlyWhenRegularAndWithinTheCap) {
    using Rule = UserFileError::Rule;
    constexpr std::size_t cap = 4096;
    // A device or a FIFO has to be refused by its type, before reading: the first never ends, and
    // opening the second in the usual way waits for a writer.
    const std::map<test::Hostile, Rule> expected = {
        {test::Hostile::devZeroSymlink, Rule::notRegular},
        {test::Hostile::fifoWithoutWriter, Rule::notRegular},
        {test::Hostile::oversized, Rule::tooLarge},
        {test::Hostile::folder, Rule::notRegular},
    };
    for (const auto& [kind, rule] : expected) {
        test::TempDir dir;
        fs::path path = dir / "user.json";
        // Some kinds cannot be made on every system; those are passed over and not counted as
        // failures.
        if (!test::makeHostile(kind, path, cap, "\"", "\"")) continue;
        SCOPED_TRACE(path.string());
        // The time limit is part of the check, because a wrong implementation would hang here and
        // never reach an assertion. The name rule comes from a structured binding, so it is copied
        // into a variable of the lambda's own.
        test::expectPromptReturn(path, [&, rule = rule] {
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
    // The cap is inclusive: 1024 bytes pass a cap of 1024, and the same file fails below with
    // 1023.
    EXPECT_EQ(readUserFile(dir / "exact", 1024), std::string(1024, 'a'));
    fs::create_symlink(dir / "exact", dir / "link");
    EXPECT_EQ(readUserFile(dir / "link", 1024).size(), 1024u);  // a symlink to a regular file is read

    // Turns the exception into a pair, so that the rule and the message can be compared in one
    // assertion.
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
    // The message gives the cap that was passed, not the size of the file, which is 1024 bytes
    // here.
    EXPECT_EQ(failure(exact, 512), std::pair(UserFileError::Rule::tooLarge, exact.string() + " is larger than 512 bytes"));
    EXPECT_EQ(failure(dir.path(), 1024 * 1024),
              std::pair(UserFileError::Rule::notRegular, dir.path().string() + " is a folder, not a regular file"));
    EXPECT_EQ(failure(dir / "absent", 1).first, UserFileError::Rule::missing);
    // A link to itself exists as a name but can never be resolved, so it counts as unreadable and
    // not as missing.
    fs::create_symlink(dir / "loop", dir / "loop");
    EXPECT_EQ(failure(dir / "loop", 1).first, UserFileError::Rule::unreadable);

    // A file that reports no size (as /proc files do) is still held to the cap.
    EXPECT_EQ(failure("/proc/self/maps", 16).first, UserFileError::Rule::tooLarge);
}

// Everything the writers make is the user's alone, also under a umask that
// would open it to others or take the owner's own bits away; folders that
// were there are not ours to change.
TEST(PrivateFiles, WhatWeMakeIsTheUsersAloneWhateverTheUmask) {
    using test::modeOf;
    // The last mask removes the owner's write bit: a folder requested with 0700 would come out as
    // 0500, and an ordinary user could then create nothing inside it. The modes must therefore be
    // set explicitly and not left to the creating call.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077), mode_t(0277)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        test::TempDir dir;
        // Made before the umask changes and given its mode explicitly, as the folder that was
        // already there; it must still be 0755 at the end.
        fs::create_directory(dir / "share");
        fs::permissions(dir / "share", fs::perms(0755));
        test::ScopedUmask umask(mask);

        writeFileAtomically(dir / "share/Quillbox/dictionary.json", "{}");
        createPrivateDirectories(dir / "share/Quillbox/audio");
        { AppendHandle partial(dir / "share/Quillbox/audio/take.partial.wav"); }
        // Acquiring the lock also creates its missing folders, which is why run and run/quillbox
        // appear in the table below.
        const FileLock lock = FileLock::acquire(dir / "run/quillbox/instance.lock", std::chrono::milliseconds(0));
        ASSERT_TRUE(lock.holds());

        const std::map<std::string, unsigned> expected = {
            {"share", 0755u},
            {"share/Quillbox", 0700u},
            {"share/Quillbox/dictionary.json", 0600u},
            {"share/Quillbox/audio", 0700u},
            {"share/Quillbox/audio/take.partial.wav", 0600u},
            {"run", 0700u},
            {"run/quillbox", 0700u},
            {"run/quillbox/instance.lock", 0600u},
        };
        for (const auto& [path, mode] : expected) EXPECT_EQ(modeOf(dir / path), mode) << path;
    }
}

TEST(PrivateFiles, AFileOfOursOpenedAgainIsNarrowedAndANameThatIsNoFolderIsAnError) {
    test::TempDir dir;
    { std::ofstream(dir / "take.partial.wav") << "RIFF"; }
    // Wider than the helpers would make it, as if the file came from elsewhere; opening it for
    // appending must reduce it to 0600 and keep its contents.
    fs::permissions(dir / "take.partial.wav", fs::perms(0644));
    {
        AppendHandle handle(dir / "take.partial.wav");
        handle.append("WAVE");
    }
    EXPECT_EQ(test::modeOf(dir / "take.partial.wav"), 0600u);
    EXPECT_EQ(readFile(dir / "take.partial.wav"), "RIFFWAVE");

    // The parent in these paths is a regular file, so no folder can be made beneath it and the
    // error must reach the caller.
    EXPECT_THROW(createPrivateDirectories(dir / "take.partial.wav" / "audio"), fs::filesystem_error);
    EXPECT_THROW(writeFileAtomically(dir / "take.partial.wav" / "x.json", "{}"), fs::filesystem_error);
}

TEST(PrivateFiles, NarrowingTakesOtherUsersOutOfOurTreeAndFollowsNoLink) {
    using test::modeOf;
    test::TempDir dir;
    const fs::path ours = dir / "Quillbox";
    fs::create_directories(ours / "audio" / "deeper");
    { std::ofstream(ours / "audio" / "a.wav") << "a"; }
    { std::ofstream(ours / "quillbox.sqlite") << "db"; }
    { std::ofstream(ours / "phrases.json") << "[]"; }
    { std::ofstream(dir / "elsewhere.txt") << "not ours"; }
    fs::create_symlink(dir / "elsewhere.txt", ours / "link.txt");
    ASSERT_EQ(::mkfifo((ours / "fifo").c_str(), 0666), 0);
    // The mixture decides the counts below. Quillbox and audio are too open, which gives two
    // folders, and a.wav and quillbox.sqlite give two files. deeper and phrases.json are already
    // narrow, so they are not counted, while the link's target and the FIFO must keep their modes.
    const std::map<std::string, unsigned> before = {
        {"Quillbox", 0755u},           {"Quillbox/audio", 0775u},         {"Quillbox/audio/deeper", 0700u},
        {"Quillbox/audio/a.wav", 0644u}, {"Quillbox/quillbox.sqlite", 0640u}, {"Quillbox/phrases.json", 0600u},
        {"elsewhere.txt", 0644u},      {"Quillbox/fifo", 0666u},
    };
    // Set in a separate step because the modes given at creation are reduced by the umask.
    for (const auto& [path, mode] : before) fs::permissions(dir / path, fs::perms(mode));

    const NarrowedModes narrowed = narrowToOwner(ours);
    EXPECT_EQ(narrowed.folders, 2u);
    EXPECT_EQ(narrowed.files, 2u);
    // Four entries were changed but only three paths are kept: the list is a bounded sample, and
    // the two counters give the full number.
    EXPECT_EQ(narrowed.firstPaths.size(), 3u);
    const std::map<std::string, unsigned> after = {
        {"Quillbox", 0700u},           {"Quillbox/audio", 0700u},         {"Quillbox/audio/deeper", 0700u},
        {"Quillbox/audio/a.wav", 0600u}, {"Quillbox/quillbox.sqlite", 0600u}, {"Quillbox/phrases.json", 0600u},
        {"elsewhere.txt", 0644u},      {"Quillbox/fifo", 0666u},
    };
    for (const auto& [path, mode] : after) EXPECT_EQ(modeOf(dir / path), mode) << path;

    EXPECT_TRUE(narrowToOwner(ours).empty()) << "nothing is left to narrow";
    EXPECT_TRUE(narrowToOwner(dir / "absent").empty());
    EXPECT_TRUE(narrowToOwner(ours / "link.txt").empty()) << "a link in place of the folder is not followed";
}

namespace {

// A process of our own that holds the file's lock until it is killed, or
// for `holdFor` and then ends; its id once it holds the lock. The child runs
// system calls only (the test process may have threads).
pid_t holdLockInChild(const fs::path& file, std::chrono::milliseconds holdFor = std::chrono::minutes(1)) {
    createPrivateDirectories(file.parent_path());
    ::close(openPrivateFile(file, O_RDWR));
    // Built before the fork, because allocating memory in the child could deadlock if another
    // thread held the allocator's lock at that moment.
    const std::string name = file.string();
    // Splits the milliseconds into seconds and nanoseconds: 200 ms become 0 s and 200,000,000 ns,
    // and the default minute becomes 60 s and 0 ns.
    const timespec pause{static_cast<time_t>(holdFor.count() / 1000), static_cast<long>(holdFor.count() % 1000) * 1000000};
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        const int fd = ::open(name.c_str(), O_RDWR);
        // The child reports a failure as well as a success, so the parent does not wait for a lock
        // that will never be held.
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
        ::nanosleep(&pause, nullptr);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // This blocks until the child has tried the lock, so the caller cannot run ahead of it. If the
    // child dies before writing, the read returns 0, because the parent has closed its own write
    // end, and that counts as not held.
    const bool held = ::read(ready[0], &byte, 1) == 1 && byte == 'y';
    ::close(ready[0]);
    return held ? pid : -1;
}

// The pid must be positive, since kill with -1 signals every process the caller is allowed to
// signal; callers assert this first. A child that has already ended is fine too, because its id
// stays reserved until waitpid collects it.
void endChild(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace

TEST(FileLock, AWaitForAnotherHolderEndsAtItsBoundAndNamesTheHolder) {
    test::TempDir dir;
    const fs::path file = dir / "quillbox" / "key-mapping.lock";
    const pid_t holder = holdLockInChild(file);
    ASSERT_GT(holder, 0);
    // A bound of 0 means a single attempt without waiting, while the next line covers a wait that
    // runs out.
    EXPECT_FALSE(FileLock::acquire(file, std::chrono::milliseconds(0)).holds());
    EXPECT_FALSE(FileLock::acquire(file, std::chrono::milliseconds(100)).holds());
    EXPECT_EQ(FileLock::holder(file), "process " + std::to_string(holder));
    endChild(holder);
    // The kernel drops the lock when the killed child's descriptors close. The lock taken here is
    // a temporary, released at the end of the statement, so the file has no holder on the next
    // line.
    EXPECT_TRUE(FileLock::acquire(file, std::chrono::milliseconds(0)).holds());
    EXPECT_EQ(FileLock::holder(file), "another process") << "nobody holds it";
    EXPECT_EQ(FileLock::holder(dir / "absent.lock"), "another process");

    // A holder that lets go while we wait hands the lock over.
    const pid_t brief = holdLockInChild(file, std::chrono::milliseconds(200));
    ASSERT_GT(brief, 0);
    // The child lets go after about 200 ms, so success shows that the lock is tried again during
    // the wait; the 30 seconds are only an upper limit for slow machines.
    EXPECT_TRUE(FileLock::acquire(file, std::chrono::seconds(30)).holds());
    endChild(brief);
}

// A program we start (the guard outlives the application) must not keep
// the application's lock after the application has let it go.
TEST(FileLock, ProgramsWeStartDoNotInheritIt) {
    test::TempDir dir;
    const fs::path file = dir / "instance.lock";
    pid_t child = -1;
    {
        // An flock lock belongs to the open file, which a forked child shares. If the descriptor
        // survived the exec, the lock would stay held after this scope ends, for as long as the
        // child runs.
        FileLock lock = FileLock::acquire(file, std::chrono::milliseconds(0));
        ASSERT_TRUE(lock.holds());
        // The pipe's write end goes at the exec: its end of file says the
        // child runs sleep.
        int started[2];
        // Both ends close at an exec, so the started program keeps neither of them open.
        ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
        child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_GT(child, 0);
        ::close(started[1]);
        char byte = 0;
        // Nothing is ever written to the pipe, so the read returns 0 as soon as the last write end
        // has closed. The parent closed its own just before, or this would block for good.
        EXPECT_EQ(::read(started[0], &byte, 1), 0);
        ::close(started[0]);
    }
    // The child is still sleeping at this point, so an immediate success means that it holds no
    // copy of the lock.
    EXPECT_TRUE(FileLock::acquire(file, std::chrono::milliseconds(0)).holds());
    endChild(child);
}

// The locks live in a folder that another user may have been able to write
// (a shared or planted runtime folder): a link in the lock's place is not
// followed, so its target is neither made, narrowed nor locked, and nothing
// but a regular file of our own is held.
TEST(FileLock, OnlyARegularFileOfOurOwnIsHeld) {
    test::TempDir dir;
    const fs::path lock = dir / "quillbox" / "instance.lock";
    createPrivateDirectories(lock.parent_path());
    const fs::path target = dir / "victim.txt";
    { std::ofstream(target) << "the user's own file"; }
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    // make puts the obstacle in the lock's place, error is the errno value that the exception must
    // carry, and says is a part of its message.
    struct Case {
        const char* name;
        std::function<bool()> make;  // false: cannot be made here
        int error;
        std::string says;
    };
    const Case cases[] = {
        {"a link to a file of ours", [&] { fs::create_symlink(target, lock); return true; }, ELOOP,
         "a symbolic link, not followed"},
        {"a link to a name that does not exist", [&] { fs::create_symlink(dir / "made-through-it", lock); return true; },
         ELOOP, "a symbolic link, not followed"},
        {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0600) == 0; }, EINVAL, "not a regular file"},
        {"a file of user 65534",
         [&] {
             std::ofstream(lock) << "";
             // Only root may give a file away, so other users get false here and the case is
             // skipped.
             return ::geteuid() == 0 && ::chown(lock.c_str(), 65534, 65534) == 0;
         },
         EPERM, "a file of user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, including one that could not be completed. Removing
        // a symbolic link deletes the link and not its target.
        fs::remove(lock);
        if (!c.make()) {
            std::cout << "skipped (cannot be made by this user): " << c.name << "\n";
            continue;
        }
        // Each obstacle must end in an exception and not in a lock that merely does not hold,
        // since waiting longer would not help.
        try {
            FileLock held = FileLock::acquire(lock, std::chrono::milliseconds(0));
            ADD_FAILURE() << "held: " << held.holds();
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code().value(), c.error) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // Opening with creation through a dangling link would make its target, so the missing file
        // shows that the link was not followed.
        EXPECT_FALSE(fs::exists(dir / "made-through-it"));
        EXPECT_EQ(test::modeOf(target), 0644u) << "the link's target is not narrowed";
    }
    fs::remove(lock);
    // With the obstacle gone the same path works, so the refusals came from what stood there and
    // not from the folder.
    EXPECT_TRUE(FileLock::acquire(lock, std::chrono::milliseconds(0)).holds());
    EXPECT_EQ(test::modeOf(lock), 0600u);
}

TEST(PrivateFiles, OnlyAFolderOfOurOwnCounts) {
    test::TempDir dir;
    const fs::path ours = dir / "ours";
    createPrivateDirectories(ours);
    EXPECT_EQ(notOwnFolderReason(ours), std::nullopt);
    // The link leads to a folder that passes on its own, so the refusal must come from looking at
    // the link itself and not at what it points to.
    fs::create_directory_symlink(ours, dir / "link");
    EXPECT_EQ(notOwnFolderReason(dir / "link"), "it is a symbolic link");
    { std::ofstream(dir / "file") << ""; }
    EXPECT_EQ(notOwnFolderReason(dir / "file"), "it is not a folder");
    EXPECT_EQ(notOwnFolderReason(dir / "absent"), std::strerror(ENOENT));
    // The checks above have already run for every user; only the foreign owner below needs root,
    // because chown to another user is refused otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
    fs::create_directory(dir / "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(notOwnFolderReason(dir / "theirs"), "user 65534 owns it");
}
