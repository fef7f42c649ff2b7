/*
 * Builds the stats cards and the whole host page as real Qt widgets and checks their texts,
 * accessible names, placement and painted colours. A harness owns a page widget with a fake
 * appearance and a pinned English locale; a test adds its widgets to that page, calls showAt to
 * lay them out at a width, and only then reads positions, pixels or screenshots. One made-up
 * snapshot feeds the cards directly and later reaches the host page through its model. The host
 * page follows model changes on the event loop, so those checks spin until the expected widget
 * appears.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "Platform/SystemTimeEvents/Fake/FakeSystemTimeEvents.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Stats/StatsHeroCardView.hpp"
#include "QuillboxApp/Stats/StatsMoreCardViews.hpp"
#include "QuillboxApp/Stats/StatsPageView.hpp"
#include "QuillboxApp/Stats/StatsTapeCardView.hpp"
#include "support/PinnedICU.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;
using quillbox::testing::spinUntil;
using quillbox::testing::writeScreenshots;

// The page's widgets on paper, English counts and the design faces.
struct StatsPageHarness {
    // The locale, appearance and page members are built before this body runs, so the locale is
    // already pinned when a test creates its first widget. Fonts are registered before there is a
    // page, so text is measured with the design faces.
    StatsPageHarness() {
        const char* source = std::getenv("QB_TEST_SOURCE_DIR");
        // A missing variable gives a null pointer, which must not reach the path constructor, so
        // the current directory stands in for it.
        registerBundledFonts(std::filesystem::path(source ? source : ".") / "resources" / "Fonts");
        page = std::make_unique<Paper>();
        page->setLayout(new QVBoxLayout);
        page->layout()->setContentsMargins(24, 24, 24, 24);
        DesignEnvironment::setAppearance(*page, appearance);
    }
    void add(QWidget* widget) { page->layout()->addWidget(widget); }
    // Sizes the page to the height its layout wants at this width. The first pass shows the
    // widgets and lets pending layout events run; the second asks for the height again, now that
    // the children have settled. Without it the page could keep a height worked out before they
    // were laid out.
    void showAt(int width) {
        for (int pass = 0; pass < 2; ++pass) {
            page->resize(width, page->layout()->totalHeightForWidth(width));
            page->show();
            // Handling one event can post another, such as a layout request from a child to its
            // parent, so several rounds are run.
            for (int i = 0; i < 4; ++i) QApplication::processEvents();
        }
    }
    void screenshots(const QString& name) { writeScreenshots(*page, appearance, "stats", name); }

    // Fills the background with the paper colour resolved from the page's own settings, so a
    // change of appearance also changes what the cards are drawn on.
    class Paper final : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter(this).fillRect(rect(), DesignPaletteNames::paper.resolve(DesignEnvironment::settings(*this)));
        }
    };

    // Members are destroyed in reverse order: the page and its child widgets go first, while the
    // appearance they were given and the pinned locale still exist.
    test::PinnedICU english{"en_US"};
    FakeAppearance appearance;
    std::unique_ptr<Paper> page;
};

// The streaks here are plain figures and are not worked out from the daily list. The longest
// dictation is left unset, which is what makes its high score row read "none yet".
StatsSnapshot pageSnapshot() {
    StatsSnapshot snapshot;
    StatsReport& report = snapshot.report;
    report.wordsAllTime = 48213;
    report.wordsToday = 1204;
    report.wordsThisWeek = 6890;
    report.dictationCount = 412;
    report.minutesSaved = 152;
    report.speakingMinutes = 97;
    report.typingWPM = 40;
    report.firstDay = "2024-11-03";
    report.averageWPM = 142;
    report.bestWPM = 187;
    report.currentStreakDays = 5;
    report.longestStreakDays = 12;
    for (int i = 0; i < 30; ++i) {
        char day[16];
        // Indexes 0 to 13 become 17 to 30 November and 14 to 29 become 1 to 16 December. Index 29
        // stands for today and has no words, so the streak card draws its last dot as an outline.
        std::snprintf(day, sizeof day, "2026-%02d-%02d", i < 14 ? 11 : 12, i < 14 ? 17 + i : i - 13);
        snapshot.daily.push_back({day, i == 29 || i % 7 == 3 ? 0 : 40 + i * 13});
    }
    // The index is the hour of the day. The largest value, 1500, stands at index 15, hence "A 3 PM
    // talker." and the chart's peak at 3 PM.
    snapshot.hourlyWords = {0, 0, 0, 0, 0, 0, 0, 40, 300, 1200, 900, 650, 120, 380, 700, 1500, 800, 300, 90, 60, 200, 0, 0, 0};
    snapshot.records.wpm = Record<double>{187, "2026-11-03"};
    snapshot.records.biggestDay = Record<std::int64_t>{12345, "2024-11-03"};
    snapshot.records.longestStreak = Record<std::int64_t>{12, "2026-10-01"};
    // The second argument is seconds since midnight, so these takes are at 9:41 and 11:05; the
    // fourth is a length in milliseconds.
    snapshot.todayTakes = {TodayTake(Instant{}, 9 * 3600 + 41 * 60, 120, 65'000, std::string("Mail")),
                           TodayTake(Instant{}, 11 * 3600 + 5 * 60, 310, 140'000, std::string("Notes"))};
    return snapshot;
}

TEST(StatsMoreCardsView, TheSpeedAndStreakCardsSayWhatTheyShow) {
    StatsPageHarness harness;
    const StatsSnapshot snapshot = pageSnapshot();
    auto* speed = new StatsSpeedCardView(StatsSpeedCard(snapshot.report));
    auto* streak = new StatsStreakCardView(StatsStreakCard(snapshot.daily, 5, 12));
    auto* row = new QWidget;
    auto* pair = new StatsPair(row);
    pair->addWidget(speed);
    pair->addWidget(streak);
    // Adding the row to the page's layout makes the page its parent, so the cards created with new
    // are deleted along with the page.
    harness.add(row);
    harness.showAt(760);
    EXPECT_EQ(speed->readoutText(), "142 WPM");
    EXPECT_EQ(speed->legendNames(), (std::vector<QString>{"average 142", "peak 187", "a typist 40"}));
    // 142 / 40 is 3.55, shown with one decimal as 3.6.
    EXPECT_EQ(speed->typistLine(), "3.6\u00D7 a typist.");
    EXPECT_TRUE(speed->meter().accessibleName().startsWith("A meter from 0 to 250 words per minute"));
    EXPECT_EQ(speed->card().toolTip(), "Words over speaking time, from takes of at least 5 words and 3 seconds.");
    EXPECT_EQ(streak->figuresText(), "5 DAYS LONGEST 12");
    EXPECT_EQ(streak->dots().accessibleName(),
              "30 dots, one per day; the last 5 are lit; today is an outline until you dictate");
    // The two cards hold different content, so equal heights show that the pair stretches them to
    // match.
    EXPECT_EQ(speed->height(), streak->height());

    // The accent segment (14) and the ink one (18) as they are painted.
    const QImage image = render(*harness.page);
    const auto segmentCentre = [&](int index) {
        // The drawing holds one extra shape, the typist's outline, straight after segment 3.
        // Segments past 3 therefore sit one place later: 14 is item 15 and 18 is item 19.
        const auto shape = std::get<StatsShape>(speed->meter().drawing()[static_cast<std::size_t>(index + (index > 3))]);
        // The segments are 18 high, so 9 is their middle. The point is mapped to the page because
        // the image is of the whole page, not of the meter.
        return speed->meter().mapTo(harness.page.get(), QPoint(static_cast<int>(shape.rect.x + shape.rect.width / 2), 9));
    };
    const AppearanceSettings light = harness.appearance.current();
    const QPoint accent = segmentCentre(14);
    const QPoint ink = segmentCentre(18);
    EXPECT_EQ(pixelAt(image, accent.x(), accent.y()), DesignPalette::accent.resolve(light));
    EXPECT_EQ(pixelAt(image, ink.x(), ink.y()), DesignPaletteNames::ink.resolve(light));
    harness.screenshots("speed-streak");
}

TEST(StatsMoreCardsView, TheDayAndHighScoreCards) {
    StatsPageHarness harness;
    const StatsSnapshot snapshot = pageSnapshot();
    auto* day = new StatsDayCardView(StatsDayCard(snapshot.hourlyWords));
    auto* scores = new StatsHighScoresCardView(StatsHighScoresCard(snapshot.records, "2026-12-16"));
    auto* row = new QWidget;
    auto* pair = new StatsPair(row);
    pair->addWidget(day);
    pair->addWidget(scores);
    harness.add(row);
    harness.showAt(760);
    EXPECT_EQ(day->headline(), "A 3 PM talker.");
    EXPECT_EQ(day->chart().accessibleName(), "Words by hour of day over the last 30 days, peaking at 3 PM");
    EXPECT_GE(day->chart().height(), 64);
    // Stops the test here if rows are missing, since the next checks index into the list.
    ASSERT_EQ(scores->rows().size(), 4u);
    EXPECT_EQ(scores->rows()[1]->accessibleName(), "Biggest day: 12,345, Nov 3, 2024");
    EXPECT_EQ(scores->rows()[3]->accessibleName(), "Longest take: none yet");
    harness.screenshots("day-scores");
    // The same widgets are laid out again at a narrower width, so the pair has to change its
    // arrangement after it was first shown.
    harness.showAt(480);
    EXPECT_GT(scores->y(), day->y()) << "stacked when narrow";
    harness.screenshots("day-scores-narrow");

    // A longest take's figure with its unit beside its date and length, narrow.
    StatsPageHarness narrow;
    ArcadeRecords records = snapshot.records;
    // 754,000 ms is 754 s, or 12 min 34 s. Only this copy of the records gets the longest take;
    // the snapshot keeps none.
    records.longestDictation = Record<LongestDictation>{{1204, 754'000, "2024-11-03"}, "2024-11-03"};
    auto* taken = new StatsHighScoresCardView(StatsHighScoresCard(records, "2026-12-16"));
    narrow.add(taken);
    narrow.showAt(480);
    ASSERT_EQ(taken->rows().size(), 4u);
    EXPECT_EQ(taken->rows()[3]->accessibleName(), "Longest take: 1,204 WORDS, Nov 3, 2024 \u00B7 12 min 34 s");
    narrow.screenshots("scores-longest-take");
}

// The model over no store, its snapshot and error set by the test.
struct StatsHostHarness : StatsPageHarness {
    // The model is created in the body because it needs the events and the scheduler, which are
    // members built before the body runs.
    StatsHostHarness() { model = StatsModel::create(nullptr, false, events, scheduler, MainQueue::shared()); }
    FakeSystemTimeEvents events{TimeZone("Europe/Berlin")};
    ManualScheduler scheduler;
    std::shared_ptr<StatsModel> model;
};

// A fixed clock keeps the page's idea of today and of the hour the same on each run.
Instant hostNow() { return instantFromSecondsSince1970(1'797'000'000); }  // 2026-12-13

TEST(StatsHostPageView, EmptyStateTapeAndFilledPage) {
    StatsHostHarness harness;
    // The page takes its clock and time zone as functions, so the test controls both without
    // touching the machine's settings.
    auto* host = new StatsHostPage(*harness.model, hostNow, [] { return TimeZone("Europe/Berlin"); });
    harness.add(host);
    harness.showAt(760);
    ASSERT_NE(host->message(), nullptr);
    EXPECT_EQ(host->message()->text(), "No stats yet. Dictate something and your numbers show up here.");
    EXPECT_EQ(host->emptyTape(), nullptr);
    EXPECT_TRUE(host->redrawTimer().isActive());
    harness.screenshots("page-empty");

    harness.model->error.set(std::string("Stats are unavailable."));
    // The message is fetched again on each turn, and checked for null, because the page may
    // replace the widget while the loop runs.
    ASSERT_TRUE(spinUntil([&] { return host->message() && host->message()->text() == "Stats are unavailable."; }));

    // Takes today that carry only audio: the tape above the message.
    harness.model->error.set(std::nullopt);
    StatsSnapshot audioOnly;
    // A take with zero words and a length of 4 s: enough for the tape to appear, but not for the
    // filled page.
    audioOnly.todayTakes = {TodayTake(Instant{}, 9 * 3600, 0, 4000, std::nullopt)};
    harness.model->snapshot.set(audioOnly);
    ASSERT_TRUE(spinUntil([&] { return host->emptyTape() != nullptr; }));
    ASSERT_NE(host->message(), nullptr);
    // The new widgets are placed once the layout runs on the event loop.
    EXPECT_TRUE(spinUntil([&] { return host->emptyTape()->y() < host->message()->mapTo(host, QPoint(0, 0)).y(); }))
        << host->emptyTape()->y() << " against " << host->message()->mapTo(host, QPoint(0, 0)).y();

    harness.model->snapshot.set(pageSnapshot());
    ASSERT_TRUE(spinUntil([&] { return host->page() != nullptr; }));
    EXPECT_EQ(host->message(), nullptr);
    EXPECT_EQ(host->page()->footnote().text(), "Worked out on this computer. Nothing is sent anywhere.");
    // The filled page replaced the short message, so the window is sized again before the
    // screenshot.
    harness.showAt(760);
    harness.screenshots("page-filled");
    harness.showAt(520);
    harness.screenshots("page-filled-narrow");

    // The redraw timer follows visibility: hiding stops it and showing starts it again, at one
    // tick a minute (60,000 ms).
    host->hide();
    EXPECT_FALSE(host->redrawTimer().isActive()) << "no redraws while hidden";
    host->show();
    EXPECT_TRUE(host->redrawTimer().isActive());
    EXPECT_EQ(host->redrawTimer().interval(), 60'000);
}

}  // namespace
}  // namespace quillbox
