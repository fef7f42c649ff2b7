/*
 * Drives a selection over two scripted models, a fast one for the light level and a thorough one
 * for medium and for transforms, and checks which is loaded when. Memory pressure aside, a host
 * keeps its model while the saved level needs it or a prewarm, cleanup or transform is counted as
 * a request on it; once neither holds, the model is unloaded. Tests change the setting or launch
 * work, run the main queue and compare states, counts and log lines. Latencies and time limits
 * pass only when a test advances the manual clock, while bounded waits cover the hops through real
 * threads.
 */
#include "QuillboxApp/Dictation/CleanupSelection.hpp"

#include <gtest/gtest.h>

#include "CleanupModelsFixture.hpp"
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"

namespace quillbox::test {
namespace {

class CleanupSelectionTest : public CleanupModelsFixture {
protected:
    // A level other than light must be saved before this call if it is to decide the first load,
    // because the fixture has already stored light and both hosts are started here. The two models
    // write to one journal, which lets a test compare the order of their loads and unloads.
    void build(FakeSmartModel::Script fastScript = {}, FakeSmartModel::Script thoroughScript = {}) {
        fastModel = model("hushwell-s1-mini", std::move(fastScript));
        thoroughModel = model("gemma-4-e4b-it-4bit", std::move(thoroughScript));
        selection = CleanupSelection::make(fastModel, thoroughModel, savedLevel(), nullptr, services());
        selection->fast().start();
        selection->thorough().start();
    }
    bool ready(CleanerHost& host) { return host.state().is<CleanerState::Ready>(); }
    // True once neither host is loading. Absent, unloaded and ready all count, so it also suits a
    // thorough model that was not downloaded.
    bool settled() {
        auto busy = [](const CleanerState& state) { return state.is<CleanerState::Loading>(); };
        return !busy(selection->fast().state()) && !busy(selection->thorough().state());
    }
    SmartCleanupRequest request(CleanupLevel level) {
        SmartCleanupRequest made;
        made.text = "please send the report to the team today";
        made.level = level;
        return made;
    }

    std::shared_ptr<FakeSmartModel> fastModel;
    std::shared_ptr<FakeSmartModel> thoroughModel;
    std::shared_ptr<CleanupSelection> selection;
};

TEST_F(CleanupSelectionTest, OnlyTheHostOfTheSettingKeepsAModel) {
    build();
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    EXPECT_EQ(selection->thorough().state(), CleanerState::unloaded());
    EXPECT_EQ(selection->state(), selection->fast().state());
    EXPECT_EQ(&selection->activeHost(), &selection->fast());
    EXPECT_EQ(selection->modelName(), "S1-mini by Hushwell");
    EXPECT_EQ(thoroughModel->loads(), 0);

    setLevel(CleanupLevel::medium);
    ASSERT_TRUE(runUntil([&] { return ready(selection->thorough()) && fastModel->unloads() == 1; }));
    EXPECT_EQ(selection->fast().state(), CleanerState::unloaded());
    // The host left behind sees its own level as basic, not the medium that was saved, so its
    // unload is logged under basic.
    EXPECT_EQ(lines("model unloaded: level basic").size(), 1u);
    EXPECT_EQ(selection->state(), selection->thorough().state());
    EXPECT_EQ(selection->modelName(), "Gemma 4 E4B");

    setLevel(CleanupLevel::off);
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 1; }));
    EXPECT_EQ(selection->fast().level(), CleanupLevel::basic);
    EXPECT_EQ(selection->thorough().level(), CleanupLevel::basic);
    // When the setting needs no model the fast host is the active one, so the selection reports
    // that host's unloaded state.
    EXPECT_EQ(selection->state(), CleanerState::unloaded());
    EXPECT_EQ(&selection->activeHost(), &selection->fast());
    EXPECT_EQ(fastModel->loads(), 1);
    EXPECT_EQ(thoroughModel->loads(), 1);
}

TEST_F(CleanupSelectionTest, ObserversSeeTheActiveHostsState) {
    build({.loadLatency = 1s});
    auto log = record(*selection);
    main.drain();
    ASSERT_TRUE(awaitSleep(*fastModel));
    // The second passes on the manual clock, so the fast load ends as ready(1); the thorough
    // script has no latency and ends as ready(0).
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    setLevel(CleanupLevel::medium);
    main.drain();
    advance(1s);
    // The fast host's unload hops through the cleanup's own thread back to the
    // main queue; the test ends only after it, as that queue goes with the test.
    ASSERT_TRUE(runUntil([&] { return ready(selection->thorough()) && fastModel->unloads() == 1; }));
    ASSERT_FALSE(log->states.empty());
    EXPECT_EQ(log->states.front(), CleanerState::ready(1));  // the fast host became ready
    EXPECT_EQ(log->states.back(), CleanerState::ready(0));   // then the thorough one
    // The log begins with the fast host's ready, so a loading entry can only come later, from the
    // thorough host taking over.
    EXPECT_NE(std::find(log->states.begin(), log->states.end(), CleanerState::loading()), log->states.end());
}

// A prewarm is a hold filed under a key. It raises the request count of the host its level needs,
// and that count keeps the model loaded although the saved level stays light. A release under
// another key changes nothing.
TEST_F(CleanupSelectionTest, APrewarmKeepsTheOtherModelUntilItsHoldIsReleased) {
    build();
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    selection->prewarm(CleanupLevel::medium, "take-1");
    EXPECT_EQ(selection->thoroughRequests(), 0);  // nothing happens inside the call
    ASSERT_TRUE(runUntil([&] { return ready(selection->thorough()); }));
    EXPECT_EQ(selection->thoroughRequests(), 1);
    EXPECT_TRUE(ready(selection->fast()));

    selection->releasePrewarm("take-2");  // no hold under this key
    main.drain();
    EXPECT_EQ(selection->thoroughRequests(), 1);
    EXPECT_TRUE(ready(selection->thorough()));

    selection->releasePrewarm("take-1");
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 1; }));
    EXPECT_EQ(selection->thoroughRequests(), 0);
    // The logged reason tells a released hold from a level that no longer needs the model, which
    // is logged as level basic.
    EXPECT_EQ(lines("model unloaded: prewarm released").size(), 1u);
    EXPECT_TRUE(ready(selection->fast()));
}

TEST_F(CleanupSelectionTest, AHoldReleasedDuringTheLoadUnloadsWhenTheLoadEnds) {
    build({}, {.loadLatency = 2s});
    // The fast host's load hops through its cleanup's thread; the test must
    // not end with that hop still on its way to the main queue.
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    selection->prewarm(CleanupLevel::medium, "take-1");
    main.drain();
    EXPECT_EQ(selection->thorough().state(), CleanerState::loading());
    // The release does not cut the load short. The host stays in loading until the two seconds are
    // over, then finds that nothing wants the model and unloads it, which is why the log gives the
    // level as the reason and not the release.
    selection->releasePrewarm("take-1");
    main.drain();
    EXPECT_EQ(selection->thorough().state(), CleanerState::loading());
    ASSERT_TRUE(awaitSleep(*thoroughModel));
    advance(2s);
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 1; }));
    EXPECT_EQ(lines("model unloaded: level basic").size(), 1u);
    EXPECT_TRUE(lines("prewarm released").empty());
}

TEST_F(CleanupSelectionTest, HoldsOfDifferentKeysAddUpAndAKeyMovesItsHold) {
    setLevel(CleanupLevel::basic);
    build();
    // The setting is basic, so the holds alone decide. Two keys give a count of 2, and releasing
    // "a" leaves 1, which is enough to keep the model.
    selection->prewarm(CleanupLevel::light, "a");
    selection->prewarm(CleanupLevel::light, "b");
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    EXPECT_EQ(selection->fastRequests(), 2);
    selection->releasePrewarm("a");
    main.drain();
    EXPECT_TRUE(ready(selection->fast()));
    EXPECT_EQ(selection->fastRequests(), 1);

    // The same key again at medium: the hold moves to the thorough host and
    // the fast host, wanted by nothing else, is let go.
    selection->prewarm(CleanupLevel::medium, "b");
    ASSERT_TRUE(runUntil([&] { return ready(selection->thorough()) && fastModel->unloads() == 1; }));
    EXPECT_EQ(selection->fastRequests(), 0);
    EXPECT_EQ(selection->thoroughRequests(), 1);
    EXPECT_EQ(lines("model unloaded: prewarm released").size(), 1u);

    // A basic prewarm under the key drops its hold.
    selection->prewarm(CleanupLevel::basic, "b");
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 1; }));
    EXPECT_EQ(selection->thoroughRequests(), 0);
    EXPECT_EQ(lines("model unloaded: prewarm released").size(), 2u);
    std::vector<std::string> expected = {"load hushwell-s1-mini",    "loaded hushwell-s1-mini",
                                         "load gemma-4-e4b-it-4bit", "unload hushwell-s1-mini",
                                         "loaded gemma-4-e4b-it-4bit", "unload gemma-4-e4b-it-4bit"};
    auto entries = journal->entries();
    // The fast unload and the thorough load run at once; only their own orders are fixed.
    ASSERT_EQ(entries.size(), expected.size());
    // The fast load is over before the hold moves, so its two entries come first, and the thorough
    // unload follows the last prewarm call, so it comes last. The three entries between them are
    // checked by number alone.
    EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 2),
              std::vector<std::string>(expected.begin(), expected.begin() + 2));
    EXPECT_EQ(entries.back(), "unload gemma-4-e4b-it-4bit");
}

TEST_F(CleanupSelectionTest, ALightHoldStaysWhenTheSettingIsLight) {
    build();
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    // Both calls use one key, so the second replaces the light hold instead of adding to it. The
    // fast count falls to 0, yet that model stays because the saved level still needs it.
    selection->prewarm(CleanupLevel::light, "take-1");
    selection->prewarm(CleanupLevel::medium, "take-1");
    ASSERT_TRUE(runUntil([&] { return ready(selection->thorough()); }));
    EXPECT_EQ(selection->fastRequests(), 0);
    EXPECT_EQ(selection->thoroughRequests(), 1);
    EXPECT_TRUE(ready(selection->fast()));
    EXPECT_EQ(fastModel->unloads(), 0);
    selection->releasePrewarm("take-1");
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 1; }));
}

TEST_F(CleanupSelectionTest, ABasicPrewarmLoadsTheActiveHostWhenTheSettingNeedsIt) {
    build();
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    // Pressure unloads the model even though the setting wants it, and the host then rests in
    // unloaded until something asks for the model again.
    pressure.fire();
    ASSERT_TRUE(runUntil([&] { return fastModel->unloads() == 1; }));
    EXPECT_EQ(selection->fast().state(), CleanerState::unloaded());

    // A basic prewarm takes no hold, hence the count of 0 below, but it brings back the model the
    // saved level needs. That makes two loads of the fast model and none of the thorough one.
    selection->prewarm(CleanupLevel::basic, "take-1");
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    EXPECT_EQ(selection->fastRequests(), 0);
    EXPECT_EQ(fastModel->loads(), 2);
    EXPECT_EQ(thoroughModel->loads(), 0);

    setLevel(CleanupLevel::basic);
    ASSERT_TRUE(runUntil([&] { return fastModel->unloads() == 2; }));
    selection->prewarm(CleanupLevel::off, "take-2");
    // A load that must not start cannot be waited for, so the queue is run to give a wrong one its
    // chance before the count is compared.
    main.drain();
    main.drain();
    EXPECT_EQ(fastModel->loads(), 2);
    EXPECT_EQ(selection->fast().state(), CleanerState::unloaded());
}

TEST_F(CleanupSelectionTest, CleanupsCountWhileTheyRunAndGiveTheCountBack) {
    build({}, {.downloaded = false});
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));

    // The outcome nests two optionals: the outer one is set when the task ends without throwing,
    // the inner one holds a result only if a model served the request. A basic request and an
    // absent model both end with the inner one empty, not with an error.
    auto basic = launch(selection->cleanup(request(CleanupLevel::basic), 2s));
    main.drain();
    ASSERT_TRUE(basic->done);
    EXPECT_FALSE(basic->value->has_value());
    EXPECT_EQ(selection->fastRequests(), 0);

    auto absent = launch(selection->cleanup(request(CleanupLevel::medium), 2s));
    main.drain();
    ASSERT_TRUE(absent->done);
    EXPECT_FALSE(absent->value->has_value());
    EXPECT_EQ(selection->thoroughRequests(), 0);
    EXPECT_EQ(selection->thorough().state(), CleanerState::absent());

    auto light = launch(selection->cleanup(request(CleanupLevel::light), 2s));
    ASSERT_TRUE(runUntil([&] { return light->done; }));
    ASSERT_TRUE(light->value && light->value->has_value()) << light->error.value_or("");
    EXPECT_EQ((*light->value)->model.id, "hushwell-s1-mini");
    EXPECT_EQ((*light->value)->result.text, request(CleanupLevel::light).text);
    EXPECT_EQ(selection->fastRequests(), 0);
    EXPECT_TRUE(ready(selection->fast()));
}

TEST_F(CleanupSelectionTest, ACleanupAtTheOtherLevelLoadsThatModelOnlyForItsRun) {
    build({}, {.loadLatency = 1s});
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    // The limit of 3 s leaves room for the load of 1 s, so this cleanup waits for the model and is
    // served by it.
    auto thorough = launch(selection->cleanup(request(CleanupLevel::medium), 3s));
    main.drain();
    EXPECT_EQ(selection->thoroughRequests(), 1);
    EXPECT_EQ(selection->thorough().state(), CleanerState::loading());
    ASSERT_TRUE(awaitSleep(*thoroughModel));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return thorough->done || ready(selection->thorough()); }));
    advance(20ms);  // the waiter sees the model at its next poll
    ASSERT_TRUE(runUntil([&] { return thorough->done && thoroughModel->unloads() == 1; }));
    ASSERT_TRUE(thorough->value->has_value());
    EXPECT_EQ((*thorough->value)->model.id, "gemma-4-e4b-it-4bit");
    EXPECT_EQ(selection->thoroughRequests(), 0);
    EXPECT_EQ(lines("model unloaded: level basic").size(), 1u);
    EXPECT_TRUE(ready(selection->fast()));

    // A load that does not end in time: none, and the count is given back.
    auto late = launch(selection->cleanup(request(CleanupLevel::medium), 500ms));
    main.drain();
    ASSERT_TRUE(awaitSleep(*thoroughModel));
    // The model was unloaded after the first run, so this cleanup needs a new load of 1 s, longer
    // than its limit of 500 ms. It ends empty within the 600 ms while the load goes on; the 400 ms
    // further down complete the load, and the model is unloaded because the count is already 0.
    advance(600ms);
    ASSERT_TRUE(late->done);
    EXPECT_FALSE(late->value->has_value());
    EXPECT_EQ(selection->thoroughRequests(), 0);
    advance(400ms);
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 2; }));
}

TEST_F(CleanupSelectionTest, TransformsAlwaysUseTheThoroughModel) {
    // The script adds its prefix only for moreFormal, so the final text proves that the chosen
    // transform reached the thorough model.
    build({}, {.loadLatency = 1s, .answer = [](const std::string& text, const CleanupContext& context) {
                   return context.transform == TextTransform::moreFormal ? "Formally: " + text : text;
               }});
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    // An unloaded model is no reason to refuse, as the transform loads it itself.
    EXPECT_EQ(selection->unavailableReason(), std::nullopt);
    auto transformed = launch(selection->transform(TextTransform::moreFormal, "hey there"));
    main.drain();
    EXPECT_EQ(selection->thoroughRequests(), 1);
    ASSERT_TRUE(awaitSleep(*thoroughModel));
    advance(1s);
    ASSERT_TRUE(runUntil([&] { return transformed->done || ready(selection->thorough()); }));
    advance(20ms);
    ASSERT_TRUE(runUntil([&] { return transformed->done && thoroughModel->unloads() == 1; }));
    EXPECT_EQ(transformed->value, "Formally: hey there");
    EXPECT_EQ(selection->thoroughRequests(), 0);
    EXPECT_EQ(lines("model unloaded: level basic").size(), 1u);
}

TEST_F(CleanupSelectionTest, TransformsFailPlainlyWhenTheThoroughModelCannotServe) {
    build({}, {.downloaded = false});
    ASSERT_TRUE(runUntil([&] { return settled(); }));
    const std::string absentText =
        "AI transforms need the Gemma 4 E4B cleanup model. Download it in Settings, then try again.";
    EXPECT_EQ(selection->unavailableReason(), absentText);
    // A cleanup without its model ends empty, but a transform throws, and launch keeps the message
    // as the error. The text is the one unavailableReason gives, and no request stays counted.
    auto refused = launch(selection->transform(TextTransform::fixGrammar, "a text"));
    main.drain();
    ASSERT_TRUE(refused->done);
    EXPECT_EQ(refused->error, absentText);
    EXPECT_EQ(selection->thoroughRequests(), 0);
}

TEST_F(CleanupSelectionTest, ATransformGivesUpAfterSixtySecondsOfLoading) {
    build({}, {.loadLatency = 90s});
    ASSERT_TRUE(runUntil([&] { return ready(selection->fast()); }));
    auto transformed = launch(selection->transform(TextTransform::shorter, "a text"));
    main.drain();
    ASSERT_TRUE(awaitSleep(*thoroughModel));
    // The clock is read at 59 s and again at 61 s, so the limit of 60 s falls between the two
    // checks. The load outlives the error: at 91 s its 90 s are over and the model, wanted by
    // nothing, is unloaded.
    advance(59s);
    EXPECT_FALSE(transformed->done);
    advance(2s);
    ASSERT_TRUE(transformed->done);
    EXPECT_EQ(transformed->error, "Gemma 4 E4B isn't loaded yet. Try again in a moment.");
    EXPECT_EQ(selection->thoroughRequests(), 0);
    advance(30s);
    ASSERT_TRUE(runUntil([&] { return thoroughModel->unloads() == 1; }));
}

TEST_F(CleanupSelectionTest, DownloadsGoToTheActiveHost) {
    // Saved before the build so that the thorough host is the active one from the start.
    setLevel(CleanupLevel::medium);
    build({.downloaded = false}, {.downloaded = false});
    main.drain();
    EXPECT_EQ(selection->state(), CleanerState::absent());
    selection->download();
    // The state changes inside the download call, without a turn of the queue, unlike a prewarm.
    // Once the download ends the host loads the model by itself, so the wait for ready needs no
    // further call.
    EXPECT_EQ(selection->thorough().state(), CleanerState::downloading(0));
    EXPECT_EQ(selection->fast().state(), CleanerState::absent());
    ASSERT_TRUE(runUntil([&] { return ready(selection->thorough()); }));
    EXPECT_EQ(fastModel->downloads(), 0);
    EXPECT_EQ(selection->downloadSizeMB(), thoroughModel->downloadSizeMB());
}

}  // namespace
}  // namespace quillbox::test
