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

TEST_F(LinuxCleanupModelTest, ModelsWithoutFilesShowNotDownloaded) {
    auto selection = this->selection();
    selection->fast().start();
    selection->thorough().start();
    main.drain();
    EXPECT_EQ(selection->state(), CleanerState::absent());
    EXPECT_EQ(selection->state().shortStatus(), "NOT DOWNLOADED");
    EXPECT_EQ(selection->modelName(), "S1-mini by Hushwell");
    EXPECT_EQ(selection->downloadSizeMB(), 1447);
    EXPECT_EQ(selection->unavailableReason(),
              "AI transforms need the Gemma 4 E4B cleanup model. Download it in Settings, then try again.");
}

TEST_F(LinuxCleanupModelTest, AModelThatCannotRunHereFailsWithTheRuntimesReason) {
    setLevel(CleanupLevel::medium);
    storeFiles(spec("gemma-4-e4b-it-4bit"));
    auto selection = this->selection();
    EXPECT_EQ(selection->thorough().state(), CleanerState::unloaded());
    selection->fast().start();
    selection->thorough().start();
    ASSERT_TRUE(runUntil([&] { return selection->thorough().state().is<CleanerState::Failed>(); }))
        << describe(selection->thorough().state());

    const std::string reason =
        LinuxLanguageModelRuntime().unavailableReason("mlx-community/gemma-4-e4b-it-4bit").value();
    EXPECT_EQ(selection->state(), CleanerState::failed(reason));
    EXPECT_EQ(selection->state().shortStatus(), "UNAVAILABLE");
    EXPECT_EQ(selection->unavailableReason(), "Gemma 4 E4B couldn\u2019t load: " + reason);
    EXPECT_EQ(lines("model gemma-4-e4b-it-4bit failed to load: " + reason).size(), 1u);

    // A dictation keeps its rule-based text; a transform is refused with the reason.
    SmartCleanupRequest request;
    request.text = "please send the report to the team today";
    request.level = CleanupLevel::medium;
    auto log = record(selection->thorough());
    auto cleaned = launch(selection->cleanup(request, 2s));
    // The request retries the load, which fails again.
    ASSERT_TRUE(runUntil([&] { return log->states.size() == 3; }));
    advance(20ms);
    // Giving the request back reconciles again: with the level still medium,
    // the load is tried once more.
    ASSERT_TRUE(runUntil([&] { return cleaned->done && log->states.size() == 6; }));
    std::vector<CleanerState> round = {CleanerState::unloaded(), CleanerState::loading(),
                                       CleanerState::failed(reason)};
    std::vector<CleanerState> expected = round;
    expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(log->states, expected);
    ASSERT_TRUE(cleaned->value) << cleaned->error.value_or("");
    EXPECT_FALSE(cleaned->value->has_value());
    EXPECT_EQ(selection->thoroughRequests(), 0);

    auto transformed = launch(selection->transform(TextTransform::fixGrammar, "a text"));
    main.drain();
    ASSERT_TRUE(transformed->done);
    EXPECT_EQ(transformed->error, "Gemma 4 E4B couldn\u2019t load: " + reason);
}

}  // namespace
}  // namespace quillbox::test
