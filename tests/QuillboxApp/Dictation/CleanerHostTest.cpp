/*
 * Drives a cleaner host through download, load, use and unload, with a fake model whose latencies
 * and failures are picked by each test. The host's work on the main executor runs when a test
 * drains it, and latencies pass when the test advances the clock. The usual order is therefore to
 * await the model's sleep, advance the time and then run until the state changes; a clock moved
 * before the sleep began would not end it. The host's states and log lines are checked beside the
 * fake's own counters, which show what the model was really asked to do.
 */
#include "QuillboxApp/Dictation/CleanerHost.hpp"

#include <gtest/gtest.h>

#include "CleanupModelsFixture.hpp"
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"

namespace quillbox::test {
namespace {

class CleanerHostTest : public CleanupModelsFixture {
protected:
    // The host is returned before start(), so a test can look at its first state or call it
    // without ever starting it.
    std::shared_ptr<CleanerHost> host(std::shared_ptr<FakeSmartModel> model) {
        return CleanerHost::make(std::move(model), savedLevel(), nullptr, services());
    }
    // A host at level light whose model has loaded.
    std::shared_ptr<CleanerHost> readyHost(std::shared_ptr<FakeSmartModel> model) {
        auto made = host(std::move(model));
        made->start();
        // A fatal assertion cannot be used in a function that returns a value, so after a failure
        // here the test goes on with a host that is not ready.
        EXPECT_TRUE(runUntil([&] { return made->state().is<CleanerState::Ready>(); })) << describe(made->state());
        return made;
    }
};

TEST_F(CleanerHostTest, MissingFilesStayAbsentUntilDownloadedThenTheModelLoads) {
    // Two of the progress values lie outside 0 to 1 on purpose, to show that the host limits them.
    auto fake = model("hushwell-s1-mini", {.downloaded = false, .progress = {0.3, 1.4, -0.2}, .downloadLatency = 1s});
    auto cleaner = host(fake);
    EXPECT_EQ(cleaner->state(), CleanerState::absent());
    cleaner->start();
    // Runs what start() has queued; without this the check for no load would pass before the host
    // had a chance to act.
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::absent());
    EXPECT_EQ(fake->loads(), 0);

    // Recording begins before the request, because the first downloading state is set inside
    // download() itself.
    auto log = record(*cleaner);
    cleaner->download();
    EXPECT_EQ(cleaner->state(), CleanerState::downloading(0));
    cleaner->download();  // a second request while one runs is ignored
    main.drain();
    EXPECT_EQ(fake->downloads(), 1);
    ASSERT_TRUE(awaitSleep(*fake));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));

    // The reported 1.4 becomes 1 and -0.2 becomes 0, so progress is limited but may still go
    // backwards. The finished download leads through unloaded into the load without another call,
    // and the 0 in ready is the load time in seconds.
    std::vector<CleanerState> expected = {CleanerState::downloading(0), CleanerState::downloading(0.3),
                                          CleanerState::downloading(1), CleanerState::downloading(0),
                                          CleanerState::unloaded(),     CleanerState::loading(),
                                          CleanerState::ready(0)};
    EXPECT_EQ(log->states, expected);
    EXPECT_EQ(lines("model hushwell-s1-mini downloaded").size(), 1u);
    EXPECT_EQ(fake->loads(), 1);
    EXPECT_EQ(fake->warmUps(), 1);
    EXPECT_EQ(lines("model hushwell-s1-mini loaded in 0.00s, warm-up 0.000s").size(), 1u);
}

TEST_F(CleanerHostTest, ACancelledDownloadGoesBackByTheFilesAndLogsNothing) {
    auto fake = model("hushwell-s1-mini", {.downloaded = false, .downloadLatency = 10s});
    auto cleaner = host(fake);
    cleaner->download();
    main.drain();
    ASSERT_TRUE(awaitSleep(*fake));
    // One second of the ten has passed, so the cancel meets a fetch that is still running.
    advance(1s);
    cleaner->cancelDownload();
    ASSERT_TRUE(runUntil([&] { return !cleaner->state().is<CleanerState::Downloading>(); }));
    EXPECT_EQ(cleaner->state(), CleanerState::absent());
    // The filter is the bare word, so neither a success nor a failure line may have been written.
    EXPECT_TRUE(lines("download").empty());

    // A fetch that fails leaves the failure; it may be tried again.
    auto failing = model("other", {.downloaded = false, .downloadFailure = "The network connection was lost."});
    auto second = host(failing);
    second->download();
    ASSERT_TRUE(runUntil([&] { return !second->state().is<CleanerState::Downloading>(); }));
    EXPECT_EQ(second->state(), CleanerState::failed("The network connection was lost."));
    EXPECT_EQ(lines("model download failed: The network connection was lost.").size(), 1u);
    second->download();
    EXPECT_EQ(second->state(), CleanerState::downloading(0));
    // Waits for the second fetch as well as the state, since the attempt has to reach the model
    // and end again.
    ASSERT_TRUE(runUntil([&] { return failing->downloads() == 2 && !second->state().is<CleanerState::Downloading>(); }));
}

TEST_F(CleanerHostTest, AModelThatCannotLoadShowsWhyAndIsRetriedByTheNextReconcile) {
    const std::string reason = "The MLX language-model runtime is not available on Linux.";
    auto fake = model("gemma-4-e4b-it-4bit", {.loadFailure = reason});
    auto cleaner = host(fake);
    cleaner->start();
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Failed>(); }));
    EXPECT_EQ(cleaner->state(), CleanerState::failed(reason));
    EXPECT_EQ(cleaner->state().shortStatus(), "UNAVAILABLE");
    EXPECT_EQ(cleaner->state().transformUnavailableMessage(cleaner->modelName()),
              "Gemma 4 E4B couldn\u2019t load: " + reason);
    EXPECT_EQ(lines("model gemma-4-e4b-it-4bit failed to load: " + reason).size(), 1u);
    // The warm-up follows a successful load, so a failed one must not reach it.
    EXPECT_EQ(fake->warmUps(), 0);

    // The state turns to loading inside the call, before any drain, so the old failure is no
    // longer shown during the retry.
    cleaner->reconcile();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    // Failed attempts count as loads too, which is how the retry is told from the first failure.
    ASSERT_TRUE(runUntil([&] { return fake->loads() == 2 && cleaner->state().is<CleanerState::Failed>(); }));

    // Files gone meanwhile: the failure gives way to absent, and nothing loads.
    fake->setDownloaded(false);
    cleaner->reconcile();
    EXPECT_EQ(cleaner->state(), CleanerState::absent());
    main.drain();
    EXPECT_EQ(fake->loads(), 2);
}

// A model whose runtime this system lacks, as every MLX model on Linux:
// offered to nobody, fetched and loaded never, and a take goes on with the
// rule-based text at once, whatever level is stored.
TEST_F(CleanerHostTest, AModelWithoutARuntimeHereIsNeverFetchedOrLoaded) {
    const std::string reason = "Local language models need the MLX runtime, which is not available on Linux.";
    // Files on the disk must make no difference: a missing runtime outranks them.
    for (const bool downloaded : {false, true}) {
        SCOPED_TRACE(downloaded ? "files on the disk" : "no files");
        auto fake = model("hushwell-s1-mini", {.downloaded = downloaded, .unavailable = reason});
        auto cleaner = host(fake);
        EXPECT_EQ(cleaner->state(), CleanerState::unavailable(reason));
        EXPECT_EQ(cleaner->state().shortStatus(), "NOT AVAILABLE ON LINUX");
        EXPECT_EQ(cleaner->state().transformUnavailableMessage(cleaner->modelName()),
                  std::string(transformsUnavailable));
        // These four calls are the ways a fetch or a load could begin, and the state and both
        // counters must come through them unchanged.
        cleaner->start();
        cleaner->download();
        cleaner->prewarm(CleanupLevel::light, "take-1");
        cleaner->reconcile();
        main.drain();
        EXPECT_EQ(cleaner->state(), CleanerState::unavailable(reason));
        EXPECT_EQ(fake->downloads(), 0);
        EXPECT_EQ(fake->loads(), 0);

        SmartCleanupRequest request;
        request.text = "please send the report to the team today";
        request.level = CleanupLevel::light;
        auto none = launch(cleaner->cleanup(request, 2s));
        main.drain();
        // The clock has not been advanced, so being done here means that the two seconds allowed
        // were not spent waiting.
        ASSERT_TRUE(none->done) << "waited for a model that cannot come";
        EXPECT_FALSE(none->value->has_value());
        EXPECT_TRUE(fake->cleanContexts().empty());
    }
    // One line for each of the two hosts, however many calls each of them received.
    EXPECT_EQ(lines("model hushwell-s1-mini not available: " + reason).size(), 2u);
}

// The warm-up is not a condition for use. readyHost already checks the state, so what is left to
// show is that the warm-up was tried and the model stayed loaded.
TEST_F(CleanerHostTest, AFailedWarmUpStillEndsReady) {
    auto fake = model("hushwell-s1-mini", {.warmUpFails = true});
    auto cleaner = readyHost(fake);
    EXPECT_EQ(fake->warmUps(), 1);
    EXPECT_TRUE(fake->isLoaded());
}

TEST_F(CleanerHostTest, ReconcileWhileLoadingStartsNoSecondLoad) {
    auto fake = model("hushwell-s1-mini", {.loadLatency = 3s});
    auto cleaner = host(fake);
    // The start, two reconciles and a prewarm all fall within the three seconds of one load, both
    // before and after the queue is drained, and must share it.
    cleaner->start();
    cleaner->reconcile();
    main.drain();
    cleaner->reconcile();
    cleaner->prewarm(CleanupLevel::light, "take-1");
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    ASSERT_TRUE(awaitSleep(*fake));
    advance(3s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    EXPECT_EQ(fake->loads(), 1);
    // The load time is measured on the test's clock, so the three seconds of latency come out
    // exactly.
    EXPECT_EQ(cleaner->state(), CleanerState::ready(3));
    EXPECT_EQ(lines("loaded in 3.00s").size(), 1u);
}

TEST_F(CleanerHostTest, MemoryPressureUnloadsOnlyAReadyModelAndNothingReloadsItByItself) {
    auto fake = model("hushwell-s1-mini", {.loadLatency = 1s});
    auto cleaner = host(fake);
    cleaner->start();
    cleaner->start();  // installs its source and observer once
    EXPECT_EQ(pressure.observerCount(), 1u);
    main.drain();
    // Pressure during a load is ignored: the state stays at loading and the load runs on to its
    // end.
    pressure.fire();
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());

    ASSERT_TRUE(awaitSleep(*fake));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    pressure.fire();
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::unloaded());
    EXPECT_EQ(lines("model unloaded: memory pressure").size(), 1u);
    // The host shows unloaded before the model has finished unloading, so the model's own counter
    // has to be waited for separately.
    ASSERT_TRUE(runUntil([&] { return fake->unloads() == 1; }));
    // Time passing must not bring the model back; it takes the reconcile below.
    advance(1s);
    EXPECT_EQ(cleaner->state(), CleanerState::unloaded());
    EXPECT_EQ(fake->loads(), 1);

    cleaner->reconcile();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    main.drain();
    ASSERT_TRUE(awaitSleep(*fake));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    EXPECT_EQ(fake->loads(), 2);
}

TEST_F(CleanerHostTest, TheSavedLevelDecidesAndALevelDroppedDuringTheLoadUnloadsWhenReady) {
    auto fake = model("hushwell-s1-mini", {.loadLatency = 2s});
    auto cleaner = host(fake);
    auto log = record(*cleaner);
    cleaner->start();
    main.drain();
    // The load is not broken off when the level drops. The host lets it finish, passes through
    // ready(2) and unloads at that point, as the recorded states show.
    setLevel(CleanupLevel::basic);  // the observer of "cleanupLevel" reconciles
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    ASSERT_TRUE(awaitSleep(*fake));
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return fake->unloads() == 1; }));
    std::vector<CleanerState> expected = {CleanerState::loading(), CleanerState::ready(2), CleanerState::unloaded()};
    EXPECT_EQ(log->states, expected);
    EXPECT_EQ(lines("model unloaded: level basic").size(), 1u);

    // Medium needs the model just as light does, so saving it starts a load again.
    setLevel(CleanupLevel::medium);
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    ASSERT_TRUE(awaitSleep(*fake));
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    setLevel(CleanupLevel::off);
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::unloaded());
    EXPECT_EQ(lines("model unloaded: level off").size(), 1u);
    ASSERT_TRUE(runUntil([&] { return fake->unloads() == 2; }));
}

TEST_F(CleanerHostTest, ALoadWaitsForTheUnloadThatWasPending) {
    auto fake = model("hushwell-s1-mini", {.unloadLatency = 2s});
    auto cleaner = readyHost(fake);
    setLevel(CleanupLevel::basic);
    main.drain();
    // The state changes at once, although the model still has two seconds of unloading ahead of
    // it.
    EXPECT_EQ(cleaner->state(), CleanerState::unloaded());
    setLevel(CleanupLevel::light);
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    // The unload is paused on its latency: the model is not loaded meanwhile.
    ASSERT_TRUE(runUntil([&] { return scheduler.pendingTimers() == 1; }));
    EXPECT_EQ(fake->loads(), 1);
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    // The order is the point: the second load must come after the unload, or the late unload would
    // take away the model just loaded.
    std::vector<std::string> expected = {"load hushwell-s1-mini", "loaded hushwell-s1-mini", "unload hushwell-s1-mini",
                                         "load hushwell-s1-mini", "loaded hushwell-s1-mini"};
    EXPECT_EQ(journal->entries(), expected);
}

TEST_F(CleanerHostTest, WaitingForReadinessIsBounded) {
    auto absentModel = model("absent", {.downloaded = false});
    auto absentHost = host(absentModel);
    auto none = launch(absentHost->waitUntilReady(5s));
    main.drain();
    // Done without advancing the clock: with the files absent there is nothing to wait for, so the
    // five seconds are not used.
    ASSERT_TRUE(none->done);
    ASSERT_TRUE(none->value);
    EXPECT_FALSE(none->value->has_value());

    auto failing = model("failing", {.loadFailure = "no runtime"});
    auto failedHost = host(failing);
    failedHost->start();
    ASSERT_TRUE(runUntil([&] { return failedHost->state().is<CleanerState::Failed>(); }));
    // A failed model is not retried by a wait; the answer comes at once here as well.
    auto failedWait = launch(failedHost->waitUntilReady(5s));
    main.drain();
    ASSERT_TRUE(failedWait->done);
    EXPECT_FALSE(failedWait->value->has_value());

    auto slow = model("hushwell-s1-mini", {.loadLatency = 5s});
    auto cleaner = host(slow);
    cleaner->start();
    main.drain();
    auto immediate = launch(cleaner->waitUntilReady(0s));
    main.drain();
    ASSERT_TRUE(immediate->done);  // no time passed: it did not sleep
    EXPECT_FALSE(immediate->value->has_value());

    // The load takes 5 s. After 900 ms neither wait is over, at 1.1 s the short one has run out,
    // and at 5.1 s the model is there for the long one.
    auto shortWait = launch(cleaner->waitUntilReady(1s));
    auto longWait = launch(cleaner->waitUntilReady(10s));
    ASSERT_TRUE(awaitSleep(*slow));
    advance(900ms);
    EXPECT_FALSE(shortWait->done);
    advance(200ms);
    EXPECT_TRUE(shortWait->done);
    EXPECT_FALSE(shortWait->value->has_value());
    EXPECT_FALSE(longWait->done);
    advance(4s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    advance(20ms);  // the waiter sees the model at its next poll
    ASSERT_TRUE(longWait->done);
    ASSERT_TRUE(longWait->value->has_value());
    // The outer optional says that the coroutine has returned, the inner one that a model was
    // ready, hence the two dereferences.
    EXPECT_EQ(**longWait->value, (SmartCleanerInfo{"hushwell-s1-mini", slow->revision()}));
}

TEST_F(CleanerHostTest, AWaitStartsTheLoadWhateverTheLevelAndTheLevelThenUnloadsIt) {
    // Basic needs no model, so start() leaves it unloaded and the load further down comes from the
    // wait alone.
    setLevel(CleanupLevel::basic);
    auto fake = model("hushwell-s1-mini", {.loadLatency = 1s});
    auto cleaner = host(fake);
    cleaner->start();
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::unloaded());
    auto wait = launch(cleaner->waitUntilReady(5s));
    main.drain();
    EXPECT_EQ(cleaner->state(), CleanerState::loading());
    ASSERT_TRUE(awaitSleep(*fake));
    advance(1s);
    // The level is applied as soon as the load ends, so the unload comes before the waiter's next
    // poll.
    ASSERT_TRUE(runUntil([&] { return fake->unloads() == 1; }));
    advance(20ms);
    ASSERT_TRUE(wait->done);
    EXPECT_FALSE(wait->value->has_value());  // the model was gone again before the waiter looked
    EXPECT_EQ(cleaner->state(), CleanerState::unloaded());
    EXPECT_EQ(lines("model unloaded: level basic").size(), 1u);
}

TEST_F(CleanerHostTest, ACancelledWaitGivesNone) {
    auto fake = model("hushwell-s1-mini", {.loadLatency = 5s});
    auto cleaner = host(fake);
    cleaner->start();
    main.drain();
    auto outcome = std::make_shared<Outcome<std::optional<SmartCleanerInfo>>>();
    // The pointers are parameters and not captures: parameters are copied into the coroutine's
    // frame, while captures stay in the lambda object and would be tied to its lifetime.
    auto body = [](std::shared_ptr<CleanerHost> cleaner,
                   std::shared_ptr<Outcome<std::optional<SmartCleanerInfo>>> outcome) -> Task<> {
        outcome->value.emplace(co_await cleaner->waitUntilReady(10s));
        outcome->done = true;
    };
    // Spawned by hand because the test needs the handle to request the stop.
    TaskHandle waiting = spawn(main, body(cleaner, outcome));
    ASSERT_TRUE(awaitSleep(*fake));
    advance(100ms);
    waiting.requestStop();
    advance(20ms);
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->value->has_value());
    // Stopping the wait does not stop the load it was waiting for, which still ends in ready.
    advance(5s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
}

TEST_F(CleanerHostTest, TransformsNeedALoadedModel) {
    auto absentHost = host(model("hushwell-s1-mini", {.downloaded = false}));
    auto refused = launch(absentHost->transform(TextTransform::shorter, "a selected text", 5s));
    main.drain();
    // The refusal comes without any time passing: a transform does not wait for a model, even with
    // five seconds allowed.
    ASSERT_TRUE(refused->done);
    EXPECT_EQ(refused->error, "S1-mini by Hushwell isn't loaded yet. Try again in a moment.");

    // The answer depends on the context, so the prefix in the result proves that the transform
    // reached the model.
    auto fake = model("hushwell-s1-mini", {.answer = [](const std::string& text, const CleanupContext& context) {
                                               return context.transform ? "shorter: " + text : text;
                                           }});
    auto cleaner = readyHost(fake);
    auto transformed = launch(cleaner->transform(TextTransform::shorter, "a selected text", 5s));
    ASSERT_TRUE(runUntil([&] { return transformed->done; }));
    EXPECT_EQ(transformed->value, "shorter: a selected text");
    ASSERT_EQ(fake->cleanContexts().size(), 1u);
    EXPECT_EQ(fake->cleanContexts()[0].transform, TextTransform::shorter);
}

TEST_F(CleanerHostTest, ACleanupRunsOnceTheModelIsReady) {
    auto fake = model("hushwell-s1-mini", {.loadLatency = 1s});
    auto cleaner = host(fake);
    cleaner->start();
    SmartCleanupRequest request;
    request.text = "please send the report to the team today";
    request.level = CleanupLevel::light;
    // Asked for while the model is still loading: the load takes one of the two seconds allowed,
    // so the request is held and then served.
    auto cleaned = launch(cleaner->cleanup(request, 2s));
    main.drain();
    ASSERT_TRUE(awaitSleep(*fake));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return cleaner->state().is<CleanerState::Ready>(); }));
    advance(20ms);
    ASSERT_TRUE(runUntil([&] { return cleaned->done; }));
    // The request must have finished and must also carry a cleanup, since a missing model is
    // reported as an empty inner value and not as an error.
    ASSERT_TRUE(cleaned->value && cleaned->value->has_value()) << cleaned->error.value_or("");
    const ReadyCleanup& ready = **cleaned->value;
    EXPECT_EQ(ready.model, (SmartCleanerInfo{"hushwell-s1-mini", fake->revision()}));
    // The text comes back unchanged, so the outcome and the count of calls are what show that the
    // model really ran.
    EXPECT_NE(ready.result.outcome, SmartOutcome::skipped);
    EXPECT_EQ(ready.result.text, request.text);
    EXPECT_EQ(fake->cleanContexts().size(), 1u);

    // Not ready in time: none, and the model is never asked.
    auto absentHost = host(model("absent", {.downloaded = false}));
    auto none = launch(absentHost->cleanup(request, 2s));
    main.drain();
    ASSERT_TRUE(none->done);
    EXPECT_FALSE(none->value->has_value());
}

// Two of the identifiers have names of their own, and the third falls back to the display name
// given by the model. A single host is also its own active host.
TEST_F(CleanerHostTest, ModelNamesAndSize) {
    EXPECT_EQ(host(model("hushwell-s1-mini"))->modelName(), "S1-mini by Hushwell");
    EXPECT_EQ(host(model("gemma-4-e4b-it-4bit"))->modelName(), "Gemma 4 E4B");
    auto other = host(model("qwen3-4b-instruct-2507-4bit"));
    EXPECT_EQ(other->modelName(), "qwen3-4b-instruct-2507-4bit display name");
    EXPECT_EQ(other->downloadSizeMB(), 1447);
    EXPECT_EQ(&other->activeHost(), other.get());
}

}  // namespace
}  // namespace quillbox::test
