/*
 * Runs model snapshot downloads against a fake hub and checks both ends: what lands in the cache
 * folder and how many requests the hub saw. The fixture ties one client to one hub and one
 * temporary cache; a test adds a repository to the hub first, then fetches. Downloaded bytes live
 * under blobs, the snapshot folder links to them, and refs maps a branch to its commit. Failed and
 * cancelled downloads are judged by what they leave in those three places.
 */
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <thread>
#include <mutex>

#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Cancellation.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "Support/Files/Files.hpp"
#include "support/FakeModelHub.hpp"
#include "support/PromiseDelivery.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

const std::string commit = "1111111111111111111111111111111111111111";

class CurlModelHubClientTest : public ::testing::Test {
protected:
    CurlModelHubClientTest() : client_(CurlModelHubClient::Configuration{hub_.baseURL(), cache_.path(), 5, 10}) {}

    test::FakeModelHub::Repo repo() const {
        return {"owner/model",
                commit,
                {{"main", commit}},
                {{"config.json", R"({"model_type":"test"})"},
                 {"tokenizer.json", R"({"version":"1.0"})"},
                 {"model.safetensors", std::string(100000, 'w'), true},
                 {"README.md", "# readme"}}};
    }

    // Blocks until the download task ends and hands back the snapshot folder. A failure comes out
    // of this call as an exception, so a test can wrap it in EXPECT_THROW.
    fs::path fetch(std::string revision = "main", std::vector<std::string> patterns = {"*.json", "*.safetensors"},
                   TransferProgressHandler progress = {}) {
        return blockingWait(
            client_.downloadSnapshot(HubRepoId{"owner", "model"}, std::move(revision), std::move(patterns), 8,
                                     std::move(progress)));
    }

    fs::path repoFolder() const { return cache_.path() / "models--owner--model"; }

    // Sorted because directory order is unspecified. With the error code passed in, a missing
    // blobs folder gives an empty list instead of an exception.
    std::vector<std::string> blobNames() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(repoFolder() / "blobs", error)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Declaration order matters: client_ is built from the hub's URL and the cache's path, so both
    // must come before it. Destruction runs in reverse, so the client goes first.
    test::FakeModelHub hub_;
    test::TempDir cache_;
    CurlModelHubClient client_;
};

TEST_F(CurlModelHubClientTest, DownloadsTheMatchingFilesIntoTheCacheLayout) {
    hub_.addRepo(repo());
    std::mutex mutex;
    std::vector<TransferProgress> reports;
    const fs::path folder = fetch("main", {"*.json", "*.safetensors"}, [&](const TransferProgress& progress) {
        // Keeps the vector intact should reports arrive from several threads. After fetch has
        // returned it is read without the lock.
        std::lock_guard lock(mutex);
        reports.push_back(progress);
    });

    EXPECT_EQ(folder, repoFolder() / "snapshots" / commit);
    EXPECT_EQ(readFile(repoFolder() / "refs" / "main"), commit);
    for (const auto& file : repo().files) {
        const fs::path path = folder / file.path;
        if (file.path == "README.md") {
            // symlink_status looks at the link itself, so a dangling link would be caught too,
            // where a plain exists would miss it.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "not asked for";
            continue;
        }
        ASSERT_TRUE(fs::is_symlink(path)) << file.path;
        EXPECT_TRUE(fs::read_symlink(path).is_relative());
        EXPECT_EQ(readFile(path), file.content);
        // The blob is named by the file's SHA-256.
        EXPECT_EQ(fs::canonical(path), fs::canonical(repoFolder() / "blobs" / sha256Hex(file.content)));
    }
    // Three files with different contents make three blobs; a leftover would be a fourth entry.
    EXPECT_EQ(blobNames().size(), 3u) << "no temporary file is left";

    ASSERT_FALSE(reports.empty());
    // The weights plus the byte lengths of config.json (21) and tokenizer.json (17). README.md
    // matches no pattern and must not count towards the total.
    const std::int64_t total = 100000 + 21 + 17;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].totalBytes, total);
        if (i > 0) {
            EXPECT_GE(reports[i].completedBytes, reports[i - 1].completedBytes);
        }
    }
    EXPECT_EQ(reports.back().completedBytes, total);
}

TEST_F(CurlModelHubClientTest, FilesAlreadyInTheCacheAreNotFetchedAgain) {
    hub_.addRepo(repo());
    fetch();
    EXPECT_EQ(hub_.fileRequestCount(), 3u);
    hub_.resetRequests();
    // By commit this time: the listing is asked for, the files are not.
    EXPECT_EQ(fetch(commit), repoFolder() / "snapshots" / commit);
    // The counters were reset after the first fetch, so this one request belongs to the second
    // fetch alone.
    EXPECT_EQ(hub_.requestCount(), 1u);
    EXPECT_EQ(hub_.fileRequestCount(), 0u);
}

// Each case serves something other than what the listing announces. The error must name the file
// or the failed check, and no link, blob or ref may remain.
TEST_F(CurlModelHubClientTest, ABadFileNeverTakesItsFinalName) {
    struct Case {
        const char* name;
        test::FakeModelHub::File weights;
        const char* message;
    };
    const std::string content(50000, 'w');
    // As long as content, so a size check passes and the hash has to find the difference.
    const std::string other(50000, 'x');
    const std::vector<Case> cases = {
        {"cut off", {"model.safetensors", content, true, std::nullopt, 20000}, "model.safetensors"},
        {"other bytes", {"model.safetensors", content, true, other, std::nullopt}, "SHA-256"},
        {"too long", {"model.safetensors", content, true, content + "tail", std::nullopt}, "model.safetensors"},
        {"too short, announced as such", {"model.safetensors", content, true, content.substr(0, 10), std::nullopt},
         "model.safetensors"},
        {"small file with other size", {"config.json", "{}", false, "{\"a\":1}", std::nullopt}, "config.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A cache of its own for each case, so anything found in it below comes from this case.
        test::TempDir cache;
        CurlModelHubClient client(CurlModelHubClient::Configuration{hub_.baseURL(), cache.path(), 5, 10});
        hub_.addRepo({"owner/model", commit, {{"main", commit}}, {c.weights}});
        try {
            blockingWait(client.downloadSnapshot(HubRepoId{"owner", "model"}, "main", {}, 8, {}));
            ADD_FAILURE() << "the download succeeded";
        } catch (const ModelHubError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        const fs::path folder = cache.path() / "models--owner--model";
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "snapshots" / commit / c.weights.path)));
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder / "blobs", error)) {
            ADD_FAILURE() << "left in the blobs: " << entry.path().filename();
        }
        // A ref written before the files were complete would let the branch name resolve to a
        // broken snapshot.
        EXPECT_FALSE(fs::exists(folder / "refs" / "main"));
    }
}

// Some of these names climb out of the folder or are absolute; "a//b.json" and "./x.json" would
// stay inside, yet are refused as well.
TEST_F(CurlModelHubClientTest, UnsafeFileNamesOfTheListingAreRefused) {
    for (const char* name : {"../escape.json", "sub/../../escape.json", "/tmp/escape.json", "a//b.json", "./x.json"}) {
        SCOPED_TRACE(name);
        hub_.resetRequests();
        hub_.addRepo({"owner/model", commit, {{"main", commit}}, {{"config.json", "{}"}, {name, "{}"}}});
        EXPECT_THROW(fetch("main", {"*.json"}), ModelHubError);
        // The listing also holds a good config.json. Zero file requests show that one bad name
        // stops the download before the first file is fetched.
        EXPECT_EQ(hub_.fileRequestCount(), 0u);
        EXPECT_FALSE(fs::exists(cache_.path() / "escape.json"));
        EXPECT_FALSE(fs::exists(cache_.path() / "models--owner--model" / "escape.json"));
    }
    // A nested path that stays inside the snapshot is fine.
    hub_.addRepo({"owner/model", commit, {{"main", commit}}, {{"sub/extra.json", "{\"k\":2}"}}});
    // The pattern has no folder part, yet it selects sub/extra.json: the star matches across
    // slashes.
    const fs::path folder = fetch("main", {"*.json"});
    EXPECT_EQ(readFile(folder / "sub" / "extra.json"), "{\"k\":2}");
}

TEST_F(CurlModelHubClientTest, ACancelledDownloadLeavesNoFinishedFile) {
    hub_.addRepo(repo());
    hub_.hold("model.safetensors");
    // Shared, because both this test and the spawned task hold on to it.
    auto promise = std::make_shared<std::promise<fs::path>>();
    std::future<fs::path> result = promise->get_future();
    const TaskHandle handle = spawn(
        ThreadPool::shared(),
        test::deliver(client_.downloadSnapshot(HubRepoId{"owner", "model"}, "main", {"*.json", "*.safetensors"}, 1, {}),
                promise));
    // The weights are asked for (after the two small files, one at a time).
    while (hub_.fileRequestCount() < 3) std::this_thread::yield();
    handle.requestStop();
    // Waits until the task has delivered its outcome, so the checks of the disk below do not race
    // with its cleanup.
    EXPECT_THROW(result.get(), CancellationError);
    // Released after the result is in: cancelling must work while the hub still holds back its
    // answer.
    hub_.release();
    EXPECT_FALSE(fs::exists(fs::symlink_status(repoFolder() / "snapshots" / commit / "model.safetensors")));
    // The two small files may have finished before the stop, so their blobs are allowed; the
    // weights' blob and partial files are not.
    for (const std::string& name : blobNames()) {
        EXPECT_NE(name, sha256Hex(std::string(100000, 'w')));
        EXPECT_FALSE(name.ends_with(".incomplete")) << name;
    }
    EXPECT_FALSE(fs::exists(repoFolder() / "refs" / "main"));
}

TEST_F(CurlModelHubClientTest, UnknownRepositoriesAndRevisionsFail) {
    hub_.addRepo(repo());
    try {
        blockingWait(client_.downloadSnapshot(HubRepoId{"owner", "missing"}, "main", {}, 8, {}));
        ADD_FAILURE() << "no failure";
    } catch (const ModelHubError& error) {
        EXPECT_NE(std::string(error.what()).find("owner/missing"), std::string::npos) << error.what();
    }
    EXPECT_THROW(fetch("no-such-branch"), ModelHubError);
    EXPECT_FALSE(fs::exists(repoFolder() / "refs" / "no-such-branch"));

    // Nothing is expected to listen on this local port. A refused connection must surface as the
    // same error type as an answer from the hub.
    CurlModelHubClient unreachable(CurlModelHubClient::Configuration{"http://127.0.0.1:1", cache_.path(), 5, 10});
    EXPECT_THROW(blockingWait(unreachable.downloadSnapshot(HubRepoId{"owner", "model"}, "main", {}, 8, {})),
                 ModelHubError);
}

}  // namespace
}  // namespace quillbox
