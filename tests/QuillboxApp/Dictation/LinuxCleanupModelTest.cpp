// The cleaner hosts over the real MLX cleaner on this platform: the model's
// files are found in a hub cache that the test fills, and the language-model
// runtime of Linux cannot run them. The hosts must say so plainly.

#include <fstream>

#include <gtest/gtest.h>

#include "CleanupModelsFixture.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/ModelHub/Curl/CurlModelHubClient.hpp"
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "QuillboxApp/Dictation/CleanupSelection.hpp"
#include "QuillboxApp/Dictation/MLXSmartModel.hpp"
#include "support/TempDir.hpp"

namespace quillbox::test {
namespace {

namespace fs = std::filesystem;

class LinuxCleanupModelTest : public CleanupModelsFixture {
protected:
    LinuxCleanupModelTest()
        // Nothing listens on port 1: the test never reaches a real hub.
        : client_(std::make_shared<CurlModelHubClient>(
              CurlModelHubClient::Configuration{"http://127.0.0.1:1", cache_.path(), 5, 5})) {}

    // The selection as the application builds it: the catalog's models of the
    // fast and the thorough level.
    std::shared_ptr<CleanupSelection> selection() {
        const CleanerCatalog catalog(CleanerCatalog::Backends{.makeHubClient = [client = client_] { return client; },
                                                              .runtime = std::make_shared<LinuxLanguageModelRuntime>(),
                                                              .tokenizers = std::make_shared<LinuxTokenizerLibrary>()});
        auto fast = std::make_shared<MLXSmartModel>(catalog.makeSmartCleanup(CleanupLevel::light));
        auto thorough = std::make_shared<MLXSmartModel>(catalog.makeSmartCleanup(CleanupLevel::medium));
        return CleanupSelection::make(fast, thorough, savedLevel(), nullptr, services());
    }

    void storeFiles(const MLXCleaner::Spec& spec) {
        fs::path folder = client_->cache().snapshotFolder(*HubRepoId::parse(spec.repo), spec.revision).value();
        fs::create_directories(folder);
        for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"}) std::ofstream(folder / name) << "{}";
    }

    static const MLXCleaner::Spec& spec(std::string_view id) {
        for (const auto& row : MLXCleaner::Spec::all())
            if (row.id == id) return row;
        throw std::logic_error("no such model");
    }

    TempDir cache_;
    std::shared_ptr<CurlModelHubClient> client_;
};

// Neither model can run here, with or without its files: both hosts are
// unavailable from the start, offer no download, never try a load, and a
// take keeps its rule-based text at once.
TEST_F(LinuxCleanupModelTest, ModelsThatCannotRunHereAreNotAvailableOnLinux) {
    for (const bool withFiles : {false, true}) {
        SCOPED_TRACE(withFiles ? "files in the cache" : "no files");
        if (withFiles) storeFiles(spec("gemma-4-e4b-it-4bit"));
        setLevel(CleanupLevel::medium);
        auto selection = this->selection();
        auto log = record(selection->thorough());
        selection->fast().start();
        selection->thorough().start();
        selection->download();
        main.drain();

        const std::string reason =
            LinuxLanguageModelRuntime().unavailableReason("mlx-community/gemma-4-e4b-it-4bit").value();
        EXPECT_EQ(selection->state(), CleanerState::unavailable(reason));
        EXPECT_TRUE(selection->stateFor(CleanupLevel::light).is<CleanerState::Unavailable>());
        EXPECT_EQ(selection->state().shortStatus(), "NOT AVAILABLE ON LINUX");
        // Neither a model the user did not choose nor a runtime a Linux user cannot get is named.
        EXPECT_EQ(selection->unavailableReason(), std::string(transformsUnavailable));
        for (const char* foreign : {"Apple", "MLX"}) EXPECT_EQ(reason.find(foreign), std::string::npos) << reason;

        SmartCleanupRequest request;
        request.text = "please send the report to the team today";
        request.level = CleanupLevel::medium;
        auto cleaned = launch(selection->cleanup(request, 2s));
        ASSERT_TRUE(runUntil([&] { return cleaned->done; }));
        ASSERT_TRUE(cleaned->value) << cleaned->error.value_or("");
        EXPECT_FALSE(cleaned->value->has_value());
        EXPECT_TRUE(log->states.empty()) << "no download or load was tried";
        EXPECT_TRUE(lines("failed to load").empty());

        auto transformed = launch(selection->transform(TextTransform::fixGrammar, "a text"));
        main.drain();
        ASSERT_TRUE(transformed->done);
        EXPECT_EQ(transformed->error,
                  "AI transforms need a language-model runtime that is not available on Linux.");
    }
}

}  // namespace
}  // namespace quillbox::test
