/*
 * Covers the two history parts of the menu: recent takes read from a real store in a temporary
 * folder, and saved recordings fetched by an asynchronous loader. The text helpers are checked on
 * their own first. For saved recordings the loader's answers are queued by the test and the main
 * queue runs when drained, so the states before and after a load can be looked at separately.
 */
#include <gtest/gtest.h>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Uuid/Uuid.hpp"
#include "QuillboxApp/MenuBar/HistoryMenuSection.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

TEST(HistoryMenuSectionTest, StatsLine) {
    struct Case {
        StatsSummary summary;
        const char* line;
    };
    // Speed is rounded before it is judged: 0.4 becomes 0 and is left out, 0.5 becomes 1 and is
    // shown, 95.5 becomes 96. A speed or a streak is enough to show the line even with 0 words,
    // but the fourth number alone is not, as the first case shows. "word" has a plural, "day
    // streak" keeps one form.
    const Case cases[] = {
        {{0, 0, 0, 4}, "No dictations yet"},
        {{1, 0, 0, 0}, "1 word today"},
        {{0, 85, 0, 0}, "0 words today · 85 WPM"},
        {{12, 0.4, 0, 0}, "12 words today"},
        {{12, 0.5, 0, 0}, "12 words today · 1 WPM"},
        {{1240, 95.5, 3, 9}, "1240 words today · 96 WPM · 3 day streak"},
        {{0, 0, 1, 1}, "0 words today · 1 day streak"},
    };
    for (const auto& c : cases) EXPECT_EQ(HistoryMenuSection::statsLine(c.summary), c.line);
}

TEST(HistoryMenuSectionTest, Preview) {
    const std::string tens = "abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghi";  // 65
    const std::string word70(70, 'w');
    struct Case {
        std::string text;
        std::string preview;
    };
    // The limit is 50 characters after runs of white space are folded. In the second case the
    // limit falls inside the fifth word, so the cut moves back to the end of the fourth, at 10 * 4
    // + 3 = 43 characters. A single word of 70 has no space to go back to and is cut at 50. With
    // 50 x's and a tail the limit meets a word's end, so nothing more is lost.
    const Case cases[] = {
        {"  hello\n\nworld  ", "hello world"},
        {tens, "abcdefghij abcdefghij abcdefghij abcdefghij"},
        {word70, std::string(50, 'w')},
        {std::string(50, 'x') + " tail", std::string(50, 'x')},
        // Characters are grapheme clusters: 60 flags are cut to 50 flags.
        {[] {
             std::string flags;
             for (int i = 0; i < 60; ++i) flags += "\U0001F1E9\U0001F1EA";
             return flags;
         }(),
         [] {
             std::string flags;
             for (int i = 0; i < 50; ++i) flags += "\U0001F1E9\U0001F1EA";
             return flags;
         }()},
    };
    for (const auto& c : cases) EXPECT_EQ(HistoryMenuSection::preview(c.text, 50), c.preview) << c.text;
    // The entry marks a cut with an ellipsis; a whole take (spaces folded) has none.
    EXPECT_EQ(HistoryMenuSection::entryTitle(tens), "abcdefghij abcdefghij abcdefghij abcdefghij…");
    EXPECT_EQ(HistoryMenuSection::entryTitle(std::string(50, 'x') + " tail"), std::string(50, 'x') + "…");
    EXPECT_EQ(HistoryMenuSection::entryTitle("  hello\n\nworld  "), "hello world");
    // Exactly 50 characters fit, so no ellipsis is added.
    EXPECT_EQ(HistoryMenuSection::entryTitle(std::string(50, 'y')), std::string(50, 'y'));
}

class StoreFixture : public ::testing::Test {
protected:
    // Stores one finished take: begin creates the record under a new id, and recordInsertion then
    // adds the final text to that same id. The age in seconds sets the start time and with it the
    // place in the newest-first list.
    void add(const std::string& text, bool secure, int secondsAgo) {
        const std::string id = newUUIDString();
        DictationTarget target;
        target.isSecure = secure;
        store->begin(DictationStart{id, Instant::clock::now() - std::chrono::seconds(secondsAgo), TimeZone::utc(),
                                    DictationMode::hold, DictationTrigger::fn, target, std::nullopt, std::nullopt,
                                    std::nullopt});
        InsertionRecord insertion;
        insertion.finalText = text;
        store->recordInsertion(id, insertion);
    }
    test::TempDir folder;
    std::shared_ptr<TranscriptStore> store = std::make_shared<TranscriptStore>(folder.path() / "quillbox.sqlite");
};

TEST_F(StoreFixture, RecentTakesSkipSecureAndBlankAndCopyTheStoredText) {
    std::vector<std::optional<std::string>> errors;
    std::vector<std::string> copied;
    HistoryMenuSection section(
        store, nullptr, [&](std::optional<std::string> e) { errors.push_back(e); },
        [&](const std::string& text) { copied.push_back(text); });
    EXPECT_TRUE(section.items().empty()) << "no takes: no entry";
    // Ages run from 100 down to 96 seconds, so "take 4" is the newest of the five.
    for (int i = 0; i < 5; ++i) add("take " + std::to_string(i), false, 100 - i);
    // The secure and the blank take are newer than all five numbered ones, so they would lead the
    // list if they weren't skipped.
    add("secret", true, 10);
    add("   \n ", false, 9);
    add("  hello\n\nworld  ", false, 8);
    section.refresh();
    ASSERT_EQ(section.items().size(), 1u);
    const auto& submenu = section.parent->submenu->items;
    std::vector<std::string> titles;
    for (const auto& item : submenu) titles.push_back(item->title);
    // Six takes qualify and five are listed, so "take 0", the oldest, drops out. The skipped takes
    // use up no place.
    EXPECT_EQ(titles, (std::vector<std::string>{section.statsItem->title, "hello world", "take 4", "take 3", "take 2",
                                                "take 1"}));
    EXPECT_FALSE(submenu[0]->enabled);
    submenu[1]->perform();
    // The title is folded to one line, but copying and the tooltip keep the stored text with its
    // spaces and line breaks.
    EXPECT_EQ(copied, (std::vector<std::string>{"  hello\n\nworld  "}));
    EXPECT_EQ(submenu[1]->toolTip, "  hello\n\nworld  ");
    // A successful read reports no error, which lets the receiver clear an earlier one.
    EXPECT_EQ(errors.back(), std::nullopt);
}

TEST(HistoryMenuSectionStoreless, NoStoreSaysSo) {
    std::optional<std::string> error;
    HistoryMenuSection section(nullptr, nullptr, [&](std::optional<std::string> e) { error = e; }, nullptr);
    // Reported by the constructor already, with no refresh needed.
    EXPECT_EQ(error, "Recent takes are unavailable.");
    EXPECT_TRUE(section.items().empty());
}

// Saved recordings over a scripted loader on a hand-drained main queue.
class SavedRecordingsTest : public ::testing::Test {
protected:
    // Ids count up from "id0", so a test can tell from an id which place in the list an item came
    // from.
    std::vector<RecoverableDictation> recordings(int count) {
        std::vector<RecoverableDictation> list;
        for (int i = 0; i < count; ++i)
            list.push_back({"id" + std::to_string(i), Instant::clock::now(), "/tmp/x.wav", 3.0 + i, false, false});
        return list;
    }
    // Shows a recording by its id and any other line, such as a status or a paging item, by its
    // title.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& item : section->submenu->items)
            out.push_back(item->representedObject.canConvert<RecoverableDictation>()
                              ? item->representedObject.value<RecoverableDictation>().id
                              : item->title);
        return out;
    }
    ManualExecutor main;
    // One answer per load, taken from the front. A test must queue as many as the loads it starts.
    std::vector<std::vector<RecoverableDictation>> answers;
    std::vector<RecoverableDictation> offered;
    bool canRecover = true;
    // Declared last on purpose: members are built in order, and this one is handed main and
    // closures that read the members above. It is also destroyed first, before they go.
    std::shared_ptr<SavedRecordingsMenuSection> section = SavedRecordingsMenuSection::create(
        main,
        SavedRecordingsMenuSection::Recovery{
            .isRecovering = [] { return false; },
            .offerSaved = [this](RecoverableDictation d) { offered.push_back(std::move(d)); },
            .savedRecordings = {},
        },
        [this] { return canRecover; },
        [this]() -> Task<std::vector<RecoverableDictation>> {
            // The answer is taken out before returning, so the next load gets the next one in the
            // queue.
            auto answer = answers.front();
            answers.erase(answers.begin());
            co_return answer;
        });
};

TEST_F(SavedRecordingsTest, PagesOfTwentyAndAShrunkenListShowsPageZero) {
    EXPECT_EQ(titles(), (std::vector<std::string>{"Open to load saved recordings"}));
    // With 45 recordings the pages hold 20, 20 and 5. The first adds one paging item for 21 lines,
    // the middle one adds two for 22, and the last adds just "Newer recordings".
    answers = {recordings(45), recordings(15)};
    section->submenu->needsUpdate();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Loading saved recordings…"}));
    main.drain();
    auto page = titles();
    ASSERT_EQ(page.size(), 21u);
    EXPECT_EQ(page.front(), "id0");
    EXPECT_EQ(page.back(), "Older recordings");
    section->older();
    page = titles();
    ASSERT_EQ(page.size(), 22u);
    EXPECT_EQ(page[0], "id20");
    EXPECT_EQ(page[20], "Newer recordings");
    EXPECT_EQ(page[21], "Older recordings");
    section->older();
    page = titles();
    EXPECT_EQ(page, (std::vector<std::string>{"id40", "id41", "id42", "id43", "id44", "Newer recordings"}));
    // The shorter answer has 15 recordings, so page 2 no longer exists. The section goes back to
    // page 0, where a single page needs no paging items.
    section->submenu->needsUpdate();
    main.drain();
    EXPECT_EQ(section->page(), 0u);
    EXPECT_EQ(titles().size(), 15u);
}

TEST_F(SavedRecordingsTest, OnlyTheNewestLoadCounts) {
    answers = {recordings(3), recordings(1)};
    section->reload();
    // Started before the first load has been drained. Each load takes its own answer, three
    // recordings and then one, so a single id in the menu means the second load won.
    section->reload();
    main.drain();
    EXPECT_EQ(titles(), (std::vector<std::string>{"id0"})) << "the first load's answer was dropped";
}

TEST_F(SavedRecordingsTest, ChoosingOffersWhileRecoveryMayRun) {
    answers = {recordings(2)};
    section->reload();
    main.drain();
    section->submenu->items[1]->perform();
    canRecover = false;
    // No refresh has run since the flag changed, so the choice itself must be refused and not just
    // the item's look. The disabled look follows with the refresh below.
    section->submenu->items[0]->perform();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].id, "id1");
    section->refresh();
    EXPECT_FALSE(section->submenu->items[0]->enabled);
}

TEST_F(SavedRecordingsTest, AFailedLoadIsLoggedAndShown) {
    LogCapture log;
    auto failing = SavedRecordingsMenuSection::create(
        main, {}, nullptr, []() -> Task<std::vector<RecoverableDictation>> {
            throw std::runtime_error("disk gone");
            // Never reached, but co_return is what makes this lambda a coroutine. The exception is
            // then raised inside the task and not in the call that creates it.
            co_return std::vector<RecoverableDictation>{};
        });
    failing->reload();
    main.drain();
    ASSERT_EQ(failing->submenu->items.size(), 1u);
    EXPECT_EQ(failing->submenu->items[0]->title, "Saved recordings unavailable");
    EXPECT_TRUE(log.contains("app", "saved recordings unavailable: disk gone"));
}

}  // namespace
}  // namespace quillbox
