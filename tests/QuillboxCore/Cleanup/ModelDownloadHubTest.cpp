// The snapshot source and the MLX cleaner against a fake hub on a loopback
// server: which requests reach the network, and what lands in the cache.

#include <gtest/gtest.h>

#include <mutex>

#include "Platform/LanguageModelRuntime/Fake/FakeLanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "QuillboxCore/Cleanup/MLXCleaner.hpp"
#include "QuillboxCore/Cleanup/ModelDownload.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "support/FakeModelHub.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

// Forty lower-case hex digits, the form that counts as a commit hash. A request that names it
// therefore needs no reference such as "main" in the cache.
const std::string commit = "2222222222222222222222222222222222222222";
// Of the four files the fixture puts in the repository, notes.txt matches neither pattern, so a
// full download through these patterns fetches three.
const std::vector<std::string> patterns = {"*.safetensors", "*.json"};

class ModelDownloadHubTest : public ::testing::Test {
protected:
    // The client's configuration reads the hub's address and the cache path, so both members must
    // exist before client_ is built. The repository is added afterwards, which is early enough
    // because building the fixture sends no request for it.
    ModelDownloadHubTest()
        : client_(std::make_shared<CurlModelHubClient>(
              CurlModelHubClient::Configuration{hub_.baseURL(), cache_.path(), 5, 10})) {
        hub_.addRepo({"owner/model",
                      commit,
                      {{"main", commit}},
                      {{"config.json", R"({"model_type":"test"})"},
                       {"tokenizer.json", R"({"version":"1.0"})"},
                       {"model.safetensors", std::string(30000, 'w'), true},
                       {"notes.txt", "not wanted"}}});
    }

    // The cache names the folder after the commit, not after the reference asked for:
    // "owner/model" at "main" ends up in models--owner--model/snapshots/2222…
    fs::path snapshot() const { return cache_.path() / "models--owner--model" / "snapshots" / commit; }

    // Fills the cache through the client, then forgets the requests.
    void downloadFirst() {
        blockingWait(client_->downloadSnapshot(HubRepoId{"owner", "model"}, "main", patterns, 8, {}));
        // Without this reset the requests that filled the cache would count in the tests that
        // expect zero or one request afterwards.
        hub_.resetRequests();
    }

    // Each call builds its own downloader over the shared client, so what one call leaves for the
    // next is in the cache folder or the client. Failures come out of blockingWait as exceptions,
    // which the tests catch as CleanerError.
    fs::path request(bool offline, bool useLatest, std::optional<std::string> revision = std::nullopt,
                     std::string id = "owner/model") {
        HubDownloader downloader(client_, offline);
        return blockingWait(downloader.download(std::move(id), std::move(revision), patterns, useLatest, {}));
    }

    // The declaration order matters: members are initialised in this order, and client_ reads from
    // both hub_ and cache_. On teardown client_ gives up its reference first, before the folder
    // and the server go away.
    test::FakeModelHub hub_;
    test::TempDir cache_;
    std::shared_ptr<CurlModelHubClient> client_;
};

// Runs the eight combinations of the three flags. A download is expected when the request is
// online and either use-latest is set or the snapshot is incomplete. Offline, a complete snapshot
// is returned as it is and an incomplete one is an error, whatever use-latest says.
TEST_F(ModelDownloadHubTest, UseLatestAndOfflineDecideWhetherTheHubIsAsked) {
    enum class Outcome { local, download, notDownloaded };
    struct Case {
        bool useLatest;
        bool offline;
        bool complete;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {false, false, true, Outcome::local},      {false, false, false, Outcome::download},
        {false, true, true, Outcome::local},       {false, true, false, Outcome::notDownloaded},
        {true, false, true, Outcome::download},    {true, false, false, Outcome::download},
        {true, true, true, Outcome::local},        {true, true, false, Outcome::notDownloaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "use-latest " << c.useLatest << ", offline " << c.offline << ", complete "
                                        << c.complete);
        // The cases share one fixture, so the repository's cache folder is removed to keep a
        // download made by one case from making the next one complete.
        fs::remove_all(cache_.path() / "models--owner--model");
        if (c.complete) downloadFirst();
        // downloadFirst resets the count itself. This reset is for the incomplete cases, which
        // would otherwise still see the requests of the case before them.
        hub_.resetRequests();
        // Capturing starts after downloadFirst, so the output holds what this request prints and
        // nothing from the setup. The captured text is fetched after the try block because both
        // paths must end the capture before the next case starts a new one.
        testing::internal::CaptureStdout();
        try {
            const fs::path folder = request(c.offline, c.useLatest);
            // Getting this far means that a folder was returned, which is wrong for a case that
            // expects the error.
            EXPECT_NE(c.outcome, Outcome::notDownloaded);
            EXPECT_EQ(folder, snapshot());
            // The request named no revision, yet an offline check for "main" must succeed: the
            // cache has to hold the reference as well as the files.
            EXPECT_TRUE(HubDownloader(client_, true).isDownloaded("owner/model", "main"));
        } catch (const CleanerError& error) {
            EXPECT_EQ(c.outcome, Outcome::notDownloaded) << error.what();
            EXPECT_EQ(error, CleanerError::unavailable("owner/model is not downloaded"));
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        if (c.outcome == Outcome::download) {
            // The exact count differs between cases: with a complete cache and use-latest set,
            // asking for the listing is enough. The 100% line is expected even then, with no file
            // left to fetch.
            EXPECT_GT(hub_.requestCount(), 0u);
            EXPECT_NE(printed.find("[download owner/model] 100%\n"), std::string::npos) << printed;
        } else {
            EXPECT_EQ(hub_.requestCount(), 0u);
            EXPECT_EQ(printed, "");
        }
    }
}

TEST_F(ModelDownloadHubTest, RevisionsAndIds) {
    downloadFirst();
    // By commit: no reference needed.
    EXPECT_EQ(request(true, false, commit), snapshot());
    // An offline downloader answers from the cache, so its checks add nothing to the request count
    // tested at the end.
    HubDownloader offline(client_, true);
    EXPECT_TRUE(offline.isDownloaded("owner/model", commit));
    EXPECT_TRUE(offline.isDownloaded("owner/model", "main"));
    // With one upper-case letter it is a reference name, and the cache has none of that name.
    std::string upper = commit;
    // Still forty hex digits, but no longer a commit hash, so the lookup goes by reference name
    // and fails even though the letters come from the same kind of string.
    upper[5] = 'A';
    EXPECT_FALSE(offline.isDownloaded("owner/model", upper));
    EXPECT_FALSE(offline.isDownloaded("owner/other", "main"));
    // An id that is not well formed gives false here, while a download with such an id, below,
    // throws.
    EXPECT_FALSE(offline.isDownloaded("../owner", "main"));

    // The ids have no slash, a path climbing upwards, three parts, and a leading hyphen. The
    // requests are online with use-latest set, a combination that would go to the hub for a valid
    // id, so the zero count at the end shows that the id is refused before any request.
    for (const char* id : {"owner", "../etc/passwd", "owner/model/extra", "-owner/model"}) {
        try {
            request(false, true, std::nullopt, id);
            ADD_FAILURE() << id;
        } catch (const CleanerError& error) {
            EXPECT_EQ(error, CleanerError::failed("Invalid Hugging Face repository id '" + std::string(id) + "'"));
        }
    }
    EXPECT_EQ(hub_.requestCount(), 0u);
}

// The weight file in the snapshot is a link, so the test resolves it with canonical and deletes
// the target. Removing the snapshot path itself would take away the link and leave the blob in
// place.
TEST_F(ModelDownloadHubTest, ASnapshotThatLosesAShardIsIncompleteAgain) {
    downloadFirst();
    HubDownloader offline(client_, true);
    ASSERT_TRUE(offline.isDownloaded("owner/model", "main"));
    // The blob behind the link goes away: the link is left dangling.
    fs::remove(fs::canonical(snapshot() / "model.safetensors"));
    EXPECT_FALSE(offline.isDownloaded("owner/model", "main"));
    // Online, the next request fetches it again.
    EXPECT_EQ(request(false, false), snapshot());
    // One file request, not three: the config and the tokenizer are still in the cache and are not
    // fetched again.
    EXPECT_EQ(hub_.fileRequestCount(), 1u);
    EXPECT_TRUE(offline.isDownloaded("owner/model", "main"));
}

// Puts a whole cleaner on top of the same hub and cache, with a fake runtime and tokenizer library
// in place of real models. Time comes from a manual scheduler.
class MLXCleanerHubTest : public ModelDownloadHubTest {
protected:
    MLXCleanerHubTest() : runtime_(std::make_shared<FakeLanguageModelRuntime>(scheduler_)) {}

    std::unique_ptr<MLXCleaner> make() {
        // An existing spec serves as a template, and its repository and revision are replaced so
        // that it points at the fake hub. As the revision is a commit, no reference is needed to
        // find the snapshot.
        MLXCleaner::Spec spec = MLXCleaner::Spec::all()[1];
        spec.repo = "owner/model";
        spec.revision = commit;
        return std::make_unique<MLXCleaner>(
            spec, client_, false,
            MLXCleaner::Services{runtime_, std::make_shared<FakeTokenizerLibrary>(), &scheduler_.clock()});
    }

    // Must stay above runtime_, whose constructor call takes it, and it also has to outlive the
    // cleaners, which hold a pointer to its clock.
    ManualScheduler scheduler_;
    std::shared_ptr<FakeLanguageModelRuntime> runtime_;
};

// The cache is empty and the cleaner is built as in the prepare test, which does download. The
// zero request count is therefore due to load itself and not to an offline setting.
TEST_F(MLXCleanerHubTest, LoadNeverGoesOnline) {
    auto cleaner = make();
    try {
        blockingWait(cleaner->load());
        ADD_FAILURE() << "no error";
    } catch (const CleanerError& error) {
        EXPECT_STREQ(error.what(), "owner/model is not downloaded");
    }
    EXPECT_EQ(hub_.requestCount(), 0u);
    EXPECT_FALSE(cleaner->isLoaded());
}

TEST_F(MLXCleanerHubTest, PrepareDownloadsWhatIsMissingThenLoads) {
    auto cleaner = make();
    testing::internal::CaptureStdout();
    const PrepareTimings timings = blockingWait(cleaner->prepareMeasured());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(timings.downloaded);
    // Zero is allowed because the cleaner measures with the manual scheduler's clock, which this
    // test does not advance.
    EXPECT_GE(timings.downloadSeconds, 0);
    EXPECT_TRUE(cleaner->isLoaded());
    EXPECT_TRUE(cleaner->isDownloaded());
    EXPECT_EQ(hub_.fileRequestCount(), 3u);
    // One load, from the snapshot folder itself: the folder the download returned is the one
    // handed to the runtime.
    ASSERT_EQ(runtime_->calls().loadedFolders.size(), 1u);
    EXPECT_EQ(runtime_->calls().loadedFolders[0], snapshot());
}

TEST_F(MLXCleanerHubTest, DownloadAlwaysAsksTheHubAndDoesNotLoad) {
    downloadFirst();
    auto cleaner = make();
    // The progress callback may run on a thread other than the test's, so the vector is guarded.
    // It is read without the lock below because blockingWait has returned by then.
    std::mutex mutex;
    std::vector<double> fractions;
    testing::internal::CaptureStdout();
    blockingWait(cleaner->download([&](double fraction) {
        std::lock_guard lock(mutex);
        fractions.push_back(fraction);
    }));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(hub_.requestCount(), 1u) << "the listing; the files are in the cache";
    EXPECT_FALSE(cleaner->isLoaded());
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_NE(printed.find("[download owner/model] 100%"), std::string::npos);
    // The download goes through the runtime exactly once with use-latest set. Without that flag
    // the complete cache would have answered and the request count above would be zero.
    EXPECT_EQ(runtime_->calls().useLatestFlags, std::vector<bool>{true});
}

TEST_F(MLXCleanerHubTest, AModelThatCannotRunHereIsNeverFetched) {
    MLXCleaner::Spec spec = MLXCleaner::Spec::all()[1];
    spec.repo = "owner/model";
    spec.revision = commit;
    // The real Linux runtime is used because it gives a reason for refusing this model. If it gave
    // none, value() below would throw and the test would fail before the first call.
    auto linuxRuntime = std::make_shared<LinuxLanguageModelRuntime>();
    MLXCleaner cleaner(spec, client_, false,
                       MLXCleaner::Services{linuxRuntime, std::make_shared<FakeTokenizerLibrary>(), &scheduler_.clock()});
    const CleanerError expected = CleanerError::unavailable(linuxRuntime->unavailableReason("owner/model").value());
    // Compares the whole error with the runtime's own reason, so failing for another cause, such
    // as a missing download, does not count as a refusal.
    auto expectRefused = [&](auto call, const char* name) {
        try {
            call();
            ADD_FAILURE() << name << " succeeded";
        } catch (const CleanerError& error) {
            EXPECT_EQ(error, expected) << name;
        }
    };
    expectRefused([&] { blockingWait(cleaner.download({})); }, "download");
    expectRefused([&] { blockingWait(cleaner.prepareMeasured()); }, "prepare");
    expectRefused([&] { blockingWait(cleaner.load()); }, "load");
    EXPECT_EQ(hub_.requestCount(), 0u) << "not even the listing";
    // The refusal must also leave the cache untouched, without even a snapshot folder.
    EXPECT_FALSE(fs::exists(snapshot()));
}

}  // namespace
}  // namespace quillbox
