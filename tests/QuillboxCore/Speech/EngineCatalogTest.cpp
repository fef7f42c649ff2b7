/*
 * Checks the catalog that maps engine ids to display names and to the calls that build them. The
 * factories are replaced by ones that return a BuiltEngine, which loads nothing and just records
 * the arguments it was made from. Each id passed to make thus shows up as a short text telling
 * which factory ran and with what. Ids that are not in the table must raise an error that lists
 * the valid ones.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Speech/EngineCatalog.hpp"

using namespace quillbox;

namespace {

// What a factory was asked to build.
class BuiltEngine final : public Transcriber {
public:
    // The parameter how hides the member of that name, so the initializer moves from the parameter
    // into the member.
    BuiltEngine(std::string id, std::string how) : id_(std::move(id)), how(std::move(how)) {}
    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return id_; }
    Task<void> prepare() override { co_return; }
    // Never meant to run; the throw makes an unexpected transcription visible.
    Task<Transcription> transcribe(std::vector<float>) override { throw EngineError::notPrepared(id_); }

    std::string id_;
    std::string how;
};

EngineCatalog::Factories recordingFactories() {
    EngineCatalog::Factories factories;
    // This factory is given no id, so the recorded name tells the version instead; anything other
    // than v3 is recorded as v2.
    factories.parakeet = [](ParakeetModelVersion version, std::optional<RecognitionLanguage> language) {
        const std::string name = version == ParakeetModelVersion::v3 ? "parakeet v3" : "parakeet v2";
        // Records whether a language was passed, not which one.
        return std::make_shared<BuiltEngine>(name, language ? "english" : "no language");
    };
    factories.whisper = [](const std::string& id, const std::string& displayName, const std::string& variant) {
        return std::make_shared<BuiltEngine>(id, displayName + " / " + variant);
    };
    return factories;
}

std::string how(const std::shared_ptr<Transcriber>& engine) {
    // The cast to a reference throws std::bad_cast if the engine did not come from the recording
    // factories.
    return engine->id() + ": " + dynamic_cast<BuiltEngine&>(*engine).how;
}

}  // namespace

TEST(EngineCatalog, EntriesInTableOrder) {
    const std::vector<EngineCatalog::Entry> expected = {
        {"parakeet-tdt-v3", "Parakeet TDT 0.6B v3 (multilingual)"},
        {"parakeet-tdt-v2", "Parakeet TDT 0.6B v2 (English)"},
        {"whisper-large-v3-turbo", "Whisper large-v3 turbo"},
        {"whisper-small-en", "Whisper small.en"},
    };
    EXPECT_EQ(EngineCatalog::entries(), expected);
    // The ids keep the order of the entries, an order that also shows in the message for unknown
    // ids.
    EXPECT_EQ(EngineCatalog::ids(), (std::vector<std::string>{"parakeet-tdt-v3", "parakeet-tdt-v2",
                                                              "whisper-large-v3-turbo", "whisper-small-en"}));
}

TEST(EngineCatalog, MakesEachEngineWithItsParameters) {
    const EngineCatalog::Factories factories = recordingFactories();
    struct Case {
        std::string id;
        bool englishHint;
        std::string built;
    };
    // The Parakeet v3 rows differ only in the hint, which decides whether a language is passed.
    // The Whisper factory takes no language; its rows show the display name and the variant, which
    // need not resemble the id.
    const std::vector<Case> cases = {
        {"parakeet-tdt-v3", true, "parakeet v3: english"},
        {"parakeet-tdt-v3", false, "parakeet v3: no language"},
        {"parakeet-tdt-v2", true, "parakeet v2: english"},
        {"whisper-large-v3-turbo", true, "whisper-large-v3-turbo: Whisper large-v3 turbo / large-v3-v20240930_turbo"},
        {"whisper-small-en", false, "whisper-small-en: Whisper small.en / small.en"},
    };
    for (const Case& c : cases) EXPECT_EQ(how(EngineCatalog::make(c.id, c.englishHint, factories)), c.built);
    // Nothing is cached: each call builds a new engine.
    EXPECT_NE(EngineCatalog::make("parakeet-tdt-v3", true, factories),
              EngineCatalog::make("parakeet-tdt-v3", true, factories));
}

TEST(EngineCatalog, UnknownIdsAreRefusedWithTheValidOnes) {
    // Ids must match exactly: these differ in letter case, in the version, by being empty, and by
    // a leading space.
    for (const std::string id : {"Parakeet-TDT-v3", "parakeet-tdt-v4", "", " whisper-small-en"}) {
        try {
            (void)EngineCatalog::make(id, true, recordingFactories());
            // Reached only if make returns, which would mean the id was accepted.
            ADD_FAILURE() << id;
        } catch (const EngineCatalogError& error) {
            EXPECT_EQ(error, EngineCatalogError::unknownEngine(id, EngineCatalog::ids()));
            // The refused id is quoted unchanged, so an empty one shows as two quotes and a
            // leading space stays visible.
            EXPECT_EQ(std::string(error.what()),
                      "Unknown engine '" + id +
                          "'. Valid ids: parakeet-tdt-v3, parakeet-tdt-v2, whisper-large-v3-turbo, whisper-small-en");
        }
    }
}
