/*
 * Checks how the cleaner turns a language model's streamed snapshots into cleaned text and
 * timings, and how it reports a model that can't be used. A fake model plays queued answers, each
 * a list of snapshots with an optional error at the end, and records the requests it receives.
 * Time comes from a manual clock that moves only when the snapshot hook advances it, so the
 * expected seconds are exact. Preparing is what asks for availability; cleaning goes straight to
 * the model. The last test swaps the fake for the Linux model and for no model.
 */
#include "QuillboxCore/Cleanup/AppleCleaner.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "Platform/SystemLanguageModel/Fake/FakeSystemLanguageModel.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "Support/Async/BlockingWait.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Reason = SystemModelAvailability::UnavailableReason;

// Only the vocabulary and the application name vary between tests; the fixed values keep the
// prompts comparable.
CleanupContext contextWith(std::vector<std::string> vocabulary, std::optional<std::string> appName) {
    return CleanupContext(std::move(vocabulary), std::move(appName), S1MiniControls{}, CleanupLevel::medium,
                          "Dear Priya,", std::nullopt, false, std::nullopt, false);
}

class AppleCleanerTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeSystemLanguageModel> model = std::make_shared<FakeSystemLanguageModel>();
    ManualClock clock;
    // Takes the model and the address of the clock, so both must be declared above it: members are
    // built in this order and destroyed in reverse.
    AppleCleaner cleaner{model, &clock};

    // Each snapshot comes one second after the one before.
    void snapshotsOneSecondApart() {
        // Must be set before cleaning starts. From then on, the nth snapshot of a call arrives n
        // seconds after the call began; without the hook the clock stands still.
        model->setSnapshotHook([this](std::size_t) { clock.advance(1s); });
    }
};

TEST_F(AppleCleanerTest, DescribesItself) {
    EXPECT_EQ(cleaner.id(), "apple-foundation-model");
    EXPECT_EQ(cleaner.displayName(), "Apple on-device model (FoundationModels)");
    EXPECT_EQ(cleaner.modelDirectory(), std::nullopt);
    EXPECT_FALSE(cleaner.usesNativeControls());
    EXPECT_TRUE(cleaner.timingsAreRepresentative());
    EXPECT_TRUE(cleaner.usesSharedPrompt());
    EXPECT_EQ(cleaner.license(), std::nullopt);
}

TEST_F(AppleCleanerTest, PrepareReportsAvailabilityAskedAfresh) {
    // The fake is available unless told otherwise, and with nothing to load both timings are zero.
    EXPECT_EQ(blockingWait(cleaner.prepareMeasured()), (PrepareTimings{0, 0, false}));
    struct Case {
        Reason reason;
        const char* message;
    } cases[] = {
        {Reason::deviceNotEligible, "Unavailable: this device is not eligible for Apple Intelligence"},
        {Reason::appleIntelligenceNotEnabled, "Unavailable: Apple Intelligence is turned off"},
        {Reason::modelNotReady, "Unavailable: the on-device model is not downloaded yet"},
        {Reason::other, "Unavailable: unknown reason"},
    };
    // The same cleaner is used for all the reasons, so an answer remembered from an earlier round
    // would show up as the wrong message.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.message);
        model->setAvailability(SystemModelAvailability::unavailable(testCase.reason));
        try {
            blockingWait(cleaner.prepare());
            ADD_FAILURE() << "prepared";
        } catch (const CleanerError& error) {
            EXPECT_EQ(error, CleanerError::unavailable(testCase.message));
            EXPECT_STREQ(error.what(), testCase.message);
        }
    }
    model->setAvailability(SystemModelAvailability::available());
    EXPECT_NO_THROW(blockingWait(cleaner.prepare()));
    // One check from the first prepare, four from the loop and one from the last prepare make six:
    // no answer was cached.
    EXPECT_EQ(model->availabilityChecks(), 6u);
}

TEST_F(AppleCleanerTest, SendsTheSharedPromptGreedilyWithTheWordLimit) {
    struct Case {
        std::string text;
        // The limit grows with the words of the input: ten words give 78, and empty text still
        // gets 48, so there is always room for an answer.
        std::int64_t limit;
    } cases[] = {
        {"one two three four five six seven eight nine ten", 78},
        {"", 48},
    };
    for (const auto& testCase : cases) {
        CleanupContext context = contextWith({"Quillbox"}, "Mail");
        blockingWait(cleaner.cleanMeasured(testCase.text, context));
        const auto request = model->requests().back();
        EXPECT_EQ(request.instructions, CleanupPrompt::system(context));
        EXPECT_EQ(request.prompt, CleanupPrompt::user(testCase.text, context));
        EXPECT_EQ(request.options.sampling, SystemModelGenerationOptions::Sampling::greedy);
        EXPECT_EQ(request.options.temperature, std::nullopt);
        EXPECT_EQ(request.options.maximumResponseTokens, testCase.limit);
    }
    // One session per call.
    EXPECT_EQ(model->sessionsMade(), 2u);
}

TEST_F(AppleCleanerTest, KeepsTheLatestSnapshotAndTimesTheFirstNonBlankOne) {
    // Each snapshot holds the whole answer so far, not an addition, so the last one replaces the
    // others. Its transcript tags and outer line breaks are removed from the result.
    model->queueAnswer({{"", " \n", "<transcript>\nHello", "<transcript>\nHello there.\n</transcript>\n"}, nullptr});
    snapshotsOneSecondApart();
    CleanupResult result = blockingWait(cleaner.cleanMeasured("hello there", contextWith({}, std::nullopt)));
    EXPECT_EQ(result.text, "Hello there.");
    // The snapshots at seconds 1 and 2 are blank and don't count as output. The third is the first
    // with visible text, and the fourth ends the stream at 4.
    EXPECT_DOUBLE_EQ(result.firstOutputSeconds, 3);
    EXPECT_DOUBLE_EQ(result.totalSeconds, 4);
    // Figures that aren't known stay unset instead of being reported as zero.
    EXPECT_EQ(result.outputTokens, std::nullopt);
    EXPECT_EQ(result.generationSeconds, std::nullopt);
}

TEST_F(AppleCleanerTest, BlankOrMissingAnswersGiveEmptyTextTimedAtTheEnd) {
    // The two answers are used up in order, one per call: first two blank snapshots, then none at
    // all.
    model->queueAnswer({{" ", "\n\t"}, nullptr});
    model->queueAnswer({{}, nullptr});
    snapshotsOneSecondApart();
    CleanupResult blank = blockingWait(cleaner.cleanMeasured("hi", contextWith({}, std::nullopt)));
    EXPECT_EQ(blank.text, "");
    EXPECT_DOUBLE_EQ(blank.totalSeconds, 2);
    // With no visible output, the first-output time falls back to the total, here 2 seconds.
    EXPECT_DOUBLE_EQ(blank.firstOutputSeconds, blank.totalSeconds);
    CleanupResult none = blockingWait(cleaner.cleanMeasured("hi", contextWith({}, std::nullopt)));
    EXPECT_EQ(none.text, "");
    // The clock already stands at 2 seconds from the first call, so zero also shows that times are
    // measured from the start of each call.
    EXPECT_DOUBLE_EQ(none.firstOutputSeconds, 0);
    EXPECT_DOUBLE_EQ(none.totalSeconds, 0);
}

TEST_F(AppleCleanerTest, StreamErrorsPassThroughWithoutPartialText) {
    // One snapshot arrives before the error. The call must end with the model's own error, its
    // type and message unchanged, and not return "Partial".
    model->queueAnswer({{"Partial"}, std::make_exception_ptr(SystemLanguageModelError("guardrail violation"))});
    try {
        blockingWait(cleaner.clean("some text", contextWith({}, std::nullopt)));
        FAIL() << "no failure";
    } catch (const SystemLanguageModelError& error) {
        EXPECT_STREQ(error.what(), "guardrail violation");
    }
}

TEST_F(AppleCleanerTest, CleaningDoesNotAskForAvailability) {
    model->setAvailability(SystemModelAvailability::unavailable(Reason::modelNotReady));
    model->queueAnswer({{"Fine."}, nullptr});
    EXPECT_EQ(blockingWait(cleaner.clean("fine", contextWith({}, std::nullopt))), "Fine.");
    // Cleaning succeeds even with the model marked unavailable, so a caller who wants to know
    // beforehand has to call `prepare`.
    EXPECT_EQ(model->availabilityChecks(), 0u);
}

TEST(AppleCleanerOnLinux, IsUnavailableAndNeedsTheModelItWasGiven) {
    // A null model is accepted by the constructor and the name can still be read; preparing is
    // what fails, with a logic error instead of an availability message.
    AppleCleaner missing(nullptr);
    EXPECT_THROW(blockingWait(missing.prepare()), std::logic_error);
    AppleCleaner cleaner(std::make_shared<LinuxSystemLanguageModel>());
    EXPECT_EQ(missing.displayName(), "Apple on-device model (FoundationModels)");
    // Linux has no such model, and its name says so.
    EXPECT_EQ(cleaner.displayName(), "Apple on-device model (FoundationModels) (unavailable on Linux)");
    try {
        blockingWait(cleaner.prepare());
        ADD_FAILURE() << "prepared on Linux";
    } catch (const CleanerError& error) {
        EXPECT_STREQ(error.what(), "Unavailable: this device is not eligible for Apple Intelligence");
    }
    // Cleaning without a successful prepare reaches the Linux model, and its own error comes
    // through.
    EXPECT_THROW(blockingWait(cleaner.clean("text", contextWith({}, std::nullopt))), SystemLanguageModelError);
}

}  // namespace
}  // namespace quillbox
