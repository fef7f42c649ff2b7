/*
 * Checks HomeLogModel, which joins rows read from a transcript store with recoverable recordings
 * into one list of takes, newest first. The first fixture scripts the rows and steps two executors
 * by hand: a reload starts on main, reads on the other one and returns to main to be applied, so a
 * test can act between those steps. The second fixture uses real store files and waits, within a
 * time limit, for the observation to deliver. The last test calls the merge by itself, without a
 * model.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/HomeLog/HomeLogModel.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "support/SettlePool.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// A fixed start in seconds since 1970. Tests add small offsets to it, so the order of takes does
// not depend on the real clock.
constexpr double homeBase = 1'700'000'000;

// Leaving secure out keeps the field unset, and such a row is shown just like one that stores
// false.
DictationRecord homeRow(const std::string& id, double startedAt, std::optional<std::string> text,
                        std::optional<bool> secure = std::nullopt) {
    DictationRecord row;
    row.id = id;
    row.startedAt = startedAt;
    row.finalText = std::move(text);
    row.appName = "Editor";
    row.isSecure = secure;
    return row;
}

// Equal arguments give equal recordings, since the path is derived from the id and the rest is
// fixed. The tests use this to compare a take's recording with one they built; completed tells
// apart two recordings that otherwise match.
RecoverableDictation homeRecording(const std::string& id, double startedAt, bool completed = false) {
    return RecoverableDictation{id, instantFromSecondsSince1970(startedAt), "/audio/" + id + ".wav", 2.5, false,
                                completed};
}

// The list is taken by value so that the coroutine's frame owns it. With a reference, the task
// could resume after the caller's temporary list is gone.
Task<std::vector<RecoverableDictation>> homeListOf(std::vector<RecoverableDictation> list) { co_return list; }

std::vector<std::string> homeIDs(const std::vector<HomeTake>& takes) {
    std::vector<std::string> ids;
    for (const auto& take : takes) ids.push_back(take.id);
    return ids;
}

// A model over a scripted read on a hand-stepped read executor. It holds a
// real (empty) store, whose first delivery has been applied before a test
// begins.
class HomeLogScripted : public ::testing::Test {
protected:
    void SetUp() override {
        model->fetchRecent = [this](TranscriptStore&, std::int64_t limit) {
            EXPECT_EQ(limit, 50);
            ++fetches;
            if (failNext) throw std::runtime_error("database disk image is malformed");
            // The count is already raised, so the first read gets the first list. With two lists a
            // third read gives min(3, 2) - 1 = 1, the second list again. The check for an empty
            // script matters because min would then give 0, and subtracting 1 from an unsigned 0
            // wraps round.
            return rows.empty() ? std::vector<DictationRecord>{} : rows.at(std::min(fetches, rows.size()) - 1);
        };
        model->setStore(store);
        model->activate();
        // The delivery reaches main in its own time, so main is drained repeatedly with short
        // sleeps between. The ten seconds only bound a run in which nothing arrives, which the
        // assertion below then reports.
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (model->savedGeneration() == 0 && std::chrono::steady_clock::now() < giveUp) {
            main.drain();
            std::this_thread::sleep_for(1ms);
        }
        // A delivery still pending here would land in the middle of a test's own drains.
        ASSERT_EQ(model->savedGeneration(), 1) << "the observation's first delivery";
    }
    void TearDown() override {
        // The model goes first, so that it starts nothing new. Background work then settles and
        // both executors are emptied while the fixture's members still exist; main comes last
        // because a finished read can queue work on it.
        model.reset();
        test::settleSharedPool(main);
        reads.drain();
        main.drain();
    }

    // One reload run to its end: its read, its apply and its refresh.
    void reloadFully() {
        model->scheduleReload();
        // The first drain of main queues the read, the drain of reads runs it, and the second
        // drain of main applies the rows and refreshes the recordings. Leaving out the later
        // drains stops a reload halfway, which some tests do on purpose.
        main.drain();
        reads.drain();
        main.drain();
    }

    // Declared before the store, and so destroyed after it, because the database file lives in
    // this folder.
    test::TempDir folder;
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(folder / "quillbox.sqlite");
    ManualExecutor main;
    ManualExecutor reads;
    ManualScheduler scheduler;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    // Declared after the pasteboard, the scheduler and both executors, as create needs them
    // already built.
    std::shared_ptr<HomeLogModel> model = HomeLogModel::create(pasteboard, scheduler, main, reads);
    // The rows of each read in turn (the last one repeats).
    std::vector<std::vector<DictationRecord>> rows;
    std::size_t fetches = 0;
    bool failNext = false;
};

TEST_F(HomeLogScripted, TheFiftyNewestOfTextTakesAndRecordings) {
    std::vector<DictationRecord> text;
    std::vector<RecoverableDictation> audio;
    std::vector<std::pair<double, std::string>> all;
    // Text takes start at even seconds, 0 to 78 past the base, and recordings at 0.5 to 87.5 in
    // steps of three. The half second rules out equal times, so the sort below has only one
    // possible result.
    for (int i = 0; i < 40; ++i) {
        text.push_back(homeRow("t" + std::to_string(100 + i), homeBase + 2 * i, "take"));
        all.emplace_back(homeBase + 2 * i, text.back().id);
    }
    for (int i = 0; i < 30; ++i) {
        audio.push_back(homeRecording("a" + std::to_string(100 + i), homeBase + 3 * i + 0.5));
        all.emplace_back(homeBase + 3 * i + 0.5, audio.back().id);
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> expected;
    for (std::size_t k = 0; k < 50; ++k) expected.push_back(all[k].second);
    // The rows were built oldest first and are turned round to arrive newest first, while the
    // recordings stay oldest first. The merged order therefore cannot simply be that of the input.
    std::reverse(text.begin(), text.end());
    rows = {text};
    model->saved = [audio] { return homeListOf(audio); };

    reloadFully();
    const auto takes = model->takes.get();
    EXPECT_EQ(homeIDs(takes), expected);
    ASSERT_EQ(takes.front().id, "a129") << "the newest is audio only";
    EXPECT_EQ(takes.front().text, std::nullopt);
    EXPECT_EQ(takes.front().appName, std::nullopt);
    EXPECT_EQ(takes.front().recoverable, audio.back());
    // The recordings a129 to a126 start 87.5, 84.5, 81.5 and 78.5 seconds past the base. The
    // newest text take starts at 78, which puts it at index 4.
    ASSERT_EQ(takes[4].id, "t139") << "the newest text take";
    EXPECT_EQ(takes[4].text, "take");
    EXPECT_EQ(takes[4].appName, "Editor");
    EXPECT_EQ(takes[4].recoverable, std::nullopt);
    EXPECT_EQ(model->error.get(), std::nullopt);
    // Seventy takes compete for fifty places and the oldest, t100 among them, fall out of the
    // list; the records still hold all 40 rows that were read.
    EXPECT_EQ(model->records().size(), 40u);
}

TEST_F(HomeLogScripted, TheSavedRecordingOfAnIdBeatsTheCompletedOne) {
    rows = {{homeRow("x", homeBase + 5, "hello"), homeRow("y", homeBase + 4, "plain")}};
    // The two recordings of x differ only in their completed flag, so comparing with this one
    // below shows which of them was chosen.
    const auto savedOne = homeRecording("x", homeBase + 5, false);
    model->saved = [savedOne] { return homeListOf({savedOne}); };
    std::vector<DictationRecord> handed;
    model->completedAudio = [&handed](std::vector<DictationRecord> records) {
        handed = records;
        return homeListOf({homeRecording("x", homeBase + 5, true)});
    };
    reloadFully();
    const auto takes = model->takes.get();
    ASSERT_EQ(homeIDs(takes), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(takes[0].text, "hello") << "one row with its text and its recording";
    EXPECT_EQ(takes[0].recoverable, savedOne);
    EXPECT_EQ(takes[1].recoverable, std::nullopt);
    EXPECT_EQ(handed.size(), 2u) << "the completed audio is asked of the rows applied";
    // Both recordings of x are kept here; the choice between them only shows in the takes.
    EXPECT_EQ(model->recordings().size(), 2u);
}

TEST_F(HomeLogScripted, SecureAndBlankRowsNeverBecomeTakes) {
    // The secure row has text, so only its flag keeps it out. The blank row ends in a no-break
    // space (U+00A0), which a check for ASCII whitespace alone would count as text.
    rows = {{homeRow("secure", homeBase + 9, "password", true), homeRow("blank", homeBase + 8, " \n\t\u00A0"),
             homeRow("none", homeBase + 7, std::nullopt), homeRow("empty", homeBase + 6, ""),
             homeRow("spaced", homeBase + 5, "  kept as stored \n"), homeRow("open", homeBase + 4, "x", false)}};
    reloadFully();
    const auto takes = model->takes.get();
    ASSERT_EQ(homeIDs(takes), (std::vector<std::string>{"spaced", "open"}));
    // Whitespace only decides whether a row counts as blank; the text of a take is not trimmed.
    EXPECT_EQ(takes[0].text, "  kept as stored \n");
    EXPECT_EQ(model->records().size(), 6u) << "the rows are kept as received";
}

TEST_F(HomeLogScripted, EqualStartTimesKeepOneOrderAndAReloadOfTheSamePublishesNothing) {
    // All five takes start at the same instant, so the id decides: 0, a, b, c, d. Later reads
    // bring the same rows in another order, and without that tie break the list would change and
    // be published again.
    rows = {{homeRow("b", homeBase, "two"), homeRow("a", homeBase, "one"), homeRow("c", homeBase, "three")},
            {homeRow("c", homeBase, "three"), homeRow("b", homeBase, "two"), homeRow("a", homeBase, "one")}};
    model->saved = [] { return homeListOf({homeRecording("d", homeBase), homeRecording("0", homeBase)}); };
    reloadFully();
    EXPECT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"0", "a", "b", "c", "d"}));

    int published = 0;
    // Listening begins after the first reload, so the count covers only the two that bring nothing
    // new.
    auto listening = model->takes.onChange(main, [&] { ++published; });
    reloadFully();
    reloadFully();
    EXPECT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"0", "a", "b", "c", "d"}));
    EXPECT_EQ(published, 0);
}

TEST_F(HomeLogScripted, DeactivatingWhileTheReadWaitsKeepsTheOldTakes) {
    rows = {{homeRow("old", homeBase, "old")}, {homeRow("new", homeBase + 1, "new")}};
    reloadFully();
    ASSERT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"old"}));

    model->scheduleReload();
    main.drain();
    ASSERT_EQ(reads.pending(), 1u) << "the read waits on the read executor";
    // Deactivating does not withdraw the queued read. It still runs, which raises fetches to 2,
    // and its rows must then be dropped so that neither the takes nor the records change.
    model->deactivate();
    reads.drain();
    main.drain();
    EXPECT_EQ(fetches, 2u);
    EXPECT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"old"}));
    EXPECT_EQ(model->records().front().id, "old");
    EXPECT_FALSE(model->isObserving());
    model->scheduleReload();
    main.drain();
    EXPECT_EQ(reads.pending(), 0u) << "inactive: no reload";
}

TEST_F(HomeLogScripted, OfTwoReloadsOnlyTheSecondApplies) {
    rows = {{homeRow("first", homeBase, "first")}, {homeRow("second", homeBase, "second")}};
    std::vector<std::vector<std::string>> seen;
    auto listening = model->takes.observe(main, [&](const std::vector<HomeTake>& takes) { seen.push_back(homeIDs(takes)); });
    // Both reads run, since the script hands its second list only to a second read. The observer
    // sees a single list, so the result of the first read was dropped and not shown for a moment
    // before being replaced.
    model->scheduleReload();
    model->scheduleReload();
    main.drain();
    reads.drain();
    main.drain();
    EXPECT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"second"}));
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"second"}}));
}

TEST_F(HomeLogScripted, AFailedReadShowsItsErrorAndKeepsTheRecordings) {
    rows = {{homeRow("x", homeBase, "x")}};
    model->saved = [] { return homeListOf({homeRecording("audio", homeBase - 1)}); };
    reloadFully();
    failNext = true;
    model->saved = []() -> Task<std::vector<RecoverableDictation>> {
        throw std::runtime_error("unreachable");
        // This line is not reached, but it makes the lambda a coroutine. Without it the exception
        // would leave the call itself and not come out of the awaited task.
        co_return std::vector<RecoverableDictation>{};
    };
    reloadFully();
    EXPECT_EQ(model->error.get(), "database disk image is malformed");
    // A failed read empties the records, and the text takes go with them; the recording found by
    // the earlier reload does not depend on the rows.
    EXPECT_TRUE(model->records().empty());
    EXPECT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"audio"})) << "audio-only takes stay";

    failNext = false;
    model->saved = []() -> Task<std::vector<RecoverableDictation>> {
        throw std::runtime_error("archive unreadable");
        co_return std::vector<RecoverableDictation>{};
    };
    reloadFully();
    // The refresh of the recordings has just failed, and its message does not appear here: only
    // the outcome of the read sets or clears the error.
    EXPECT_EQ(model->error.get(), std::nullopt) << "a successful read clears the error";
    EXPECT_EQ(homeIDs(model->takes.get()), (std::vector<std::string>{"x", "audio"}))
        << "a failed refresh leaves the recordings as they were";
}

TEST_F(HomeLogScripted, RecoverEnabledFollowsTheStateCanRecoverReads) {
    Observable<bool> recovering{false};
    Observable<bool> transcribing{false};
    model->canRecover = [&] { return !recovering.get() && !transcribing.get(); };
    // Evaluates canRecover and follows the observables it reads, so a later change to them
    // evaluates it again without another call.
    model->trackRecoverAvailability();
    EXPECT_TRUE(model->recoverEnabled.get());
    int published = 0;
    auto listening = model->recoverEnabled.onChange(main, [&] { ++published; });

    recovering.set(true);
    main.drain();
    EXPECT_FALSE(model->recoverEnabled.get());
    EXPECT_EQ(published, 1);
    // While recovering is true, the && in canRecover stops before it reads transcribing. Clearing
    // recovering reads it again, and the last step needs transcribing to be followed from then on,
    // even though an evaluation in between did not read it.
    transcribing.set(true);
    main.drain();
    recovering.set(false);
    main.drain();
    EXPECT_FALSE(model->recoverEnabled.get()) << "still transcribing";
    EXPECT_EQ(published, 1) << "an equal value notifies nobody";
    transcribing.set(false);
    main.drain();
    EXPECT_TRUE(model->recoverEnabled.get());
    EXPECT_EQ(published, 2);
}

TEST_F(HomeLogScripted, RecoverHandsOverOnlyWhileRecoveryMayStart) {
    rows = {{homeRow("x", homeBase, "x")}};
    const auto recording = homeRecording("x", homeBase);
    model->saved = [recording] { return homeListOf({recording}); };
    bool allowed = false;
    std::vector<RecoverableDictation> handed;
    model->canRecover = [&] { return allowed; };
    model->recoverTake = [&](const RecoverableDictation& dictation) { handed.push_back(dictation); };
    reloadFully();
    const HomeTake take = model->takes.get().front();
    // The answer of canRecover counts at the moment of the call. The flag allowed is a plain bool
    // that notifies nobody, so going by a value published earlier would miss the change made
    // below.
    model->recover(take);
    EXPECT_TRUE(handed.empty());
    allowed = true;
    model->recover(take);
    EXPECT_EQ(handed, (std::vector<RecoverableDictation>{recording}));
}

TEST_F(HomeLogScripted, TheDefaultsRecoverNothingAndCopyToTheClipboardToStay) {
    EXPECT_TRUE(model->recoverEnabled.get());
    rows = {{homeRow("x", homeBase + 1, "first text"), homeRow("y", homeBase, "second text")}};
    reloadFully();
    const auto takes = model->takes.get();
    ASSERT_EQ(takes.size(), 2u);
    for (const auto& take : takes) EXPECT_EQ(take.recoverable, std::nullopt);
    model->recover(takes[0]);  // the default does nothing

    model->copy(takes[0]);
    EXPECT_EQ(model->lastCopiedID.get(), "x");
    const auto contents = pasteboard->contents();
    ASSERT_EQ(contents.items.size(), 1u);
    // The order matters: plain text comes first, followed by two nspasteboard marker types. That
    // convention's marker for transient contents is absent, which fits a copy that is meant to
    // stay.
    std::vector<std::string> types;
    for (const auto& representation : contents.items[0]) types.push_back(representation.type);
    EXPECT_EQ(contents.items[0].front().data, "first text");
    EXPECT_EQ(types, (std::vector<std::string>{pasteboardPlainTextType, "org.nspasteboard.ConcealedType",
                                               "org.nspasteboard.AutoGeneratedType"}));

    model->copy(takes[1]);
    EXPECT_EQ(model->lastCopiedID.get(), "y");
    // An audio-only take has no text, so this copy must leave the last copied id as it was.
    model->copy(HomeTake{"audio", Instant{}, std::nullopt, std::nullopt, homeRecording("audio", homeBase)});
    EXPECT_EQ(model->lastCopiedID.get(), "y") << "nothing to copy: it stays";
    reloadFully();
    EXPECT_EQ(model->lastCopiedID.get(), "y") << "a reload never clears it";
}

// "Copied" lasts a moment from the newest Copy, then the row says Copy again.
TEST_F(HomeLogScripted, CopiedLastsAMomentFromTheNewestCopy) {
    using namespace std::chrono_literals;
    rows = {{homeRow("x", homeBase + 1, "first text"), homeRow("y", homeBase, "second text")}};
    reloadFully();
    const auto takes = model->takes.get();
    ASSERT_EQ(takes.size(), 2u);
    // Moves the manual clock and then drains main, so that what a timer queued there has run
    // before the id is read.
    const auto after = [&](Clock::Duration time) {
        scheduler.advance(time);
        main.drain();
        return model->lastCopiedID.get();
    };

    model->copy(takes[0]);
    // One millisecond short of the lifetime the mark is still there; the next step reaches the
    // lifetime exactly and clears it.
    EXPECT_EQ(after(HomeLogModel::copiedLifetime - 1ms), "x");
    EXPECT_EQ(after(1ms), std::nullopt);

    // x is copied at time 0 and y half a lifetime later. When x's time is up, y has had only half
    // of its own and must stay marked; another half lifetime ends it.
    model->copy(takes[0]);
    EXPECT_EQ(after(HomeLogModel::copiedLifetime / 2), "x");
    model->copy(takes[1]);
    EXPECT_EQ(after(HomeLogModel::copiedLifetime / 2), "y") << "the first Copy's time does not end the second";
    EXPECT_EQ(after(HomeLogModel::copiedLifetime / 2), std::nullopt);

    model->copy(takes[1]);
    // Only the newest copy has a timer waiting; those of the earlier copies have run or been
    // cancelled.
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    model.reset();
    EXPECT_EQ(scheduler.pendingTimers(), 0u) << "a model that is gone leaves no timer behind";
}

// Over real history files, observed for real.
class HomeLogOverStore : public ::testing::Test {
protected:
    void TearDown() override {
        model.reset();
        test::settleSharedPool(main);
    }

    // A dictation begun and not yet finished; finish() makes it a take.
    static std::string beginTake(TranscriptStore& into, int secondsAgo) {
        const std::string id = newUUIDString();
        // The start is set back by a given number of seconds, so the order of the takes does not
        // depend on how quickly a test writes them.
        into.begin(DictationStart{id, std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo),
                                  TimeZone::utc(), DictationMode::hold, DictationTrigger::fn, {}, std::nullopt,
                                  std::nullopt, std::nullopt});
        return id;
    }
    static void finish(TranscriptStore& into, const std::string& id, const std::string& text) {
        InsertionRecord insertion;
        // The final text is what turns the begun row into a take, because rows without text are
        // not shown.
        insertion.finalText = text;
        into.recordInsertion(id, insertion);
    }
    static void addTake(TranscriptStore& into, const std::string& text, int secondsAgo) {
        finish(into, beginTake(into, secondsAgo), text);
    }

    // Observes the store from scratch until its takes read `texts`; the
    // saved generation then, once nothing is left to run.
    std::int64_t activateOver(const std::shared_ptr<TranscriptStore>& store, const std::vector<std::string>& texts) {
        // The store is set before activating, since activating without one would lead to the
        // unavailable error.
        model->setStore(store);
        model->activate();
        EXPECT_TRUE(waitForTexts(texts));
        // Settling first keeps a delivery still on its way from being counted later as the result
        // of a test's own write.
        test::settleSharedPool(main);
        return model->savedGeneration();
    }

    // Runs the main queue until the takes read `texts` (bounded).
    bool waitForTexts(const std::vector<std::string>& texts) {
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < giveUp) {
            main.drain();
            // The whole list is compared in order, with an audio-only take standing as an empty
            // string. If the takes already read as wanted, the first turn returns true, so success
            // alone does not prove that anything was delivered.
            std::vector<std::string> shown;
            for (const auto& take : model->takes.get()) shown.push_back(take.text.value_or(""));
            if (shown == texts) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    test::TempDir folder;
    std::shared_ptr<TranscriptStore> first = std::make_shared<TranscriptStore>(folder / "first.sqlite");
    std::shared_ptr<TranscriptStore> second = std::make_shared<TranscriptStore>(folder / "second.sqlite");
    ManualExecutor main;
    ManualScheduler scheduler;
    // No test here copies, so there is no pasteboard. No read executor is passed either, which
    // leaves reads to the default one; these tests wait for results where the scripted ones step.
    std::shared_ptr<HomeLogModel> model = HomeLogModel::create(nullptr, scheduler, main);
};

TEST_F(HomeLogOverStore, AFinishedDictationIsDeliveredOnceAndAppears) {
    addTake(*first, "earlier", 60);
    // Begun before the observation starts but without text, so the first list shows only the
    // earlier take.
    const std::string live = beginTake(*first, 1);
    const auto before = activateOver(first, {"earlier"});

    finish(*first, live, "just now");
    ASSERT_TRUE(waitForTexts({"just now", "earlier"}));
    // The list already reads right at this point. Settling gives a second delivery of the same
    // write time to arrive, which the count below would then reveal.
    test::settleSharedPool(main);
    EXPECT_EQ(model->savedGeneration(), before + 1) << "the finishing write is delivered once";
    EXPECT_EQ(model->error.get(), std::nullopt);
}

TEST_F(HomeLogOverStore, TheObservationFollowsANewStoreAndOnlyWhileActive) {
    addTake(*first, "in the first", 10);
    addTake(*second, "in the second", 10);
    const auto generation = activateOver(first, {"in the first"});
    model->setStore(first);
    test::settleSharedPool(main);
    EXPECT_EQ(model->savedGeneration(), generation) << "the same store again: no new observation";

    model->setStore(second);
    ASSERT_TRUE(waitForTexts({"in the second"})) << "a new store while active is observed at once";
    model->deactivate();
    model->setStore(first);
    EXPECT_FALSE(model->isObserving());
    // The wait below succeeds at once if the list has not changed, so it is this settling that
    // gives a wrongly started observation time to show the first store's take.
    test::settleSharedPool(main);
    EXPECT_TRUE(waitForTexts({"in the second"})) << "inactive: the last list stays";
    // Activating observes the store that was set while inactive, not the one whose takes are still
    // shown.
    model->activate();
    EXPECT_TRUE(waitForTexts({"in the first"}));
}

TEST_F(HomeLogOverStore, WithoutAStoreRecentTakesAreUnavailable) {
    model->activate();
    model->scheduleReload();
    // One drain of main is enough: with no store there is nothing to read, so the test need not
    // wait for background work.
    main.drain();
    EXPECT_EQ(model->error.get(), "Recent takes are unavailable.");
    EXPECT_TRUE(model->takes.get().empty());
    EXPECT_TRUE(model->records().empty());
}

TEST(HomeLogMerge, TextTakesJoinTheirRecordingsAndTheRestIsAudioOnly) {
    const std::vector<HomeTake> text = {{"k", instantFromSecondsSince1970(homeBase + 2), "kept", "Mail", std::nullopt}};
    // Three recordings give two takes: k joins its text, the first solo stands alone, and the
    // second solo is dropped for its repeated id although its time differs. A caller that lists
    // saved recordings ahead of completed ones therefore gets the saved one. At base + 3, solo
    // sorts before k at base + 2.
    const auto merged = HomeLogModel::merge(
        text, {homeRecording("k", homeBase + 2), homeRecording("solo", homeBase + 3), homeRecording("solo", homeBase)});
    ASSERT_EQ(homeIDs(merged), (std::vector<std::string>{"solo", "k"}));
    EXPECT_EQ(merged[0].recoverable, homeRecording("solo", homeBase + 3)) << "the first of an id wins";
    EXPECT_EQ(merged[1].appName, "Mail");
    EXPECT_EQ(merged[1].recoverable, homeRecording("k", homeBase + 2));
}

}  // namespace
}  // namespace quillbox
