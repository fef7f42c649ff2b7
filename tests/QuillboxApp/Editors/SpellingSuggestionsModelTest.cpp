/*
 * Tests the spelling suggestions model against a real dictionary file: dismissing, accepting,
 * undoing, removing hazards, changing the store and turning history records into takes. A reload
 * starts on the main queue, computes on the pool and brings its result back to main, so most tests
 * drain both queues by hand before they look at the list. Changes to the library are written
 * during the call itself and can be checked without draining. The last test uses a real thread
 * pool and a filled store, and so polls against a deadline.
 */
#include "QuillboxApp/Editors/SpellingSuggestionsModel.hpp"

#include <atomic>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "QuillboxCore/History/TranscriptStoreTestSupport.hpp"
#include "Support/Async/ThreadPool.hpp"
#include "support/TempDir.hpp"
#include "SuggestionSamples.hpp"

namespace quillbox {
namespace {

using test::TempDir;
using Undo = SpellingSuggestionsModel::Undo;

using test::sampleSuggestion;

// The model over a real library file and a real (empty) history store, with
// hand-run main and pool queues, a manual clock and a scripted suggester.
struct SuggestionsHarness {
    // The members are built before this body runs, so the folder exists by now, and the library is
    // written before the model is made.
    explicit SuggestionsHarness(const std::string& library = "[]") {
        std::ofstream(folder / "dictionary.json") << library;
        model = makeModel();
    }
    // Models made here share the harness's vocabulary, store, queues and counters. With no path
    // given for dismissals, they use dismissed-suggestions.json beside the dictionary.
    std::unique_ptr<SpellingSuggestionsModel> makeModel() {
        auto made = std::make_unique<SpellingSuggestionsModel>(vocabulary, store, std::nullopt,
                                                               SpellingSuggestionsModel::Services{main, pool, scheduler});
        // The hooks capture this, so the harness must stay in place and outlive any model that
        // holds them.
        made->fetchRecent = [this](TranscriptStore&, std::int64_t limit) {
            ++fetches;
            lastLimit = limit;
            return std::vector<DictationRecord>{};
        };
        // The list is read when the computation runs, so a test may change scripted and call
        // refresh() to get a new result. The takes are ignored, which is why an empty history
        // still gives suggestions.
        made->suggest = [this](const std::vector<SuggestionTake>&, const std::vector<DictionaryRule>&, int,
                               const std::function<bool(const std::string&)>&, std::stop_token) { return scripted; };
        made->onRulesChanged = [this] { ++rulesChanged; };
        return made;
    }
    // Runs the reload, its computation and the result's return.
    void settle() {
        // The first round takes a reload from main to the pool and the second delivers its result
        // on main. The other rounds leave room for work that these steps post in turn.
        for (int i = 0; i < 4; ++i) {
            main.drain();
            pool.drain();
        }
    }
    std::vector<DictionaryRule> rules() const { return vocabulary.loadEntries(); }

    TempDir folder;
    FileVocabulary vocabulary{folder / "dictionary.json"};
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(folder / "history" / "quillbox.sqlite");
    ManualExecutor main;
    ManualExecutor pool;
    ManualScheduler scheduler;
    std::vector<SpellingSuggestion> scripted;
    int fetches = 0;
    std::int64_t lastLimit = 0;
    int rulesChanged = 0;
    // Declared last so that it is destroyed first, while the vocabulary, queues and scheduler it
    // was given still exist.
    std::unique_ptr<SpellingSuggestionsModel> model;
};

TEST(SpellingSuggestionsModel, DismissalThresholdsSaturate) {
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // The threshold is twice the dismissed count, but at least 1, so a count of 0 does not give 0.
    // Twice 2^62 is 2^63, one more than a signed 64-bit integer holds, so the result stops at the
    // largest value.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases{
        {0, 1}, {1, 2}, {2, 4}, {3, 6}, {10, 20}, {std::int64_t(1) << 62, largest}, {largest, largest}};
    for (const auto& [count, needed] : cases) EXPECT_EQ(SpellingSuggestionsModel::threshold(count), needed) << count;
}

TEST(SpellingSuggestionsModel, DismissalFilesAreReadStrictly) {
    // The version must be the integer 1, so 1.0 is refused. A count of the wrong type empties the
    // whole result: 3.0 for one key also loses the valid 4 beside it. An integer outside 0 to
    // 1000000 costs just its own entry, so -1 and 1000001 go while 5 and 1000000 stay. Unreadable
    // text gives an empty result and no exception.
    const std::vector<std::pair<std::string, std::map<std::string, std::int64_t>>> cases{
        {R"({"version":1,"counts":{"casing|mcallister":3}})", {{"casing|mcallister", 3}}},
        {R"({"version":2,"counts":{"casing|a":3}})", {}},
        {R"({"version":1.0,"counts":{"casing|a":3}})", {}},
        {R"({"version":1,"counts":{"casing|a":3.0,"casing|b":4}})", {}},
        {R"({"version":1,"counts":{"casing|a":-1,"casing|b":5,"casing|c":1000001,"casing|d":1000000}})",
         {{"casing|b", 5}, {"casing|d", 1000000}}},
        {R"({"version":1,"counts":{"casing|a":18446744073709551615}})", {}},
        {R"({"version":1})", {}},
        {R"({"counts":{}})", {}},
        {R"([1,2])", {}},
        {"not json", {}},
        {"", {}},
    };
    for (const auto& [text, counts] : cases) EXPECT_EQ(DismissedSuggestions::decode(text).counts, counts) << text;

    SuggestionsHarness harness;
    // The harness's own model was made before this file existed, so a fresh one reads it. That
    // needs no activate().
    std::ofstream(harness.folder / "dismissed-suggestions.json") << R"({"version":1,"counts":{"casing|x":-1,"casing|y":5}})";
    const auto reread = harness.makeModel();
    EXPECT_EQ(reread->dismissed().counts, (std::map<std::string, std::int64_t>{{"casing|y", 5}}));
}

TEST(SpellingSuggestionsModel, DismissedSuggestionsReturnWhenHeardMoreOften) {
    SuggestionsHarness harness;
    // The confidences put one suggestion in each group: 0.9 is likely and 0.4 is maybe.
    harness.scripted = {sampleSuggestion("McAllister", {"mac alister"}, 3, 0.9, SuggestionKind::casing),
                        sampleSuggestion("Quillbox", {"quill box"}, 2, 0.4)};
    harness.model->activate();
    harness.settle();
    ASSERT_EQ(harness.model->suggestions.get().size(), 2u);
    EXPECT_EQ(harness.model->likely().size(), 1u);
    EXPECT_EQ(harness.model->maybe().size(), 1u);
    EXPECT_EQ(harness.lastLimit, 1000);

    // The file goes into a folder that does not exist yet.
    const auto nested = harness.folder / "deeper" / "dismissed.json";
    auto model = std::make_unique<SpellingSuggestionsModel>(harness.vocabulary, harness.store, nested,
                                                            SpellingSuggestionsModel::Services{harness.main, harness.pool,
                                                                                               harness.scheduler});
    // The copied hooks still point at the harness, so its scripted list feeds this model too, and
    // settle() drives both through the shared queues.
    model->suggest = harness.model->suggest;
    model->fetchRecent = harness.model->fetchRecent;
    model->activate();
    harness.settle();
    // Dismissing shortens the list and saves the file within the call, so nothing is drained
    // before the checks. The saved key joins the kind and the lowercased written form, and its
    // value is the count at the time of dismissal, here 3.
    model->dismiss(harness.scripted[0]);
    EXPECT_EQ(model->suggestions.get().size(), 1u);
    EXPECT_EQ(model->error.get(), std::nullopt);
    std::ifstream in(nested);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"version":1,"counts":{"casing|mcallister":3}})");

    // Dismissed at 3, the suggestion needs 6 sightings: 3 and 5 leave just Quillbox in the list,
    // and 6 brings the total back to two. The filter is applied on each refresh.
    for (const auto& [count, shown] : std::vector<std::pair<int, bool>>{{3, false}, {5, false}, {6, true}}) {
        harness.scripted[0].count = count;
        model->refresh();
        harness.settle();
        EXPECT_EQ(model->suggestions.get().size(), shown ? 2u : 1u) << count;
    }
    // A count of 0 is kept as 1, so 2 sightings bring it back.
    auto unseen = sampleSuggestion("Zed", {"zed"}, 0);
    model->dismiss(unseen);
    EXPECT_EQ(model->dismissed().counts.at(unseen.id()), 1);
}

TEST(SpellingSuggestionsModel, AcceptThenUndoBeforeAndAfterEightSeconds) {
    SuggestionsHarness harness(R"([{ "heard": "hush well", "written": "Hushwell", "starred": false }])");
    const std::vector<DictionaryRule> before = harness.rules();
    // The extra spaces are deliberate. The stored rules have them trimmed and collapsed, while the
    // undo message shows the written form as it came, which puts three spaces after "Added".
    harness.scripted = {sampleSuggestion("  Quillbox ", {"quill  box", "quilt box"}, 4)};
    harness.model->activate();
    harness.settle();
    harness.model->accept(harness.scripted[0]);
    // One rule from the library plus one for each of the two heard forms.
    EXPECT_EQ(harness.rules().size(), 3u);
    ASSERT_TRUE(harness.model->undo.get());
    EXPECT_EQ(harness.model->undo.get()->message, "Added   Quillbox .");
    // The offer holds the rules as they were stored, not as they were suggested, because Undo has
    // to find them again in the library.
    EXPECT_EQ(harness.model->undo.get()->action,
              (std::variant<Undo::Added, Undo::Removed>(Undo::Added{DictionaryRule("quill box", "Quillbox", false),
                                                                    DictionaryRule("quilt box", "Quillbox", false)})));
    EXPECT_TRUE(harness.model->suggestions.get().empty());
    EXPECT_EQ(harness.rulesChanged, 1);

    // One second short of the limit, the offer must survive both the clock and a drain of the main
    // queue.
    harness.scheduler.advance(std::chrono::seconds(7));
    harness.main.drain();
    ASSERT_TRUE(harness.model->undo.get());
    const int fetchesBefore = harness.fetches;
    harness.model->undoLastChange();
    EXPECT_EQ(harness.rules(), before);
    EXPECT_EQ(harness.model->undo.get(), std::nullopt);
    // Undo also asks for a reload. The suggester still returns the same suggestion, so it is back
    // in the list once the queues have run.
    harness.settle();
    EXPECT_GT(harness.fetches, fetchesBefore);
    EXPECT_EQ(harness.model->suggestions.get().size(), 1u);

    harness.model->accept(harness.scripted[0]);
    // The second accept starts its own eight seconds. When they have passed, the offer is gone and
    // a late Undo leaves all three rules in place.
    harness.scheduler.advance(std::chrono::seconds(8));
    harness.main.drain();
    EXPECT_EQ(harness.model->undo.get(), std::nullopt);
    harness.model->undoLastChange();
    EXPECT_EQ(harness.rules().size(), 3u);
}

TEST(SpellingSuggestionsModel, UndoAfterTheAddedSpellingChanged) {
    SuggestionsHarness harness;
    harness.model->accept(sampleSuggestion("Quillbox", {"quill box"}, 4));
    // Just the case of one letter differs, yet the rule no longer equals the one in the offer.
    // Undo must then keep the user's newer spelling, withdraw the offer and report why.
    harness.vocabulary.updateEntry({DictionaryRule("quill box", "Quillbox", false)},
                                   {DictionaryRule("quill box", "QuillBox", false)});
    harness.model->undoLastChange();
    EXPECT_EQ(harness.model->error.get(), "That spelling changed, so Undo left it alone. Refreshing suggestions.");
    EXPECT_EQ(harness.model->undo.get(), std::nullopt);
    EXPECT_EQ(harness.rules(), (std::vector<DictionaryRule>{DictionaryRule("quill box", "QuillBox", false)}));
}

TEST(SpellingSuggestionsModel, DeactivatingDropsTheRunningComputationAndTheOffer) {
    SuggestionsHarness harness;
    harness.scripted = {sampleSuggestion("Quillbox", {"quill box"}, 4)};
    harness.model->activate();
    harness.main.drain();  // the reload posts its computation
    ASSERT_EQ(harness.pool.pending(), 1u);
    // The computation is already queued and still runs during settle(). Its result would hold one
    // suggestion, so an empty list shows that a result arriving after deactivate() is dropped.
    harness.model->deactivate();
    harness.settle();
    EXPECT_TRUE(harness.model->suggestions.get().empty());

    harness.model->accept(harness.scripted[0]);  // works while inactive too
    EXPECT_TRUE(harness.model->undo.get());
    harness.model->activate();
    harness.settle();
    // The manual clock has not moved since accept(), so it is deactivate() that withdraws the
    // offer and not the time limit.
    harness.model->deactivate();
    EXPECT_EQ(harness.model->undo.get(), std::nullopt);
}

TEST(SpellingSuggestionsModel, AssigningTheSameStoreDoesNothingAnotherRefreshes) {
    SuggestionsHarness harness;
    harness.model->activate();
    harness.settle();
    const int fetches = harness.fetches;
    // The same store again must not cost a fetch, while a different store object below must cause
    // exactly one.
    harness.model->setStore(harness.store);
    harness.settle();
    EXPECT_EQ(harness.fetches, fetches);
    harness.model->setStore(std::make_shared<TranscriptStore>(harness.folder / "other" / "quillbox.sqlite"));
    harness.settle();
    EXPECT_EQ(harness.fetches, fetches + 1);

    // Without a store the list empties and nothing is fetched.
    harness.scripted = {sampleSuggestion("Quillbox", {"quill box"}, 4)};
    harness.model->refresh();
    harness.settle();
    EXPECT_EQ(harness.model->suggestions.get().size(), 1u);
    harness.model->setStore(nullptr);
    harness.settle();
    EXPECT_TRUE(harness.model->suggestions.get().empty());
    // The two fetches are the reload for the other store and the explicit refresh. Setting no
    // store added none.
    EXPECT_EQ(harness.fetches, fetches + 2);
}

TEST(SpellingSuggestionsModel, AFailingAddRollsBackAndAFailingRollbackStillRefreshes) {
    SuggestionsHarness harness(R"([{ "heard": "quilt box", "written": "Quilt", "starred": false }])");
    const std::vector<DictionaryRule> before = harness.rules();
    harness.model->activate();
    harness.settle();
    // "Quilt  Box" collides with the existing "quilt box", as case and repeated spaces do not
    // count. The suggestion is taken whole or not at all, so "quill box" must not remain either.
    harness.model->accept(sampleSuggestion("Quillbox", {"quill box", "Quilt  Box"}, 4));
    EXPECT_EQ(harness.model->error.get(), "A spelling for this heard phrase already exists.");
    EXPECT_EQ(harness.rules(), before);
    EXPECT_EQ(harness.model->undo.get(), std::nullopt);
    EXPECT_EQ(harness.rulesChanged, 0);
    // After a complete rollback the library is as it was, so neither a notice nor a reload is due.
    EXPECT_EQ(harness.main.pending(), 0u);

    // The rollback's removal fails too: the page is told the library changed.
    harness.model->writes.removeEntries = [](const std::vector<DictionaryRule>&) -> std::vector<FileVocabulary::RemovedEntry> {
        throw FileVocabulary::WriteError::failed("The disk is full.");
    };
    harness.model->accept(sampleSuggestion("Quillbox", {"quill box", "Quilt  Box"}, 4));
    EXPECT_EQ(harness.model->error.get(), "A spelling for this heard phrase already exists.");
    EXPECT_EQ(harness.rulesChanged, 1);
    // The one waiting job is the reload, which is needed because the list no longer matches the
    // library.
    EXPECT_EQ(harness.main.pending(), 1u);
    EXPECT_EQ(harness.model->undo.get(), std::nullopt);
}

TEST(SpellingSuggestionsModel, RemovingHazardsAndAChangedHazard) {
    const char* library = R"([
      { "heard": "the", "written": "Thé", "starred": false },
      { "heard": "and", "written": "And Co", "starred": false }
    ])";
    SuggestionsHarness harness(library);
    auto hazard = sampleSuggestion("Thé", {}, 12, 0.9, SuggestionKind::removeHazard);
    // Removal works from these complete rules. The message names their heard forms, in this order.
    hazard.hazardRules = {DictionaryRule("the", "Thé", false), DictionaryRule("and", "And Co", false)};
    harness.model->removeHazards(hazard);
    EXPECT_TRUE(harness.rules().empty());
    ASSERT_TRUE(harness.model->undo.get());
    EXPECT_EQ(harness.model->undo.get()->message, "Removed the, and.");
    harness.model->undoLastChange();
    EXPECT_EQ(harness.rules().size(), 2u);

    // Just one of the two rules changes, but removal is all or nothing: the unchanged "and" rule
    // must stay as well, hence two rules afterwards.
    harness.vocabulary.updateEntry({DictionaryRule("the", "Thé", false)}, {DictionaryRule("the", "Thee", false)});
    harness.model->activate();
    harness.settle();
    const int fetches = harness.fetches;
    harness.model->removeHazards(hazard);
    EXPECT_EQ(harness.model->error.get(), "That spelling changed. Refreshing suggestions.");
    EXPECT_EQ(harness.rules().size(), 2u);
    harness.settle();
    EXPECT_EQ(harness.fetches, fetches + 1);
    // accept() leaves hazards alone, removeHazards() everything else.
    harness.model->accept(hazard);
    harness.model->removeHazards(sampleSuggestion("Quillbox", {"quill box"}, 4));
    EXPECT_EQ(harness.rules().size(), 2u);
}

TEST(SpellingSuggestionsModel, RecordsBecomeTakes) {
    DictationRecord plain;
    plain.id = "a";
    plain.startedAt = 1'700'000'000;
    plain.rawText = "quill box";
    plain.finalText = " Quillbox ";
    plain.boostTermsAppliedJson = R"(["Quillbox","Hushwell"])";
    plain.appName = "Editor";
    // Each further record is a copy of the plain one with a single difference, so a missing take
    // points to one rule. Secure records, blank final text and absent raw text are left out.
    DictationRecord secure = plain;
    secure.id = "secure";
    secure.isSecure = true;
    DictationRecord blank = plain;
    blank.id = "blank";
    blank.finalText = " \n";
    DictationRecord noRaw = plain;
    noRaw.id = "noRaw";
    noRaw.rawText.reset();
    DictationRecord badBoost = plain;
    badBoost.id = "badBoost";
    // One item that is not a string discards the whole list of terms, "a" included, but the take
    // itself is kept.
    badBoost.boostTermsAppliedJson = R"(["a", 3])";
    const auto takes = SpellingSuggestionsModel::takesOf({plain, secure, blank, noRaw, badBoost});
    ASSERT_EQ(takes.size(), 2u);
    // Blank text is detected by ignoring whitespace, but the text that is passed on keeps its
    // spaces.
    EXPECT_EQ(takes[0].finalText, " Quillbox ");
    EXPECT_EQ(takes[0].boostTermsApplied, (std::vector<std::string>{"Quillbox", "Hushwell"}));
    EXPECT_EQ(takes[0].app, "Editor");
    EXPECT_EQ(std::chrono::system_clock::to_time_t(takes[0].date), 1'700'000'000);
    EXPECT_EQ(takes[1].id, "badBoost");
    EXPECT_TRUE(takes[1].boostTermsApplied.empty());
}

TEST(SpellingSuggestionsModel, OneRunOverARealHistoryOnThePool) {
    test::StoreFixture history;
    // Of the 1200 rows 24 are secure and 16 blank, with row 0 being both. That leaves 1161 usable
    // rows, more than the model's limit of 1000.
    for (int i = 0; i < 1200; ++i) {
        const std::string id = "take-" + std::to_string(i);
        const bool secure = i % 50 == 0;
        const bool blank = i % 77 == 0;
        history.add(id, 1000 + i, DictationStatus::inserted, blank ? std::string(" ") : std::string("I asked Quilbox"),
                    secure ? std::optional<bool>(true) : std::nullopt);
        // Without raw text a record gives no take, so each row needs this update.
        history.store->updateDictation(id, {{"raw_text", std::string("i asked quill box about it")}});
    }
    TempDir folder;
    std::ofstream(folder / "dictionary.json") << "[]";
    FileVocabulary vocabulary(folder / "dictionary.json");
    ManualScheduler scheduler;
    ManualExecutor main;  // outlives the pool, whose jobs post to it
    ThreadPool pool(2);
    // The fixture owns the store, so this pointer gets a deleter that does nothing. Otherwise the
    // store would be deleted twice.
    std::shared_ptr<TranscriptStore> store(history.store.get(), [](TranscriptStore*) {});
    SpellingSuggestionsModel model(vocabulary, store, std::nullopt, {main, pool, scheduler});
    std::atomic<std::size_t> takesSeen{0};
    model.suggest = [&](const std::vector<SuggestionTake>& takes, const std::vector<DictionaryRule>& rules, int limit,
                        const std::function<bool(const std::string&)>& known, std::stop_token stop) {
        // Written on a pool thread and polled by the test, hence the atomic. It is set before the
        // suggester runs, so the first wait below ends when the computation starts, not when it is
        // done.
        takesSeen = takes.size();
        // Row 1150 is secure (50 times 23) and row 1155 is blank (77 times 15). Both lie near the
        // end of the history, where a fetch of recent rows would meet them.
        for (const SuggestionTake& take : takes)
            if (take.id == "take-1150" || take.id == "take-1155") ADD_FAILURE() << take.id;
        return SpellingSuggester::suggest(takes, rules, {}, limit, known, stop);
    };
    model.activate();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (takesSeen == 0 && std::chrono::steady_clock::now() < deadline) {
        main.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // recentTakes leaves out the secure and blank rows before the model's own check.
    EXPECT_GT(takesSeen.load(), 900u);
    EXPECT_LE(takesSeen.load(), 1000u);
    // This second wait does not drain, so that the result the pool posts stays visible as a
    // pending job. The drain after it then delivers that result to the model.
    while (main.pending() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    main.drain();
    EXPECT_EQ(model.error.get(), std::nullopt);
}

}  // namespace
}  // namespace quillbox
