/*
 * Checks the catalog that lists the available cleaners and builds them by id or by cleanup level.
 * The fixture hands it fake back ends and a hub factory that counts its calls, so cleaners can be
 * made without loading a model. Entries, ids and the local model table have to agree in content
 * and order, as callers may use any of them to find a row. Further tests use the Linux back ends,
 * whose names must say what cannot run, and a catalog with no back ends at all.
 */
#include "QuillboxCore/Cleanup/CleanerCatalog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "Platform/LanguageModelRuntime/Fake/FakeLanguageModelRuntime.hpp"
#include "Platform/LanguageModelRuntime/Linux/LinuxLanguageModelRuntime.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "Platform/SystemLanguageModel/Fake/FakeSystemLanguageModel.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Scheduler.hpp"
#include "support/OfflineHub.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using test::OfflineHub;

// The order matters: tests index into it, the error for an unknown id prints it, and the first six
// rows must line up with MLXCleaner::Spec::all().
const std::vector<std::string> kIDs = {
    "gemma-4-e2b-it-4bit", "gemma-4-e4b-it-4bit", "qwen3-4b-instruct-2507-4bit", "llama-3.2-3b-instruct-4bit",
    "phi-4-mini-instruct-4bit", "hushwell-s1-mini", "apple-foundation-model", "claude-haiku-cli",
};

class CleanerCatalogTest : public ::testing::Test {
protected:
    // Members are built in the order written and destroyed in reverse. The catalog's initialiser
    // uses the cache, scheduler, counter and system model, so it has to stay last.
    test::TempDir cache;
    ManualScheduler scheduler;
    std::atomic<int> hubClients{0};
    // Kept by the fixture as well as given to the catalog, so that a test can change the model's
    // availability after a cleaner has been made.
    std::shared_ptr<FakeSystemLanguageModel> systemModel = std::make_shared<FakeSystemLanguageModel>();
    const CleanerCatalog catalog{CleanerCatalog::Backends{
        .makeHubClient =
            [this] {
                ++hubClients;
                return std::make_shared<OfflineHub>(cache.path());
            },
        .runtime = std::make_shared<FakeLanguageModelRuntime>(scheduler),
        .tokenizers = std::make_shared<FakeTokenizerLibrary>(),
        .systemModel = systemModel,
        .clock = &scheduler.clock()}};
};

TEST_F(CleanerCatalogTest, ListsTheEightCleanersInOrder) {
    EXPECT_EQ(CleanerCatalog::ids(), kIDs);
    const std::vector<CleanerCatalog::Entry> expected = {
        {"gemma-4-e2b-it-4bit", "Gemma 4 E2B it (MLX 4-bit)"},
        {"gemma-4-e4b-it-4bit", "Gemma 4 E4B it (MLX 4-bit)"},
        {"qwen3-4b-instruct-2507-4bit", "Qwen3 4B Instruct 2507 (MLX 4-bit)"},
        {"llama-3.2-3b-instruct-4bit", "Llama 3.2 3B Instruct (MLX 4-bit)"},
        {"phi-4-mini-instruct-4bit", "Phi-4-mini Instruct (MLX 4-bit)"},
        {"hushwell-s1-mini", "Hushwell S1-mini (BF16, native prompt)"},
        {"apple-foundation-model", "Apple on-device model (FoundationModels)"},
        {"claude-haiku-cli", "Claude Haiku via claude CLI (quality ceiling)"},
    };
    EXPECT_EQ(catalog.entries(), expected);
    // The local rows come from the model table itself.
    const auto& specs = MLXCleaner::Spec::all();
    // The loop below indexes both lists, so a different size has to end the test first.
    ASSERT_EQ(specs.size(), 6u);
    for (std::size_t index = 0; index < specs.size(); ++index)
        EXPECT_EQ((CleanerCatalog::Entry{specs[index].id, specs[index].displayName}), expected[index]);
}

TEST_F(CleanerCatalogTest, MakesANewCleanerForEveryRow) {
    for (const auto& entry : catalog.entries()) {
        SCOPED_TRACE(entry.id);
        auto first = catalog.make(entry.id);
        auto second = catalog.make(entry.id);
        ASSERT_TRUE(first && second);
        // Both cleaners are alive at this point, so different addresses mean different objects and
        // not a reused one.
        EXPECT_NE(first.get(), second.get());
        EXPECT_EQ(first->id(), entry.id);
        EXPECT_EQ(first->displayName(), entry.displayName);
        // A row is built as an MLXCleaner exactly when the model table has a spec for it; the two
        // sides may not drift apart.
        EXPECT_EQ(dynamic_cast<MLXCleaner*>(first.get()) != nullptr, CleanerCatalog::mlxSpec(entry.id).has_value());
    }
    // Each local-model cleaner got a hub client of its own.
    EXPECT_EQ(hubClients.load(), 12);
}

TEST_F(CleanerCatalogTest, OnLinuxTheCleanersThatCannotRunSaySo) {
    const CleanerCatalog linux{CleanerCatalog::Backends{
        .makeHubClient = [this] { return std::make_shared<OfflineHub>(cache.path()); },
        .runtime = std::make_shared<LinuxLanguageModelRuntime>(),
        .tokenizers = std::make_shared<LinuxTokenizerLibrary>(),
        .systemModel = std::make_shared<LinuxSystemLanguageModel>(),
        .clock = &scheduler.clock()}};
    const std::vector<CleanerCatalog::Entry> entries = linux.entries();
    ASSERT_EQ(entries.size(), kIDs.size());
    // `index + 1 < size` leaves out the last row, the command-line tool, whose name gets no
    // suffix.
    for (std::size_t index = 0; index + 1 < entries.size(); ++index) {
        EXPECT_EQ(entries[index].id, kIDs[index]);
        EXPECT_TRUE(entries[index].displayName.ends_with(" (unavailable on Linux)")) << entries[index].displayName;
    }
    // The suffix is appended to the full name, so it follows the brackets that are already there.
    EXPECT_EQ(entries[1].displayName, "Gemma 4 E4B it (MLX 4-bit) (unavailable on Linux)");
    EXPECT_EQ(entries[6].displayName, "Apple on-device model (FoundationModels) (unavailable on Linux)");
    // The command-line tool really runs here and keeps its name.
    EXPECT_EQ(entries[7], (CleanerCatalog::Entry{"claude-haiku-cli", "Claude Haiku via claude CLI (quality ceiling)"}));
    // A local-model cleaner names itself as its row does.
    EXPECT_EQ(linux.make("hushwell-s1-mini")->displayName(), entries[5].displayName);
}

TEST_F(CleanerCatalogTest, SystemAndCommandLineCleanersKeepTheirProperties) {
    auto claude = catalog.make("claude-haiku-cli");
    EXPECT_FALSE(claude->timingsAreRepresentative());
    EXPECT_EQ(claude->modelDirectory(), std::nullopt);
    auto apple = catalog.make("apple-foundation-model");
    EXPECT_EQ(apple->modelDirectory(), std::nullopt);
    EXPECT_TRUE(apple->timingsAreRepresentative());
    // It runs the system model the catalog was given.
    systemModel->setAvailability(SystemModelAvailability::unavailable(SystemModelAvailability::UnavailableReason::modelNotReady));
    try {
        blockingWait(apple->prepare());
        ADD_FAILURE() << "prepared";
    } catch (const CleanerError& error) {
        EXPECT_STREQ(error.what(), "Unavailable: the on-device model is not downloaded yet");
    }
}

TEST_F(CleanerCatalogTest, UnknownIdsAreRejectedCaseSensitively) {
    // Ids must match in full and in case: `gemma` begins two valid ids and is still refused, as is
    // the empty string.
    for (const std::string id : {"Claude-Haiku-CLI", "GEMMA-4-E4B-IT-4BIT", "", "gemma"}) {
        SCOPED_TRACE(id);
        try {
            catalog.make(id);
            ADD_FAILURE() << "made a cleaner";
        } catch (const CleanerCatalogError& error) {
            // The error keeps the id as it was given and the list of valid ids, and both take part
            // in equality.
            EXPECT_EQ(error, CleanerCatalogError::unknownCleaner(id, kIDs));
            EXPECT_EQ(std::string(error.what()),
                      "Unknown cleaner '" + id +
                          "'. Valid ids: gemma-4-e2b-it-4bit, gemma-4-e4b-it-4bit, qwen3-4b-instruct-2507-4bit, "
                          "llama-3.2-3b-instruct-4bit, phi-4-mini-instruct-4bit, hushwell-s1-mini, "
                          "apple-foundation-model, claude-haiku-cli");
        }
    }
    // With nothing to list, the message keeps its fixed part and ends in a space.
    EXPECT_STREQ(CleanerCatalogError::unknownCleaner("", {}).what(), "Unknown cleaner ''. Valid ids: ");
}

TEST_F(CleanerCatalogTest, ModelTableRows) {
    // No value means "not a local model": it is the answer for valid ids of the other two cleaners
    // as well as for unknown ones, so it cannot be used to test whether an id exists.
    EXPECT_EQ(CleanerCatalog::mlxSpec("apple-foundation-model"), std::nullopt);
    EXPECT_EQ(CleanerCatalog::mlxSpec("claude-haiku-cli"), std::nullopt);
    EXPECT_EQ(CleanerCatalog::mlxSpec("hushwell-s1-mini"), MLXCleaner::Spec::all()[5]);
    EXPECT_EQ(CleanerCatalog::mlxSpec("Hushwell-S1-mini"), std::nullopt);
}

TEST_F(CleanerCatalogTest, SmartCleanupModelsByLevel) {
    // Without a level the answer is the model for medium. The short name also differs from the
    // row's display name, which goes on with "it (MLX 4-bit)".
    EXPECT_EQ(CleanerCatalog::smartCleanupID(), "gemma-4-e4b-it-4bit");
    EXPECT_EQ(CleanerCatalog::smartCleanupName(), "Gemma 4 E4B");
    struct Case {
        CleanupLevel level;
        const char* id;
        bool nativeControls;
    } cases[] = {
        {CleanupLevel::off, "hushwell-s1-mini", true},
        {CleanupLevel::basic, "hushwell-s1-mini", true},
        {CleanupLevel::light, "hushwell-s1-mini", true},
        {CleanupLevel::medium, "gemma-4-e4b-it-4bit", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(rawValue(testCase.level));
        EXPECT_EQ(CleanerCatalog::smartCleanupID(testCase.level), testCase.id);
        auto cleaner = catalog.makeSmartCleanup(testCase.level);
        EXPECT_EQ(cleaner->id(), testCase.id);
        EXPECT_EQ(cleaner->spec(), CleanerCatalog::mlxSpec(testCase.id));
        EXPECT_EQ(cleaner->usesNativeControls(), testCase.nativeControls);
        // Making a cleaner must stay cheap: it comes back unloaded.
        EXPECT_FALSE(cleaner->isLoaded());
    }
}

TEST(CleanerCatalogWithoutBackends, LocalModelsNeedTheBackends) {
    // Each back end is left at its default. The catalog itself can still be built; the error comes
    // when a local model is asked for, by id or by level.
    const CleanerCatalog catalog{CleanerCatalog::Backends{}};
    EXPECT_THROW(catalog.make("hushwell-s1-mini"), std::logic_error);
    EXPECT_THROW(catalog.makeSmartCleanup(CleanupLevel::medium), std::logic_error);
    // The other two need no back end to be built.
    EXPECT_EQ(catalog.make("claude-haiku-cli")->id(), "claude-haiku-cli");
    // Just the id is read here; the cleaner is not prepared, which is where its system model would
    // be used.
    EXPECT_EQ(catalog.make("apple-foundation-model")->id(), "apple-foundation-model");
}

}  // namespace
}  // namespace quillbox
