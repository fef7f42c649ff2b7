/*
 * Checks the scripted speech runtime that stands in for a real one: the answers it gives, the
 * calls it records and the delays it simulates. A test fills the script through configure, then
 * makes calls that use up the scripted recognitions in order before falling back to the default.
 * Time moves when the test advances the ManualScheduler, and spawned tasks move when it drains the
 * ManualExecutor, so no test waits on a real clock.
 */
#include <gtest/gtest.h>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {
namespace {

TEST(FakeSpeechRuntime, AnswersItsScriptInOrderAndRecordsTheCalls) {
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime(scheduler);
    RecognitionResult first;
    first.text = "first";
    runtime.configure([&](auto& script) {
        // The first entry carries a result, the second an error text that makes its call throw.
        // With both used up, the third call gets the default.
        script.recognitions.push_back({first, {}, {}});
        script.recognitions.push_back({{}, std::string("boom"), {}});
        script.defaultRecognition.result.text = "default";
    });
    auto models = blockingWait(runtime.loadModels("/m", ParakeetModelVersion::v3, EncoderPrecision::int8));
    auto recognizer = runtime.makeRecognizer();
    blockingWait(recognizer->loadModels(models));
    auto recognize = [&] {
        // A new state for each call, since a used one is refused.
        DecoderState state(recognizer->decoderLayerCount());
        return blockingWait(recognizer->recognize({0.5f}, state, RecognitionLanguage::english)).text;
    };
    EXPECT_EQ(recognize(), "first");
    EXPECT_THROW(recognize(), SpeechRuntimeError);
    EXPECT_EQ(recognize(), "default");
    // A used decoder state is refused: each utterance needs a fresh one.
    DecoderState state(recognizer->decoderLayerCount());
    blockingWait(recognizer->recognize({}, state, {}));
    EXPECT_THROW(blockingWait(recognizer->recognize({}, state, {})), SpeechRuntimeError);

    const auto calls = runtime.calls();
    EXPECT_EQ(calls.loads, 1);
    // Three calls through the lambda, the failed one included, and one with the state below it
    // make four; the refused call is not counted.
    EXPECT_EQ(calls.recognitions(), 4);
    EXPECT_EQ(calls.recognizedLanguages.front(), RecognitionLanguage::english);
}

TEST(FakeSpeechRuntime, DelaysRunOnTheSchedulerAndStopsCancelThem) {
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime(scheduler);
    runtime.configure([](auto& script) { script.loadDelay = std::chrono::seconds(2); });
    std::atomic<bool> done{false};
    ManualExecutor executor;
    // The closure is gone after this statement while the coroutine is still suspended. It
    // therefore captures nothing and takes references to locals that outlive it.
    auto handle = spawn(executor, [](FakeSpeechRuntime& rt, std::atomic<bool>& flag) -> Task<> {
        co_await rt.loadModels("/m", ParakeetModelVersion::v3, EncoderPrecision::int8);
        flag = true;
    }(runtime, done));
    executor.drain();
    EXPECT_FALSE(done);
    // Advancing makes the delay due, and the drain after it runs the rest of the task.
    scheduler.advance(std::chrono::seconds(2));
    executor.drain();
    EXPECT_TRUE(done);

    done = false;
    handle = spawn(executor, [](FakeSpeechRuntime& rt, std::atomic<bool>& flag) -> Task<> {
        co_await rt.loadModels("/m", ParakeetModelVersion::v3, EncoderPrecision::int8);
        flag = true;
    }(runtime, done));
    executor.drain();
    // The stop comes while the load is still in its delay, so the task must finish without
    // reaching the line that sets the flag.
    handle.requestStop();
    scheduler.advance(std::chrono::seconds(2));
    executor.drain();
    EXPECT_TRUE(handle.isFinished());
    EXPECT_FALSE(done);
}

}  // namespace
}  // namespace quillbox
