// The self-test's wait for the speech engine resumes when the host reports
// that its load ended: the test never moves the wait's clock, so a wait that
// slept between looks would never end.

#include <gtest/gtest.h>

#include <thread>

#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTest.hpp"

namespace quillbox::PipelineSelfTest {
namespace {

using namespace std::chrono_literals;

// An engine whose preparation takes one second of its own scheduler's time
// and then succeeds or fails.
class GatedEngine final : public Transcriber {
public:
    GatedEngine(Scheduler& gate, std::optional<std::string> failure) : gate_(gate), failure_(std::move(failure)) {}

    const std::string& id() const override { return id_; }
    const std::string& displayName() const override { return id_; }
    Task<void> prepare() override {
        co_await gate_.sleepFor(1s);
        if (failure_) throw std::runtime_error(*failure_);
    }
    Task<Transcription> transcribe(std::vector<float>) override { co_return Transcription{}; }

private:
    Scheduler& gate_;
    std::optional<std::string> failure_;
    std::string id_ = "gated";
};

Task<> recordWait(Task<void> waiting, std::string& outcome) {
    try {
        co_await std::move(waiting);
        outcome = "ready";
    } catch (const SelfTestError& error) {
        outcome = error.caseText();
    }
}

TEST(PipelineSelfTestWaits, TheEngineWaitEndsWhenTheHostReportsItsLoadEnded) {
    const std::optional<std::string> failures[] = {std::nullopt, "no model"};
    for (const std::optional<std::string>& failure : failures) {
        ManualExecutor main;
        MainQueue::install(&main);
        ManualScheduler gate;   // the engine's preparation
        ManualScheduler waits;  // the wait's clock: never moved
        auto engine = std::make_shared<GatedEngine>(gate, failure);
        auto host = EngineHost::create("gated", [engine](const std::string&) { return engine; }, main, waits.clock());
        host->start();
        std::string outcome;
        spawn(main, recordWait(waitForEngine(host, waits), outcome));
        main.drain();
        EXPECT_TRUE(host->state().isLoading());
        EXPECT_EQ(outcome, "");

        gate.advance(1s);
        for (int turn = 0; turn < 100'000 && outcome.empty(); ++turn) {
            main.drain();
            std::this_thread::yield();
        }
        EXPECT_EQ(outcome, failure ? "engineFailed(\"no model\")" : "ready");
        MainQueue::install(nullptr);
    }
}

}  // namespace
}  // namespace quillbox::PipelineSelfTest
