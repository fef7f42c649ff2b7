/*
 * Checks the booster that builds a vocabulary session for a bias in the background and uses it to
 * correct transcripts. The fixture supplies the build, release and status callbacks and a manual
 * scheduler, so delays, retries and time limits pass only when a test advances the clock. A test
 * usually queues a build script, calls setBias, waits for the session and then rescores. Rescoring
 * is optional help: with no session, a late answer or nothing to change, it gives nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>

#include "QuillboxCore/Speech/VocabularyBooster.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/LogCapture.hpp"
#include "support/TestTimers.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

// Terms without aliases, for tests where the spoken forms do not matter.
VocabularyBias biasOf(std::vector<std::string> terms) { return VocabularyBias(terms); }

// A rescorer answering one scripted rescore after an unstoppable delay.
class ScriptedRescorer final : public VocabularyRescoring {
public:
    ScriptedRescorer(Scheduler& scheduler, std::optional<VocabularyRescore> answer, Clock::Duration delay)
        : scheduler_(scheduler), answer_(std::move(answer)), delay_(delay) {}
    Task<std::optional<VocabularyRescore>> rescore(std::string, std::vector<TokenTiming>, std::vector<float>) override {
        // The count goes up before the delay, so a test can see that a call was made while it is
        // still running. Only the first call is delayed; later ones answer at once.
        const bool first = calls++ == 0;
        if (first && delay_ > Clock::Duration::zero()) {
            test::UnstoppableSleep sleep(scheduler_, delay_);
            co_await sleep;
        }
        ++ended;
        co_return answer_;
    }
    std::atomic<int> calls{0};
    std::atomic<int> ended{0};

private:
    Scheduler& scheduler_;
    std::optional<VocabularyRescore> answer_;
    Clock::Duration delay_;
};

class VocabularyBoosterTest : public ::testing::Test {
protected:
    // The defaults mean no delay and no error, so a build for which nothing was queued succeeds
    // straight away.
    struct BuildScript {
        Clock::Duration delay{};
        std::optional<std::string> error;
    };

    VocabularyBoosterTest() {
        // The callbacks capture the fixture and may run off the test thread, so the lists they
        // write are guarded by the mutex and the release count is atomic.
        booster = VocabularyBooster::make(
            [this](VocabularyBias bias, VocabularyBoostReport) { return build(std::move(bias)); },
            [this]() -> Task<void> {
                ++releases;
                co_return;
            },
            [this](VocabularyBoostStatus status) {
                std::lock_guard lock(mutex);
                statuses.push_back(status);
            },
            scheduler);
    }

    Task<std::shared_ptr<VocabularyRescoring>> build(VocabularyBias bias) {
        BuildScript script;
        {
            // The lock ends with this block, before the co_await below. A coroutine can resume on
            // another thread, and a std::mutex must be unlocked by the thread that locked it.
            std::lock_guard lock(mutex);
            builtFor.push_back(bias.terms());
            if (!builds.empty()) {
                script = builds.front();
                builds.pop_front();
            }
        }
        if (script.delay > Clock::Duration::zero()) co_await scheduler.sleepFor(script.delay);
        // Thrown inside the coroutine, the error reaches the booster when it awaits the build, and
        // its message becomes the failed status.
        if (script.error) throw QuillboxError(*script.error);
        // Read when the build finishes, so a test that wants another rescorer must replace the
        // member before calling setBias.
        co_return rescorer;
    }

    // Returns a copy, so a test can compare it while callbacks go on adding statuses.
    std::vector<VocabularyBoostStatus> reported() {
        std::lock_guard lock(mutex);
        return statuses;
    }
    std::size_t buildCount() {
        std::lock_guard lock(mutex);
        return builtFor.size();
    }
    // Scripts are used up in the order of the builds, so queue one before the setBias call it is
    // meant for.
    void script(BuildScript value) {
        std::lock_guard lock(mutex);
        builds.push_back(std::move(value));
    }
    std::optional<std::pair<std::string, std::vector<std::string>>> rescore(std::string text) {
        // Passes one token and one sample, because with either list empty the booster does not ask
        // the rescorer.
        return blockingWait(booster->rescore(std::move(text), {TokenTiming{"\u2581a", 0, 0, 1}}, {0.1f}));
    }

    // Declared first and so destroyed last: the rescorer keeps a reference to it, and the
    // booster's callbacks use it.
    ManualScheduler scheduler;
    std::mutex mutex;
    std::vector<VocabularyBoostStatus> statuses;
    std::vector<std::vector<std::string>> builtFor;
    std::deque<BuildScript> builds;
    std::atomic<int> releases{0};
    // The default answer is marked as modified and names the replacement that was made, so the
    // merge can tie "cube control" to "kubectl".
    std::shared_ptr<VocabularyRescoring> rescorer = std::make_shared<ScriptedRescorer>(
        scheduler, VocabularyRescore{"I use kubectl", true, {"kubectl"}, {{"cube control", "kubectl"}}}, Clock::Duration{});
    // Declared last so that it is destroyed first, while the members its callbacks use still
    // exist.
    std::shared_ptr<VocabularyBooster> booster;
};

const auto preparing = VocabularyBoostStatus::preparing();
const auto ready = VocabularyBoostStatus::ready();

TEST_F(VocabularyBoosterTest, RescoringGivesTheMergedTextOrNothing) {
    EXPECT_EQ(rescore("I use cube control"), std::nullopt);  // no session
    // With no settle time setBias does not wait for the build, so waitForSession has to follow
    // before a rescoring can succeed.
    blockingWait(booster->setBias(VocabularyBias(std::vector<VocabularyBias::Term>{{"kubectl", {"cube control"}}}),
                                  std::nullopt));
    ASSERT_TRUE(blockingWait(booster->waitForSession()));
    const auto merged = rescore("I use cube control");
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->first, "I use kubectl");
    EXPECT_EQ(merged->second, std::vector<std::string>{"kubectl"});
    // No token timings or no samples: the rescorer is not asked.
    auto* scripted = static_cast<ScriptedRescorer*>(rescorer.get());
    const int asked = scripted->calls.load();
    EXPECT_EQ(blockingWait(booster->rescore("I use cube control", {}, {0.1f})), std::nullopt);
    EXPECT_EQ(blockingWait(booster->rescore("I use cube control", {TokenTiming{}}, {})), std::nullopt);
    EXPECT_EQ(scripted->calls.load(), asked);
    // Text already as rescored: the merge changes nothing.
    EXPECT_EQ(rescore("I use kubectl"), std::nullopt);
}

TEST_F(VocabularyBoosterTest, UnmodifiedOrBlankAnswersGiveNothing) {
    for (const auto& answer : {VocabularyRescore{"I use kubectl", false, {"kubectl"}, {{"cube control", "kubectl"}}},
                               VocabularyRescore{"   ", true, {}, {}}}) {
        rescorer = std::make_shared<ScriptedRescorer>(scheduler, answer, Clock::Duration{});
        // The added "x" gives a non-blank term that differs in each round. A repeated bias would
        // keep the first session, and the second answer would not be tested.
        blockingWait(booster->setBias(biasOf({answer.text + "x"}), std::nullopt));
        ASSERT_TRUE(blockingWait(booster->waitForSession()));
        EXPECT_EQ(rescore("I use cube control"), std::nullopt);
    }
}

TEST_F(VocabularyBoosterTest, SameBiasBuildsOnceAndNoBiasReportsNothing) {
    // Clearing when nothing was set is no change: neither a missing nor an empty bias reports off.
    blockingWait(booster->setBias(std::nullopt, std::nullopt));
    blockingWait(booster->setBias(biasOf({}), std::nullopt));
    EXPECT_TRUE(reported().empty());
    EXPECT_FALSE(blockingWait(booster->waitForSession()));

    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    // The repeated bias neither builds again nor adds a status, so there is one preparing and one
    // ready.
    EXPECT_EQ(buildCount(), 1u);
    EXPECT_THAT(reported(), ::testing::ElementsAre(preparing, ready));
}

TEST_F(VocabularyBoosterTest, ANewerBiasOvertakesTheRunningBuild) {
    script({5s, {}});
    blockingWait(booster->setBias(biasOf({"alpha"}), std::nullopt));
    // Waits until the alpha build is asleep. By then it has taken the 5 s script, so beta finds
    // the queue empty and builds at once.
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    blockingWait(booster->setBias(biasOf({"beta"}), std::nullopt));
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    // Moves past the time when alpha would have finished. The list below still has a single ready,
    // so the overtaken build reported nothing of its own.
    scheduler.advance(5s);
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    EXPECT_THAT(reported(), ::testing::ElementsAre(preparing, preparing, ready));
}

TEST_F(VocabularyBoosterTest, AFailedBuildIsRetriedForTheSameBiasOnlyAfterFiveMinutes) {
    LogCapture log;
    // No delay, only an error. The queue is empty again afterwards, so the later retry succeeds.
    script({{}, std::string("model missing")});
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    EXPECT_FALSE(blockingWait(booster->waitForSession()));
    EXPECT_THAT(reported(), ::testing::ElementsAre(preparing, VocabularyBoostStatus::failed("model missing")));
    EXPECT_TRUE(log.contains("vocabulary-boost", "vocabulary model unavailable: model missing"));

    scheduler.advance(10s);
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    EXPECT_FALSE(blockingWait(booster->waitForSession()));
    // The wait of five minutes counts from the failure. Until then, setting the same bias again
    // starts no build and waitForSession goes on answering false.
    EXPECT_EQ(buildCount(), 1u);
    scheduler.advance(289s);  // 299 s after the failure
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    EXPECT_FALSE(blockingWait(booster->waitForSession()));
    EXPECT_EQ(buildCount(), 1u);
    // Now 10 + 289 + 2 = 301 s after the failure, just past the 300 s, so this call builds again.
    scheduler.advance(2s);
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    EXPECT_EQ(buildCount(), 2u);
    EXPECT_EQ(reported().back(), ready);

    // A different bias after a failure builds at once.
    script({{}, std::string("again")});
    blockingWait(booster->setBias(biasOf({"other"}), std::nullopt));
    EXPECT_FALSE(blockingWait(booster->waitForSession()));
    blockingWait(booster->setBias(biasOf({"third"}), std::nullopt));
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    // Two builds for kubectl, one failed for "other" and one for "third". The failure of "other"
    // did not hold up a different bias.
    EXPECT_EQ(buildCount(), 4u);
}

TEST_F(VocabularyBoosterTest, ClearingReportsOffAndReleasesTheModels) {
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    blockingWait(booster->setBias(std::nullopt, std::nullopt));
    // Unlike clearing an unset bias, clearing a live one releases the models once and reports off.
    EXPECT_EQ(releases.load(), 1);
    EXPECT_EQ(reported().back(), VocabularyBoostStatus::off());
    EXPECT_FALSE(blockingWait(booster->waitForSession()));
    EXPECT_EQ(rescore("I use cube control"), std::nullopt);
}

TEST_F(VocabularyBoosterTest, SettleTimeBoundsTheWaitButNotTheBuild) {
    script({2s, {}});
    ManualExecutor executor;
    std::atomic<bool> settled{false};
    // Everything is passed as a parameter, since parameters live in the coroutine frame while
    // captures would live in the lambda object. The referenced booster and flag outlive the task.
    auto set = [](VocabularyBooster& b, VocabularyBias bias, std::atomic<bool>& done) -> Task<void> {
        co_await b.setBias(std::move(bias), std::chrono::milliseconds(400));
        done = true;
    };
    (void)spawn(executor, set(*booster, biasOf({"kubectl"}), settled));
    executor.drain();
    waitUntil([&] { return scheduler.pendingTimers() == 2; });  // the build and the settle time
    // Ends the 400 ms settle time with 1600 ms of the build still to go. Both timers had to be
    // pending first, as one started after this step would run from the later time.
    scheduler.advance(400ms);
    waitUntil([&] {
        // The waiting task resumes on this executor, and its continuation may be posted from
        // another thread at a moment the test cannot know, so the loop keeps draining.
        executor.drain();
        return settled.load();
    });
    EXPECT_EQ(rescore("I use cube control"), std::nullopt);  // no session yet
    // 400 + 1600 ms completes the 2 s build, which went on after setBias had returned.
    scheduler.advance(1600ms);
    EXPECT_TRUE(blockingWait(booster->waitForSession()));
    // Running out of settle time is not a failure and adds no status.
    EXPECT_THAT(reported(), ::testing::ElementsAre(preparing, ready));
    ASSERT_TRUE(rescore("I use cube control").has_value());
}

TEST_F(VocabularyBoosterTest, ARescoringThatOverrunsGivesNothingAndBlocksTheNextUntilItEnds) {
    LogCapture log;
    // Answers after 3 s, twice the booster's limit of 1.5 s, and cannot be stopped early.
    auto slow = std::make_shared<ScriptedRescorer>(
        scheduler, VocabularyRescore{"I use kubectl", true, {"kubectl"}, {{"cube control", "kubectl"}}}, 3s);
    rescorer = slow;
    blockingWait(booster->setBias(biasOf({"kubectl"}), std::nullopt));
    ASSERT_TRUE(blockingWait(booster->waitForSession()));

    ManualExecutor executor;
    using Answer = std::optional<std::pair<std::string, std::vector<std::string>>>;
    // Two levels of optional: the outer one is empty until the task has finished, the inner one is
    // empty when rescoring gave nothing.
    std::optional<Answer> first;
    auto run = [](VocabularyBooster& b, std::optional<Answer>& out) -> Task<void> {
        std::vector<TokenTiming> tokens{TokenTiming{"\u2581a", 0, 0, 1}};
        std::vector<float> samples{0.1f};
        out = co_await b.rescore(std::string("I use cube control"), std::move(tokens), std::move(samples));
    };
    (void)spawn(executor, run(*booster, first));
    executor.drain();
    waitUntil([&] { return scheduler.pendingTimers() == 2; });  // the rescoring and its time limit
    // Reaches the time limit while the rescorer still has 1.5 s to run. The caller gets its answer
    // now, but the rescorer stays busy.
    scheduler.advance(1500ms);
    waitUntil([&] {
        executor.drain();
        return first.has_value();
    });
    EXPECT_EQ(*first, std::nullopt);
    EXPECT_TRUE(log.contains("vocabulary-boost", "vocabulary rescoring passed 1.5 seconds; using the plain transcript"));

    // 2.5 s in, the first rescoring is still running, so the second is turned away without
    // reaching the rescorer and calls stays at 1.
    scheduler.advance(1s);
    EXPECT_EQ(rescore("I use cube control"), std::nullopt);
    EXPECT_TRUE(log.contains("vocabulary-boost",
                             "an earlier vocabulary rescoring is still running; using the plain transcript"));
    EXPECT_EQ(slow->calls.load(), 1);

    // 1.5 + 1 + 0.5 = 3 s, the full delay of the first call.
    scheduler.advance(500ms);  // the first one really ends
    // Once it has, the next rescoring runs (the script delays only the first).
    waitUntil([&] { return rescore("I use cube control").has_value(); });
    // Attempts turned away while polling did not count, so the total is the slow call and the one
    // that succeeded.
    EXPECT_EQ(slow->calls.load(), 2);
}

}  // namespace
}  // namespace quillbox
