/*
 * Drives the real page widget through Qt: takes or an error are set on the model, the event loop
 * runs, and the tests read back the sections, rows and buttons. The harness fixes the clock,
 * locale, zone, fonts and window size, so headings and screenshots do not depend on the day or
 * machine. Model changes reach the widgets only while events are processed, so tests wait with
 * spinUntil before checking a changed widget. The scheduler moves only by hand, so a "Copied"
 * title stays until a test advances it. Showing the page activates the model and hiding it ends
 * that.
 */
#include "QuillboxApp/HomeLog/HomePageView.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "support/PinnedICU.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::spinUntil;
using quillbox::testing::writeScreenshots;

// 2026-12-16 10:00 in New York.
const Instant homeViewNow = instantFromSecondsSince1970(1'797'433'200);

// Subtracts elapsed time, not wall-clock time, so a span that crosses a daylight saving change
// lands an hour off on the clock.
Instant homeViewMinutesAgo(int minutes) { return homeViewNow - std::chrono::minutes(minutes); }

// The page over a model without a store, inside a page scaffold as the
// settings window shows it, with ICU pinned to English in New York.
struct HomePageHarness {
    // The order matters: fonts are registered before any widget is built, and the model hook and
    // the appearance are in place before show(), which activates the model and draws the page.
    HomePageHarness() {
        // The design faces, as the application registers them at start.
        const char* source = std::getenv("QB_TEST_SOURCE_DIR");
        // Falls back to the working directory when the variable is not set, so a run by hand has
        // to start from the source root for the fonts to be found.
        registerBundledFonts(std::filesystem::path(source ? source : ".") / "resources" / "Fonts");
        model->canRecover = [] { return true; };
        // The page asks this function for the time, and a fixed answer keeps the groups at Today,
        // Yesterday and March whatever the real date is.
        view = new HomePageView(*model, [] { return homeViewNow; });
        page = std::make_unique<DesignPage>("Home", QString("Your recent takes, newest first."), DesignBuilder{},
                                            builderOf({view}));
        DesignEnvironment::setAppearance(*page, appearance);
        // Tests aim the pointer at fixed spots such as (700, 20), which is inside the page only
        // because it is 720 wide. Check those points when changing this size.
        page->resize(720, 640);
        page->show();
        settle();
    }
    // Removes the widgets while the model, appearance and pasteboard still exist. The explicit
    // reset keeps that true even if the members below are reordered.
    ~HomePageHarness() { page.reset(); }
    // Handling one event can post others, such as a layout followed by a repaint, so a single pass
    // may leave work behind.
    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    // Needs at least one take: an empty list leaves the message in place and the wait fails. A
    // failed ASSERT leaves only this function, so the calling test carries on.
    void show(std::vector<HomeTake> takes) {
        model->takes.set(std::move(takes));
        ASSERT_TRUE(spinUntil([&] { return view->content().emptyMessage == std::nullopt; }));
        settle();
    }
    // Throws for an unknown id, which ends the test with a failure instead of handing back a bad
    // reference.
    HomeTakeRowView& row(const std::string& id) {
        for (HomeTakeRowView* row : view->rows()) {
            if (row->row().take().id == id) return *row;
        }
        throw std::out_of_range(id);
    }
    // Gives null when no such button exists, and tests use that to prove that a row has no Copy or
    // no Recover.
    QAbstractButton* button(const char* name) { return page->findChild<QAbstractButton*>(name); }
    void screenshots(const QString& name) { writeScreenshots(*page, appearance, "home", name); }

    test::PinnedICU englishInNewYork{"en_US", "America/New_York"};
    FakeAppearance appearance;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    ManualScheduler scheduler;
    // No executors are passed here, so there is nothing to drain by hand, and tests wait on the
    // event loop instead.
    std::shared_ptr<HomeLogModel> model = HomeLogModel::create(pasteboard, scheduler);
    // Not deleted by the harness. The view sits in the page's widget tree, so it goes when the
    // page does.
    HomePageView* view = nullptr;
    std::unique_ptr<DesignPage> page;
};

// One take for each kind of row: t1 has text only, a1 audio only, t2 both, and t3 has markup and
// an empty app name. With now at 10:00, the first three fall today. t3, 14 hours earlier, is at
// 20:00 yesterday, and t4, 280 days back, is on March 11.
std::vector<HomeTake> homeViewTakes() {
    const RecoverableDictation saved{"a1", homeViewMinutesAgo(30), "/audio/a1.wav", 4, true, false};
    const RecoverableDictation kept{"t2", homeViewMinutesAgo(70), "/audio/t2.wav", 9, false, true};
    return {
        HomeTake{"t1", homeViewMinutesAgo(5), "Thanks for the notes, I'll send the revised draft by Friday.",
                 "Mail", std::nullopt},
        HomeTake{"a1", saved.startedAt, std::nullopt, std::nullopt, saved},
        HomeTake{"t2", homeViewMinutesAgo(70),
                 "Remind me to book the room for the design review, and ask Priya whether the slides are ready "
                 "before the meeting on Thursday afternoon.",
                 "Notes", kept},
        HomeTake{"t3", homeViewMinutesAgo(60 * 14), "<b>Ship it</b> & tell <i>everyone</i>", "", std::nullopt},
        HomeTake{"t4", homeViewNow - std::chrono::hours(24 * 280), "An older take from the spring.", "Slack",
                 std::nullopt},
    };
}

TEST(HomePageView, TheEmptyPageShowsItsMessageOrTheModelsError) {
    HomePageHarness harness;
    EXPECT_TRUE(harness.model->isActive()) << "the page activates its model when shown";
    ASSERT_EQ(harness.view->sections().size(), 1u);
    EXPECT_EQ(harness.view->sections()[0]->eyebrow().shownText(), "RECENT TAKES");
    ASSERT_NE(harness.view->message(), nullptr);
    EXPECT_EQ(harness.view->message()->text(), "No takes yet. Hold your shortcut and talk, and they land here.");
    harness.screenshots("home-empty");

    harness.model->error.set(std::string("Recent takes are unavailable."));
    // The message label may be missing or replaced while the page updates, so it is fetched again
    // on each try and checked for null before its text is read.
    ASSERT_TRUE(spinUntil([&] { return harness.view->message() != nullptr &&
                                       harness.view->message()->text() == "Recent takes are unavailable."; }));
    // The error is still set on the model at this point, so a missing message shows that takes
    // hide it.
    harness.show(homeViewTakes());
    EXPECT_EQ(harness.view->message(), nullptr) << "with takes the error is not shown";

    harness.page->hide();
    EXPECT_FALSE(harness.model->isActive());
}

TEST(HomePageView, TakesGroupByDayWithTheirRowsAndButtons) {
    HomePageHarness harness;
    harness.show(homeViewTakes());
    std::vector<QString> eyebrows;
    for (auto* section : harness.view->sections()) eyebrows.push_back(section->eyebrow().shownText());
    // shownText() gives the heading as drawn, in capitals, while the group titles themselves are
    // in mixed case.
    EXPECT_EQ(eyebrows, (std::vector<QString>{"TODAY", "YESTERDAY", "WEDNESDAY, MARCH 11"}));

    ASSERT_NE(harness.button("home-copy-t1"), nullptr);
    EXPECT_EQ(harness.button("home-recover-t1"), nullptr) << "no saved audio, no Recover";
    EXPECT_EQ(harness.button("home-copy-a1"), nullptr) << "audio only: no Copy";
    ASSERT_NE(harness.button("home-recover-a1"), nullptr);
    ASSERT_NE(harness.button("home-recover-t2"), nullptr);
    EXPECT_EQ(harness.button("home-copy-t1")->accessibleName(), "Copy this take");
    EXPECT_EQ(harness.button("home-recover-a1")->accessibleName(), "Recover this take from its saved audio");

    EXPECT_TRUE(harness.row("a1").actionsShown()) << "an audio-only row always shows Recover";
    EXPECT_EQ(harness.row("a1").textLabel().text(), "No transcript. The audio is saved.");
    EXPECT_FALSE(harness.row("t1").actionsShown());
    EXPECT_EQ(harness.row("t3").appLabel(), nullptr) << "an empty app name shows no second line";

    // Markup in a take is the take's text, shown as typed.
    QLabel& markup = harness.row("t3").textLabel();
    // text() returns the raw string whether or not the label renders markup, so it would prove
    // nothing. The selection covers what is displayed: rendered as rich text, it would lack the
    // tags.
    markup.setSelection(0, static_cast<int>(markup.text().size()));
    EXPECT_EQ(markup.selectedText(), "<b>Ship it</b> & tell <i>everyone</i>");

    // Set directly on the model while canRecover still answers true, so this tests only the path
    // from the observable to the button.
    harness.model->recoverEnabled.set(false);
    ASSERT_TRUE(spinUntil([&] { return !harness.button("home-recover-a1")->isEnabled(); }));
    EXPECT_TRUE(harness.row("a1").actionsShown()) << "shown, though disabled";
    harness.screenshots("home-filled");
}

TEST(HomePageView, HoverAndKeyboardFocusRevealARowsButtons) {
    HomePageHarness harness;
    harness.show(homeViewTakes());
    HomeTakeRowView& first = harness.row("t1");
    HomeTakeRowView& second = harness.row("t2");

    // The move goes to the window, not to the row, so Qt itself works out which widgets the
    // pointer enters and leaves. That is why the point is mapped into page coordinates.
    QTest::mouseMove(harness.page->windowHandle(), first.mapTo(harness.page.get(), QPoint(200, 10)));
    ASSERT_TRUE(spinUntil([&] { return first.actionsShown(); }));
    EXPECT_FALSE(second.actionsShown());
    harness.screenshots("home-hover");
    QTest::mouseMove(harness.page->windowHandle(), second.mapTo(harness.page.get(), QPoint(200, 10)));
    ASSERT_TRUE(spinUntil([&] { return second.actionsShown() && !first.actionsShown(); }));

    // Away from every row, then Tab onto the first row's Copy.
    QTest::mouseMove(harness.page->windowHandle(), QPoint(700, 20));
    ASSERT_TRUE(spinUntil([&] { return !second.actionsShown(); }));
    // A widget has keyboard focus only in the active window, so without this wait the hasFocus()
    // check below could not succeed.
    harness.page->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.page.get()));
    QTest::keyClick(harness.page.get(), Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return harness.button("home-copy-t1")->hasFocus(); }));
    // Rules out the pointer as the reason the buttons show, leaving focus as the cause.
    EXPECT_FALSE(first.row().hovering);
    EXPECT_TRUE(first.actionsShown());
    // t1 has no Recover button, so one more Tab is enough to leave its row.
    QTest::keyClick(harness.page.get(), Qt::Key_Tab);
    ASSERT_TRUE(spinUntil([&] { return !first.actionsShown(); })) << "focus moved on to the next row";
}

TEST(HomePageView, CopiedShowsOnItsRowForAMoment) {
    HomePageHarness harness;
    harness.show(homeViewTakes());
    HomeTakeRowView& first = harness.row("t1");
    HomeTakeRowView& second = harness.row("t2");

    QTest::mouseClick(harness.button("home-copy-t1"), Qt::LeftButton);
    EXPECT_EQ(harness.pasteboard->readString(), "Thanks for the notes, I'll send the revised draft by Friday.");
    ASSERT_TRUE(spinUntil([&] { return harness.button("home-copy-t1")->text() == "Copied"; }));
    // Takes the pointer off the row, so hover can no longer explain why its buttons are still
    // visible.
    QTest::mouseMove(harness.page->windowHandle(), QPoint(700, 20));
    harness.settle();
    EXPECT_TRUE(first.actionsShown()) << "after the pointer left";

    QTest::mouseClick(harness.button("home-copy-t2"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return harness.button("home-copy-t2")->text() == "Copied"; }));
    EXPECT_EQ(harness.button("home-copy-t1")->text(), "Copy");
    EXPECT_FALSE(first.actionsShown());
    EXPECT_TRUE(second.actionsShown());

    // A moment later the row says Copy again.
    harness.scheduler.advance(HomeLogModel::copiedLifetime);
    EXPECT_TRUE(spinUntil([&] { return harness.button("home-copy-t2")->text() == "Copy"; }));
}

}  // namespace
}  // namespace quillbox
