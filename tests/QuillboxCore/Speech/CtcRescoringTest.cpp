/*
 * Checks the pieces behind vocabulary boosting: a store that caches loaded models, the loader that
 * fills it with CTC models, and the rescorer that turns a word bias into a vocabulary and the
 * rescoring output into a list of applied terms. The timing tests run coroutines on a manual
 * executor and a manual scheduler, so work moves on only when the test drains the one or advances
 * the other. That makes it possible to place a release, a stop or a second build exactly in the
 * middle of an operation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "Platform/SpeechRuntime/Fake/FakeSpeechRuntime.hpp"
#include "QuillboxCore/Speech/CtcRescoring.hpp"
#include "Support/Async/BlockingWait.hpp"
#include "Support/Async/Spawn.hpp"
#include "support/TestTimers.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;
using Store = ModelStore<int>;

TEST(ModelStore, CachesTheFirstSetAndReportsNothingTheSecondTime) {
    std::atomic<int> loads{0};
    Store store([&](VocabularyBoostReport report) -> Task<int> {
        report(VocabularyBoostStatus::preparing());
        // The answer is the number of the load, so a repeated number means a cached set and a
        // higher one a fresh load.
        co_return ++loads;
    });
    int reports = 0;
    auto count = [&](VocabularyBoostStatus) { ++reports; };
    EXPECT_EQ(blockingWait(store.models(count)), 1);
    EXPECT_EQ(blockingWait(store.models(count)), 1);
    // Only the call that loads passes on a report; the cached answer gives none.
    EXPECT_EQ(reports, 1);
    blockingWait(store.release());
    EXPECT_EQ(blockingWait(store.models(count)), 2);
    EXPECT_EQ(blockingWait(store.releases()), 1);
}

TEST(ModelStore, ALoadOvertakenByAReleaseOrAStopAnswersButIsNotCached) {
    ManualScheduler scheduler;
    std::atomic<int> loads{0};
    Store store([&](VocabularyBoostReport) -> Task<int> {
        const int number = ++loads;
        // This sleep does not end early on a stop request, so an overtaken load still runs to its
        // end and returns its number.
        test::UnstoppableSleep sleep(scheduler, 1s);
        co_await sleep;
        co_return number;
    });
    ManualExecutor executor;
    std::optional<int> answer;
    // Store and result are passed as parameters, not captured, so the coroutine frame holds the
    // references itself and does not depend on the lambda object.
    auto load = [](Store& s, std::optional<int>& out) -> Task<void> { out = co_await s.models({}); };

    auto handle = spawn(executor, load(store, answer));
    executor.drain();
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    // The release comes while the load is suspended in its sleep, so the load finishes into a
    // store that has been released since it began.
    blockingWait(store.release());
    scheduler.advance(1s);
    waitUntil([&] {
        // Drained on every round, because the coroutine goes on only when the executor runs it
        // after the timer has fired.
        executor.drain();
        return answer.has_value();
    });
    EXPECT_EQ(answer, 1);

    answer.reset();
    handle = spawn(executor, load(store, answer));
    executor.drain();
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    handle.requestStop();
    scheduler.advance(1s);
    waitUntil([&] {
        executor.drain();
        return answer.has_value();
    });
    // 2 and not 1: the load overtaken by the release left nothing in the cache.
    EXPECT_EQ(answer, 2);

    // Neither was cached: the next call loads again.
    answer.reset();
    (void)spawn(executor, load(store, answer));
    executor.drain();
    waitUntil([&] { return scheduler.pendingTimers() == 1; });
    scheduler.advance(1s);
    waitUntil([&] {
        executor.drain();
        return answer.has_value();
    });
    EXPECT_EQ(answer, 3);
}

TEST(CtcModelLoader, ReportsPreparingOrDownloadingOnce) {
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime(scheduler);
    for (bool present : {true, false}) {
        runtime.configure([&](auto& script) { script.ctcModelsPresent = present; });
        std::vector<VocabularyBoostStatus> reports;
        auto models = blockingWait(loadCtcModels(runtime, [&](VocabularyBoostStatus status) { reports.push_back(status); }));
        EXPECT_NE(models, nullptr);
        EXPECT_THAT(reports, ::testing::ElementsAre(present ? VocabularyBoostStatus::preparing()
                                                            : VocabularyBoostStatus::downloading(std::nullopt)));
    }
    // The download is called in both rounds, even with the models present; their presence changes
    // only the status that is reported.
    EXPECT_EQ(runtime.calls().ctcDownloads, 2);
    runtime.configure([](auto& script) { script.ctcLoadError = "unreadable"; });
    EXPECT_THROW(blockingWait(loadCtcModels(runtime, [](VocabularyBoostStatus) {})), SpeechRuntimeError);
}

TEST(CtcVocabularyRescorer, VocabularyAndConfigurationFromTheBiasAndTuning) {
    VocabularyBias bias(std::vector<VocabularyBias::Term>{{"Kubernetes", {}}, {"kubectl", {"cube control"}}});
    const auto vocabulary = CtcVocabularyRescorer::vocabulary(bias, VocabularyBoostTuning::standard());
    ASSERT_EQ(vocabulary.terms.size(), 2u);
    EXPECT_EQ(vocabulary.terms[0].text, "Kubernetes");
    EXPECT_EQ(vocabulary.terms[0].aliases, std::nullopt);  // absent, not empty
    EXPECT_EQ(vocabulary.terms[1].aliases, std::optional<std::vector<std::string>>({"cube control"}));
    EXPECT_EQ(vocabulary.terms[1].weight, std::nullopt);
    EXPECT_FLOAT_EQ(vocabulary.alpha, 0.5f);
    EXPECT_FLOAT_EQ(vocabulary.minCtcScore, -12.0f);
    EXPECT_FLOAT_EQ(vocabulary.minSimilarity, 0.70f);
    EXPECT_FLOAT_EQ(vocabulary.minCombinedConfidence, 0.54f);
    EXPECT_EQ(vocabulary.minTermLength, 3);
    const auto configuration = CtcVocabularyRescorer::configuration({0.7f, 0.54f, 4, 3});
    EXPECT_TRUE(configuration.adaptiveThresholds);
    EXPECT_EQ(configuration.referenceTokenCount, 3);
    EXPECT_EQ(configuration.shortTermTaperPivot, 4);
    EXPECT_EQ(configuration.shortTermTaperExponent, std::nullopt);
    EXPECT_FALSE(configuration.spotterRescue);
    EXPECT_EQ(VocabularyBoostTuning::current(), VocabularyBoostTuning::standard());
}

TEST(CtcVocabularyRescorer, AppliedTermsAreDistinctIgnoringCase) {
    RescoreOutput output{"Cooper said", true,
                         {{"cooper", std::string("Cooper"), true},
                          {"kuper", std::string("cooper"), true},
                          {"cube", std::string("Kube"), false},
                          {"nothing", std::nullopt, true}}};
    // "Cooper" and "cooper" count as one applied term, in the spelling met first. "Kube" is
    // dropped because it was not applied, and "nothing" because it has no replacement text. The
    // replacements, by contrast, keep both applied entries with their own spellings.
    const auto rescore = CtcVocabularyRescorer::rescore(output);
    EXPECT_EQ(rescore.appliedTerms, std::vector<std::string>{"Cooper"});
    EXPECT_THAT(rescore.replacements, ::testing::ElementsAre(VocabularyRescore::Replacement{"cooper", "Cooper"},
                                                             VocabularyRescore::Replacement{"kuper", "cooper"}));
    // A changed text without details is still reported as modified, so the flag does not depend on
    // the list of replacements.
    const auto bare = CtcVocabularyRescorer::rescore(RescoreOutput{"changed", true, {}});
    EXPECT_TRUE(bare.wasModified);
    EXPECT_TRUE(bare.appliedTerms.empty());
    EXPECT_TRUE(bare.replacements.empty());
}

TEST(CtcVocabularyRescorer, OverlappingBuildsQuietThePackageUntilTheLastEnds) {
    ManualScheduler scheduler;
    FakeSpeechRuntime runtime(scheduler);
    // Gives the builds a known level to return to; it is also the first entry in the list of
    // levels checked at the end.
    runtime.setLogLevel(SpeechLogLevel::info);
    runtime.configure([](auto& script) {
        // Each build takes 1 s and the second starts at 500 ms, so they run from 0 to 1,000 ms and
        // from 500 to 1,500 ms. The first session succeeds and the second fails.
        script.sessionDelay = 1s;
        script.sessionErrors = {std::nullopt, std::string("no session")};
    });
    auto models = blockingWait(runtime.loadCtcModels("/m"));
    ManualExecutor executor;
    std::atomic<int> ended{0};
    std::atomic<int> failed{0};
    const VocabularyBias bias(std::vector<std::string>{"Cooper"});
    // The model set and the terms are taken by value, so each suspended build owns what it needs;
    // the runtime and the counters are references and outlive both.
    auto build = [](FakeSpeechRuntime& rt, std::shared_ptr<const CtcModelSet> set, VocabularyBias terms,
                    std::atomic<int>& done, std::atomic<int>& failures) -> Task<void> {
        try {
            (void)co_await CtcVocabularyRescorer::make(rt, set, std::move(terms));
        } catch (const SpeechRuntimeError&) {
            ++failures;
        }
        ++done;
    };
    (void)spawn(executor, build(runtime, models, bias, ended, failed));
    executor.drain();
    scheduler.advance(500ms);
    (void)spawn(executor, build(runtime, models, bias, ended, failed));
    executor.drain();
    EXPECT_EQ(runtime.logLevel(), SpeechLogLevel::error);
    scheduler.advance(500ms);  // the first ends
    executor.drain();
    EXPECT_EQ(ended.load(), 1);
    // At 1,000 ms the second build is still running, so the first must not restore the level on
    // its way out.
    EXPECT_EQ(runtime.logLevel(), SpeechLogLevel::error);
    scheduler.advance(500ms);  // the second fails
    executor.drain();
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(failed.load(), 1);
    // The last build ends by an exception, and the level has to be restored on that path as well.
    EXPECT_EQ(runtime.logLevel(), SpeechLogLevel::info);
    // Raised once, restored once.
    EXPECT_THAT(runtime.calls().logLevelsSet,
                ::testing::ElementsAre(SpeechLogLevel::info, SpeechLogLevel::error, SpeechLogLevel::info));
}

}  // namespace
}  // namespace quillbox
