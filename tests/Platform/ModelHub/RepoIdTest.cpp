/*
 * Checks the pure rules around the model cache: which repository names parse, how names and
 * references turn into paths under the cache root, where that root is by default, and how progress
 * becomes a fraction. Names and references end up as path components, so many cases try to leave
 * the folder. No server is involved; the files needed are written by the tests.
 */
#include <gtest/gtest.h>

#include "Platform/ModelHub/ModelHub.hpp"
#include "Support/Paths/Paths.hpp"
#include "support/TempDir.hpp"

#include <cstdlib>
#include <fstream>

namespace quillbox {
namespace {

TEST(HubRepoIdTest, AcceptsOnlyOwnerSlashNameOfSafeCharacters) {
    for (const char* good : {"mlx-community/gemma-4-e4b-it-4bit", "a/b", "Owner_1/x.y-z", "hushwell/s1-mini"}) {
        const auto id = HubRepoId::parse(good);
        ASSERT_TRUE(id) << good;
        EXPECT_EQ(id->text(), good);
    }
    // Among the rules shown: exactly one slash, no part starting with a dot or a dash, no two dots
    // in a row, and no spaces, backslashes, line breaks or non-ASCII letters.
    for (const char* bad : {"", "a", "a/", "/b", "a/b/c", "../b", "a/..", "a/.hidden", ".a/b", "-a/b", "a/-b",
                            "a/b c", "a/b..c", "a\\b/c", "ä/b", "a/b\n"}) {
        EXPECT_FALSE(HubRepoId::parse(bad)) << bad;
    }
    EXPECT_EQ(HubRepoId::parse("mlx-community/Qwen3-4B")->cacheFolderName(), "models--mlx-community--Qwen3-4B");
}

TEST(HubCacheTest, ResolvesReferencesInsideTheRepositoryFolderOnly) {
    test::TempDir root;
    const HubCache cache(root.path());
    const HubRepoId repo{"owner", "model"};
    const auto refs = root.path() / "models--owner--model" / "refs";
    std::filesystem::create_directories(refs);
    {
        // Each stream is a temporary that is flushed and closed at the end of its statement, so
        // the lookups below see complete files.
        std::ofstream(refs / "main") << "0123456789abcdef0123456789abcdef01234567";
        std::ofstream(refs / "broken") << "../../elsewhere";
    }
    EXPECT_EQ(cache.resolveReference(repo, "main"), "0123456789abcdef0123456789abcdef01234567");
    EXPECT_EQ(cache.resolveReference(repo, "missing"), std::nullopt);
    // A reference naming a path, or pointing outside the snapshots, is none.
    EXPECT_EQ(cache.resolveReference(repo, "../refs/main"), std::nullopt);
    // This file exists and can be read; it is its content that gets refused.
    EXPECT_EQ(cache.resolveReference(repo, "broken"), std::nullopt);
    // No such folder was created: the path is computed without looking at the disk.
    EXPECT_EQ(cache.snapshotFolder(repo, "abc"), root.path() / "models--owner--model" / "snapshots" / "abc");
    EXPECT_EQ(cache.snapshotFolder(repo, ".."), std::nullopt);
    EXPECT_EQ(cache.snapshotFolder(repo, "a/b"), std::nullopt);
}

TEST(HubCacheTest, DefaultRootFollowsTheHubsVariablesThenTheCacheFolder) {
    test::TempDir folder;
    ::unsetenv("HF_HUB_CACHE");
    ::unsetenv("HF_HOME");
    Paths::setOverride(Paths::Base::cache, folder.path());
    EXPECT_EQ(HubCache::defaultRoot(), folder.path() / "huggingface" / "hub");
    ::setenv("HF_HOME", (folder / "home").c_str(), 1);
    EXPECT_EQ(HubCache::defaultRoot(), folder.path() / "home" / "hub");
    ::setenv("HF_HUB_CACHE", (folder / "cache").c_str(), 1);
    // HF_HOME is still set here, so this also proves which variable wins. HF_HUB_CACHE is taken as
    // it is, while HF_HOME gets "hub" appended.
    EXPECT_EQ(HubCache::defaultRoot(), folder.path() / "cache");
    ::unsetenv("HF_HUB_CACHE");
    ::unsetenv("HF_HOME");
    // The override is process-wide, like the variables, and would otherwise carry over into later
    // tests.
    Paths::clearOverrides();
}

TEST(TransferProgressTest, FractionOfTheBytes) {
    EXPECT_DOUBLE_EQ((TransferProgress{25, 100}).fractionCompleted(), 0.25);
    // Nothing to transfer counts as finished, and the division by zero is avoided.
    EXPECT_DOUBLE_EQ((TransferProgress{0, 0}).fractionCompleted(), 1.0);
}

}  // namespace
}  // namespace quillbox
