// The self-test's take through a dictation pipeline over a real history file
// and archive: every history and archive write it awaits is checked, so a
// failed one ends the run with a line naming it instead of a success.

#include <gtest/gtest.h>

#include "QuillboxApp/Dictation/PipelineTestSupport.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox::PipelineSelfTest {
namespace {

using test::transcriptionOf;

class PipelineSelfTestDictate : public ::testing::Test, public test::PipelineFixture {
protected:
    PipelineSelfTestDictate() { engine->result = transcriptionOf("um deploy the service today"); }

    // The failure line's text of a run that must fail.
    std::string failureOf(std::vector<float> samples) {
        try {
            (void)blockingWait(dictate(pipeline, std::move(samples)));
        } catch (const SelfTestError& error) {
            EXPECT_EQ(error.kind(), SelfTestError::Kind::storeFailed);
            return failureText(error);
        }
        ADD_FAILURE() << "the run succeeded";
        return {};
    }

    std::vector<float> speech = test::toneWithSilence(0.5, 1, 0.5);
};

TEST_F(PipelineSelfTestDictate, ATakeThatIsFullyRecordedEndsAsInserted) {
    const RunOutcome outcome = blockingWait(dictate(pipeline, speech));
    EXPECT_EQ(outcome.rawText, "um deploy the service today");
    EXPECT_EQ(outcome.sampleCount, speech.size());
    const auto rows = store->recent(10);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].status, DictationStatus::inserted);
    EXPECT_FALSE(store->editOps(rows[0].id).empty());  // the filler's removal was recorded too
}

TEST_F(PipelineSelfTestDictate, AFailedHistoryWriteEndsTheRunNamingTheWrite) {
    for (const char* failing : {"begin", "recordCapture", "recordTranscription", "recordInsertion", "appendEdits"}) {
        SCOPED_TRACE(failing);
        pipeline.storeWriter = std::make_shared<test::FailingStore>(store, failing);
        EXPECT_EQ(failureOf(speech), std::string("store ") + failing + " failed: database or disk is full");
    }
    // A silent take finishes its row as empty: that write is checked as well.
    pipeline.storeWriter = std::make_shared<test::FailingStore>(store, "finish");
    EXPECT_EQ(failureOf(std::vector<float>(16000, 0.0F)), "store finish failed: database or disk is full");
}

TEST_F(PipelineSelfTestDictate, AFailedArchiveWriteEndsTheRunNamingTheArchive) {
    pipeline.archive = std::make_shared<test::FullArchive>(dir.path() / "audio");
    EXPECT_EQ(failureOf(speech), "audio archive write failed: cannot write the take: No space left on device");
}

}  // namespace
}  // namespace quillbox::PipelineSelfTest
