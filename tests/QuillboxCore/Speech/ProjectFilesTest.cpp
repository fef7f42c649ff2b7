/*
 * Tests how ProjectFiles finds a repository's root and lists its tracked files, with real git on
 * repositories in temporary folders. The helpers set up the cases: they fill an index without
 * files, keep or move its modification time, or replace it by a named pipe so that git hangs. The
 * cache is observed from outside: a test changes the index but restores its time, and an outdated
 * answer then shows that git did not run again. The last two tests look for git in /proc to see
 * that it has been stopped.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Processes/Process.hpp"
#include "QuillboxCore/Speech/EditorHints.hpp"
#include "QuillboxCore/Speech/ProjectFiles.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/GitRepository.hpp"
#include "support/TempDir.hpp"
#include "support/TestTimers.hpp"

using namespace quillbox;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

using test::git;
using test::makeRepository;
using test::writeText;

// Adds index entries without files on disk: one blob under many names.
void addIndexEntries(const fs::path& repository, const Strings& paths) {
    std::string blob = git(repository, {"hash-object", "-w", "--stdin"}, std::string("x\n"));
    // Git ends the id with a newline, which would break the index lines built below. If the output
    // held nothing else, npos + 1 wraps to 0 and the whole string is erased.
    blob.erase(blob.find_last_not_of('\n') + 1);
    std::string lines;
    // One line per entry in the form --index-info reads: the mode of a regular file, the blob, a
    // tab and the path. Thousands of entries thus need a single git call.
    for (const std::string& path : paths) lines += "100644 " + blob + "\t" + path + "\n";
    git(repository, {"update-index", "--add", "--index-info"}, lines);
}

Strings listed(const fs::path& root) { return blockingWait(ProjectFiles::trackedFiles(root)); }

// Adds a tracked file while the index keeps its modification time, so that a
// cached listing stays in use.
void addFileKeepingIndexTime(const fs::path& repository, const std::string& name) {
    const fs::path index = repository / ".git" / "index";
    const auto before = fs::last_write_time(index);
    writeText(repository / name, "y\n");
    // Adding rewrites the index and moves its time, which is why the old time was read first and
    // is put back afterwards. The "--" keeps a name that begins with a dash from being read as an
    // option.
    git(repository, {"add", "--", name});
    fs::last_write_time(index, before);
}

// Moves the time on from its own value rather than setting it to now, so the stamp differs even if
// the index was written a moment ago.
void touchIndex(const fs::path& index) { fs::last_write_time(index, fs::last_write_time(index) + 1s); }

// Process ids of the processes whose command line mentions the text.
std::vector<int> processesMentioning(const std::string& needle) {
    std::vector<int> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Processes are the entries of /proc with purely numeric names. all_of() is true for an
        // empty name, so that case is tested apart, before stoi() could throw on it.
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        // If the process has ended in the meantime the file cannot be read; the line stays empty
        // and matches nothing.
        std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The kernel separates the arguments with NUL characters; as spaces they can be searched
        // like one command line.
        std::replace(line.begin(), line.end(), '\0', ' ');
        // Asking for "ls-files" as well leaves out other processes that happen to mention the
        // folder.
        if (line.find(needle) != std::string::npos && line.find("ls-files") != std::string::npos) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}


// A repository whose index is a named pipe: git blocks opening it until it is stopped.
fs::path makeHangingRepository(const fs::path& folder) {
    makeRepository(folder, {});
    // mkfifo() fails if the path exists, so an index left by makeRepository() has to go first;
    // removing a missing file is no error.
    fs::remove(folder / ".git" / "index");
    if (::mkfifo((folder / ".git" / "index").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return folder;
}

}  // namespace

TEST(RepositoryRoot, FoundAtOrAboveWithinFortyLevels) {
    test::TempDir temp;
    const fs::path root = temp / "repo";
    fs::create_directories(root / ".git");
    writeText(root / "src" / "deep" / "main.cpp", "");
    // The search may start from a file, from the root itself, or from a path with dots and a
    // trailing slash.
    EXPECT_EQ(ProjectFiles::repositoryRoot(root / "src" / "deep" / "main.cpp"), root);
    EXPECT_EQ(ProjectFiles::repositoryRoot(root), root);
    EXPECT_EQ(ProjectFiles::repositoryRoot(root / "src" / ".." / "src" / "." / "deep/"), root);

    fs::path level39 = root;
    // Builds l1 to l39 below the root. From the deepest folder the search looks at these 39 and
    // then at the root, the 40th; one level more puts the root out of reach.
    for (int i = 1; i <= 39; ++i) level39 /= "l" + std::to_string(i);
    const fs::path level40 = level39 / "l40";
    fs::create_directories(level40);
    EXPECT_EQ(ProjectFiles::repositoryRoot(level39), root);        // 40 folders looked at, the root last
    EXPECT_EQ(ProjectFiles::repositoryRoot(level40), std::nullopt);  // the root would be the 41st

    // A ".git" file marks a root too (a linked worktree, a submodule).
    const fs::path linked = temp / "linked";
    writeText(linked / ".git", "gitdir: ../repo/.git\n");
    // The folders a and b were not created: a path need not exist for the root above it to be
    // found.
    EXPECT_EQ(ProjectFiles::repositoryRoot(linked / "a" / "b"), linked);

    // Relies on the temporary folder not lying inside a repository itself.
    EXPECT_EQ(ProjectFiles::repositoryRoot(temp / "elsewhere"), std::nullopt);
}

TEST(GitLookup, DebiansGitComesFirst) { EXPECT_EQ(ProjectFiles::gitLocations().front(), fs::path("/usr/bin/git")); }

TEST(TrackedFiles, NamesComeBackExactly) {
    test::TempDir temp;
    // In its line output git quotes and escapes names such as these, and a newline would split one
    // name in two, so they come back unchanged only if the listing reads them raw.
    const Strings names = {"with space.txt", "quote\"d.txt", "it's.md", "na\u00efve/r\u00e9sum\u00e9.txt",
                           "tab\there.c", "new\nline.h", "a/b/c/deep.rs"};
    const fs::path repo = makeRepository(temp / "repo", names);
    Strings got = listed(repo);
    Strings expected = names;
    // Both sides are sorted because the order does not matter here; the test of the path limit
    // checks it.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

TEST(TrackedFiles, NotARepositoryOrNoIndexGivesNothing) {
    test::TempDir temp;
    fs::create_directories(temp / "plain");
    // A plain folder and a repository without tracked files both give an empty list, not an error.
    EXPECT_TRUE(listed(temp / "plain").empty());
    const fs::path empty = makeRepository(temp / "empty", {});
    EXPECT_TRUE(listed(empty).empty());
}

TEST(TrackedFiles, CachedUntilTheIndexChanges) {
    test::TempDir temp;
    const fs::path repo = makeRepository(temp / "repo", {"first.txt"});
    EXPECT_EQ(listed(repo), (Strings{"first.txt"}));

    addFileKeepingIndexTime(repo, "second.txt");
    EXPECT_EQ(listed(repo), (Strings{"first.txt"}));  // a hit: git did not run again
    EXPECT_EQ(listed(repo / "." / ""), (Strings{"first.txt"}));  // the same key

    // Nothing but the time changes here, so the appearance of second.txt shows that the time of
    // the index decides whether a cached listing is used.
    touchIndex(repo / ".git" / "index");
    EXPECT_EQ(listed(repo), (Strings{"first.txt", "second.txt"}));
}

TEST(TrackedFiles, LinkedGitFolderGivesTheStamp) {
    test::TempDir temp;
    const fs::path main = makeRepository(temp / "main", {"one.txt"});
    // Two folders whose ".git" file names the main repository's git folder,
    // relatively and absolutely.
    const fs::path relative = temp / "relative";
    const fs::path absolute = temp / "absolute";
    // A relative gitdir counts from the folder that holds the ".git" file, so this one leads to
    // temp/main/.git.
    writeText(relative / ".git", "gitdir: ../main/.git\n");
    writeText(absolute / ".git", "gitdir: " + (main / ".git").string() + "\n");
    // Neither folder holds one.txt on disk; its name comes from the index they share with the main
    // repository.
    EXPECT_EQ(listed(relative), (Strings{"one.txt"}));
    EXPECT_EQ(listed(absolute), (Strings{"one.txt"}));

    addFileKeepingIndexTime(main, "two.txt");
    EXPECT_EQ(listed(relative), (Strings{"one.txt"}));
    EXPECT_EQ(listed(absolute), (Strings{"one.txt"}));
    // Both linked folders must notice this change, so their stamp has to come from the index that
    // the ".git" file leads to and not from the ".git" file itself.
    touchIndex(main / ".git" / "index");
    EXPECT_EQ(listed(relative), (Strings{"one.txt", "two.txt"}));
    EXPECT_EQ(listed(absolute), (Strings{"one.txt", "two.txt"}));
}

TEST(TrackedFiles, NinthRepositoryEvictsTheFirstStored) {
    test::TempDir temp;
    std::vector<fs::path> repos;
    // Nine repositories for a cache with room for eight.
    for (int i = 0; i < 9; ++i) repos.push_back(makeRepository(temp / ("repo" + std::to_string(i)), {"base.txt"}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(listed(repos[i]), (Strings{"base.txt"}));
    // The additions stay hidden while the old listings are cached, so seeing added.txt later on
    // proves that the repository's entry was evicted.
    addFileKeepingIndexTime(repos[0], "added.txt");
    addFileKeepingIndexTime(repos[1], "added.txt");
    EXPECT_EQ(listed(repos[0]), (Strings{"base.txt"}));  // used most recently, still a hit

    // Storing the ninth listing pushes out repos[0], the one stored first, although it was used
    // just before: a hit does not renew an entry's place.
    EXPECT_EQ(listed(repos[8]), (Strings{"base.txt"}));
    EXPECT_EQ(listed(repos[0]), (Strings{"added.txt", "base.txt"}));  // evicted: listed afresh
    EXPECT_EQ(listed(repos[2]), (Strings{"base.txt"}));               // still cached
    // Storing the first again evicted the second.
    EXPECT_EQ(listed(repos[1]), (Strings{"added.txt", "base.txt"}));
}

TEST(TrackedFiles, AtMostFiveThousandInGitsOrder) {
    test::TempDir temp;
    const fs::path repo = makeRepository(temp / "repo", {});
    Strings paths;
    for (int i = 0; i < 5200; ++i) {
        char name[32];
        // The names are made in descending order, from f05199 to f00000, so the ascending result
        // must come from git's order and not from the order in which they were added.
        std::snprintf(name, sizeof name, "src/f%05d.c", 5199 - i);
        paths.push_back(name);
    }
    addIndexEntries(repo, paths);
    const Strings got = listed(repo);
    std::sort(paths.begin(), paths.end());
    ASSERT_EQ(got.size(), ProjectFiles::maxPaths);
    // The first names in sorted order are kept and the 200 beyond the limit of 5,000 are dropped.
    EXPECT_EQ(got, Strings(paths.begin(), paths.begin() + ProjectFiles::maxPaths));
}

TEST(TrackedFiles, OutputPastTheByteLimitKeepsTheCompletePathsReadBefore) {
    test::TempDir temp;
    const fs::path repo = makeRepository(temp / "repo", {});
    Strings paths;
    constexpr std::size_t nameLength = 240;
    // A name has 2 + 5 + 233 = 240 characters, 241 bytes with its separator. 4,500 of them make
    // 1,084,500 bytes, which must exceed maxBytes, while their number stays below the limit on
    // paths, so it is the byte limit that cuts.
    for (int i = 0; i < 4500; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "%05d", i);
        paths.push_back("d/" + std::string(number) + std::string(nameLength - 7, 'x'));
    }
    addIndexEntries(repo, paths);
    const Strings got = listed(repo);
    // Git was stopped after a little more than the limit; the last, possibly
    // cut, path is dropped.
    EXPECT_LT(got.size(), paths.size());
    // As many whole paths as fit into maxBytes, less one for the last path that is dropped.
    EXPECT_GE(got.size(), ProjectFiles::maxBytes / (nameLength + 1) - 1);
    // The names were made in ascending order, which is also git's, so the result must be the
    // beginning of this list without gaps.
    EXPECT_EQ(got, Strings(paths.begin(), paths.begin() + got.size()));
    // The cut listing is cached like any other.
    EXPECT_EQ(listed(repo), got);
}

TEST(TrackedFiles, RepositoryConfigurationCannotRunAProgram) {
    test::TempDir temp;
    const fs::path repo = makeRepository(temp / "repo", {"file.txt"});
    const fs::path marker = temp / "fsmonitor-ran";
    const fs::path hook = temp / "hook.sh";
    // The hook leaves a trace when it runs: it creates the marker file that the checks below look
    // for.
    writeText(hook, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    ::chmod(hook.c_str(), 0755);
    git(repo, {"config", "core.fsmonitor", hook.string()});

    // The setup is a real threat: a plain listing runs the program.
    git(repo, {"ls-files", "-z"});
    ASSERT_TRUE(fs::exists(marker));
    // Clears the trace of the plain listing, so that a marker found at the end could come only
    // from trackedFiles().
    fs::remove(marker);

    EXPECT_EQ(listed(repo), (Strings{"file.txt"}));
    EXPECT_FALSE(fs::exists(marker));
}

TEST(TrackedFiles, CancellingTheCallerStopsGit) {
    test::TempDir temp;
    const fs::path repo = makeHangingRepository(temp / "hanging");
    ThreadPool executor(1);
    // Owned jointly by the test and the coroutine, so the result stays valid for whichever of them
    // ends last.
    auto result = std::make_shared<std::optional<Strings>>();
    auto listing = [](fs::path root, std::shared_ptr<std::optional<Strings>> out) -> Task<> {
        *out = co_await ProjectFiles::trackedFiles(root);
    };
    TaskHandle handle = spawn(executor, listing(repo, result));
    // The stop must come after git has started; otherwise the test could pass without a process to
    // stop.
    ASSERT_TRUE(test::holdsWithin([&] { return !processesMentioning(repo.string()).empty(); }));  // git hangs

    handle.requestStop();
    ASSERT_TRUE(test::holdsWithin([&] { return handle.isFinished(); }));
    // A cancelled listing ends normally with an empty list, not with an exception, which would
    // have left the result unset.
    ASSERT_TRUE(result->has_value());
    EXPECT_TRUE((*result)->empty());
    // Checked without waiting: by the time the listing has finished, its git process must already
    // be gone.
    EXPECT_TRUE(processesMentioning(repo.string()).empty());
}

TEST(TrackedFiles, HangingGitIsStoppedAtTheGatheringsDeadline) {
    test::TempDir temp;
    const fs::path repo = makeHangingRepository(temp / "hanging");
    SystemScheduler scheduler;
    EditorHints::Input input{
        .windowTitle = "flumox.rs \u2014 quillproj",
        .titleStyle = EditorHints::TitleStyle::vscode,
        .files = [repo] { return ProjectFiles::trackedFiles(repo); },
        .readGate = std::make_shared<EditorHints::ReadGate>(),
    };
    const std::vector<VocabularyBias::Term> terms =
        blockingWait(EditorHints::gather(std::move(input), EditorHints::defaultDeadline, scheduler));
    // The listing hangs past the deadline, so the terms come from the window title alone: "flumox"
    // from the file name without its extension, and "quillproj" from the project.
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].text, "flumox");
    EXPECT_EQ(terms[1].text, "quillproj");
    // Polled, unlike the check after a cancellation, because gather() may return at its deadline
    // before git has ended.
    EXPECT_TRUE(test::holdsWithin([&] { return processesMentioning(repo.string()).empty(); }));
}
