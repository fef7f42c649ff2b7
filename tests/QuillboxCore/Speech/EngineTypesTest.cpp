/*
 * Covers the small types shared by speech engines: the error for an unprepared engine, the
 * preparation events, the timings with their JSON form, and the default handling of a settle
 * duration. The last is tested with a RecordingEngine that overrides just the one-argument
 * setVocabularyBias. Calls with a duration must then arrive there in order and without it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Speech/SpeechEngine.hpp"
#include "Support/Async/BlockingWait.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// An engine that takes the shared settle handling and records the biases it got.
class RecordingEngine final : public VocabularyBiasing {
public:
    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return id_; }
    Task<void> prepare() override { co_return; }
    Task<Transcription> transcribe(std::vector<float>) override { throw EngineError::notPrepared(id_); }
    using VocabularyBiasing::setVocabularyBias;
    // An override hides the base overloads of the same name; the using line above keeps the one
    // with a duration callable on this type.
    Task<void> setVocabularyBias(std::optional<VocabularyBias> bias) override {
        received.push_back(std::move(bias));
        co_return;
    }

    // One entry for each call, nullopt included, so order and number of calls can both be
    // compared.
    std::vector<std::optional<VocabularyBias>> received;

private:
    std::string id_ = "recording";
};

}  // namespace

TEST(EngineError, NotPreparedNamesTheEngine) {
    const EngineError error = EngineError::notPrepared("whisper-small-en");
    EXPECT_STREQ(error.what(), "Engine 'whisper-small-en' used before prepare()");
    EXPECT_EQ(error.kind(), EngineError::Kind::notPrepared);
    EXPECT_EQ(error.id(), "whisper-small-en");
}

TEST(EnginePreparation, EventsCompareByCaseAndFraction) {
    EXPECT_EQ(EnginePreparation::downloading(0.5), EnginePreparation::downloading(0.5));
    // The fraction is part of the value, so two downloading events differ when their progress
    // does.
    EXPECT_NE(EnginePreparation::downloading(0.5), EnginePreparation::downloading(0.25));
    EXPECT_NE(EnginePreparation::downloading(0.5), EnginePreparation::compiling());
    EXPECT_NE(EnginePreparation::downloading(0.5), EnginePreparation::loadingModel());
    EXPECT_NE(EnginePreparation::compiling(), EnginePreparation::loadingModel());
}

TEST(PrepareTimings, RoundTripsUnderItsThreeKeys) {
    const PrepareTimings timings{12.25, 3.5, true};
    const Json json = timings;
    // Compares the exact text, so key order counts. 12.25 and 3.5 are exact in binary and print
    // without rounding digits.
    EXPECT_EQ(json.dump(), R"({"downloadSeconds":12.25,"loadSeconds":3.5,"downloaded":true})");
    EXPECT_EQ(json.get<PrepareTimings>(), timings);
    // Reading does not depend on key order, and a whole number such as 0 is accepted for seconds.
    EXPECT_EQ(Json::parse(R"({"loadSeconds":0.5,"downloaded":false,"downloadSeconds":0})").get<PrepareTimings>(),
              (PrepareTimings{0, 0.5, false}));
    // A missing key is an error and is not filled with a default.
    EXPECT_THROW(Json::parse(R"({"loadSeconds":0.5,"downloaded":false})").get<PrepareTimings>(), JsonError);
    // The number 1 does not pass for true.
    EXPECT_THROW(Json::parse(R"({"downloadSeconds":0,"loadSeconds":0.5,"downloaded":1})").get<PrepareTimings>(),
                 JsonError);
    // JSON has no infinity, so the conversion itself throws before anything is written.
    EXPECT_THROW(Json(PrepareTimings{std::numeric_limits<double>::infinity(), 0, false}), JsonError);
}

TEST(VocabularyBiasing, DefaultSettleHandlingIgnoresTheDuration) {
    RecordingEngine engine;
    Transcriber& transcriber = engine;
    // Callers holding a plain Transcriber find out by this cast whether an engine takes a bias;
    // the cast to SpeechPreview below shows the null result for an ability it lacks.
    auto* biasing = dynamic_cast<VocabularyBiasing*>(&transcriber);
    ASSERT_NE(biasing, nullptr);
    EXPECT_EQ(dynamic_cast<SpeechPreview*>(&transcriber), nullptr);
    const VocabularyBias bias(std::vector<std::string>{"Kubernetes"});
    blockingWait(biasing->setVocabularyBias(bias, 400ms));
    blockingWait(biasing->setVocabularyBias(bias, std::nullopt));
    // A missing bias is passed on like any other value, so the engine sees the nullopt as a call
    // of its own.
    blockingWait(biasing->setVocabularyBias(std::nullopt, 10s));
    blockingWait(biasing->setVocabularyBias(bias));
    // Four calls give four entries; 400ms, no duration and 10s leave no trace in them.
    const std::vector<std::optional<VocabularyBias>> expected = {bias, bias, std::nullopt, bias};
    EXPECT_EQ(engine.received, expected);
}
