/*
 * Covers two implementations of the system language model. The Linux one reports the device as not
 * eligible and throws when asked for a session. The fake one plays queued answers, one per
 * request, through pull-style streams that the tests drain with blockingWait, and keeps each
 * request for later inspection.
 */
#include <gtest/gtest.h>

#include "Platform/SystemLanguageModel/Fake/FakeSystemLanguageModel.hpp"
#include "Platform/SystemLanguageModel/Linux/LinuxSystemLanguageModel.hpp"
#include "Support/Async/BlockingWait.hpp"

namespace quillbox {
namespace {

using Reason = SystemModelAvailability::UnavailableReason;

TEST(LinuxSystemLanguageModel, IsNotEligibleAndRefusesSessions) {
    LinuxSystemLanguageModel model;
    EXPECT_EQ(model.availability(), SystemModelAvailability::unavailable(Reason::deviceNotEligible));
    EXPECT_FALSE(model.availability().isAvailable());
    try {
        model.makeSession("instructions");
        FAIL() << "made a session";
    } catch (const SystemLanguageModelError& error) {
        EXPECT_STREQ(error.what(), "There is no on-device system language model on Linux.");
    }
}

TEST(FakeSystemLanguageModel, StreamsItsScriptAndRecordsTheRequests) {
    FakeSystemLanguageModel model;
    EXPECT_TRUE(model.availability().isAvailable());
    model.setAvailability(SystemModelAvailability::unavailable(Reason::modelNotReady));
    EXPECT_EQ(model.availability().unavailableReason, Reason::modelNotReady);

    // An answer is its snapshots and an optional error. The first ends with nullopt after "Hello";
    // the second gives "x" and then throws from the following next().
    model.queueAnswer({{"He", "Hello"}, nullptr});
    model.queueAnswer({{"x"}, std::make_exception_ptr(SystemLanguageModelError("stream broke"))});
    std::vector<std::size_t> hooked;
    model.setSnapshotHook([&](std::size_t index) { hooked.push_back(index); });

    auto session = model.makeSession("be kind");
    SystemModelGenerationOptions options;
    options.maximumResponseTokens = 7;
    auto first = session->streamResponse("one", options);
    EXPECT_EQ(blockingWait(first->next()), "He");
    EXPECT_EQ(blockingWait(first->next()), "Hello");
    EXPECT_EQ(blockingWait(first->next()), std::nullopt);
    auto second = session->streamResponse("two", {});
    EXPECT_EQ(blockingWait(second->next()), "x");
    EXPECT_THROW(blockingWait(second->next()), SystemLanguageModelError);
    // Both queued answers are used up by now, so this stream ends at once, though its request is
    // still recorded.
    auto third = session->streamResponse("three", {});
    EXPECT_EQ(blockingWait(third->next()), std::nullopt);

    // The index restarts with each answer: 0 and 1 for "He" and "Hello", 0 for "x". Neither an end
    // nor an error calls the hook.
    EXPECT_EQ(hooked, (std::vector<std::size_t>{0, 1, 0}));
    EXPECT_EQ(model.sessionsMade(), 1u);
    auto requests = model.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].instructions, "be kind");
    EXPECT_EQ(requests[0].prompt, "one");
    EXPECT_EQ(requests[0].options, options);
    EXPECT_EQ(requests[2].prompt, "three");
}

}  // namespace
}  // namespace quillbox
