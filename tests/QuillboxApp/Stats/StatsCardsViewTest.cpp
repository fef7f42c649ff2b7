/*
 * Shows the statistics cards as live widgets on a padded, painted page and checks their geometry,
 * wording, accessible names, animation and hover. Apart from the first test, which lays out plain
 * blocks of known height, each test builds a harness, adds a widget to its page, calls showAt with
 * a page width and then reads the cards back. Reports and takes come from two fixed builders, so
 * the expected strings can be worked out by hand. Layout settles while events are processed, so
 * geometry is read after showAt, and rolling or hovered states are waited for with spinUntil.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "Platform/Appearance/Fake/FakeAppearance.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/FontRegistry.hpp"
#include "QuillboxApp/Stats/StatsHeroCardView.hpp"
#include "QuillboxApp/Stats/StatsTapeCardView.hpp"
#include "support/PinnedICU.hpp"
#include "support/QtTesting.hpp"

namespace quillbox {
namespace {

using quillbox::testing::pixelAt;
using quillbox::testing::render;
using quillbox::testing::spinUntil;
using quillbox::testing::writeScreenshots;

// Seconds since midnight, the unit the takes and the card's "now" use here: 9:41 becomes 9 * 3600
// + 41 * 60 = 34860.
constexpr std::int64_t cardsAt(int hour, int minute) { return hour * 3600 + minute * 60; }

// A block of a fixed height that does not trade height for width.
class FixedBlock final : public QWidget {
public:
    explicit FixedBlock(int height) : height_(height) {}
    QSize sizeHint() const override { return {100, height_}; }

private:
    int height_;
};

// The cards on a paper page as the statistics page shows them, with ICU's
// locale pinned to English and the design faces registered.
struct StatsCardsHarness {
    // The fonts are registered before the page exists, so text is measured with the design faces
    // from the first layout on. Without QB_TEST_SOURCE_DIR the fonts are looked up from the
    // working directory.
    StatsCardsHarness() {
        const char* source = std::getenv("QB_TEST_SOURCE_DIR");
        registerBundledFonts(std::filesystem::path(source ? source : ".") / "resources" / "Fonts");
        page = std::make_unique<Paper>();
        page->setLayout(new QVBoxLayout);
        // These margins take 48 points off the width given to showAt: a 680 page leaves its card
        // 632.
        page->layout()->setContentsMargins(24, 24, 24, 24);
        DesignEnvironment::setAppearance(*page, appearance);
    }
    // The page and its cards go before the appearance that was attached to them. Keep page
    // declared last as well, since members are destroyed in reverse order.
    ~StatsCardsHarness() { page.reset(); }
    void add(QWidget* widget) { page->layout()->addWidget(widget); }
    // The width is the whole page's, margins included; the height is what the layout asks for at
    // that width. It can be called again on a shown page, to try another width or to refit after
    // the content has changed.
    void showAt(int width) {
        page->resize(width, page->layout()->totalHeightForWidth(width));
        page->show();
        // Handling one event can post others, such as a layout request after a resize, so several
        // rounds are run.
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        // The first height was computed before the page was shown. Showing it can change what the
        // children ask for, so the height is taken again and settled once more.
        page->resize(width, page->layout()->totalHeightForWidth(width));
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
    }
    void screenshots(const QString& name) { writeScreenshots(*page, appearance, "stats", name); }

    class Paper final : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override {
            // The colour is resolved at each paint from the page's current settings, so the page
            // follows an appearance set later.
            QPainter(this).fillRect(rect(), DesignPaletteNames::paper.resolve(DesignEnvironment::settings(*this)));
        }
    };

    test::PinnedICU english{"en_US"};
    FakeAppearance appearance;
    std::unique_ptr<Paper> page;
};

StatsReport filledReport() {
    StatsReport report;
    report.wordsAllTime = 48213;
    report.wordsToday = 1204;
    report.wordsThisWeek = 6890;
    report.dictationCount = 412;
    report.minutesSaved = 152;
    report.speakingMinutes = 97;
    report.typingWPM = 40;
    report.firstDay = "2024-11-03";
    return report;
}

// The totals the tape test expects come from here: 120 + 40 + 310 + 22 + 75 = 567 words, and
// 271,000 ms of speech, which is 4 min 31 s. The two takes with no words and no app name are the
// ones reported as audio without a transcript.
std::vector<TodayTake> filledTakes() {
    return {
        TodayTake(Instant{}, cardsAt(9, 41), 120, 65'000, std::string("Mail")),
        TodayTake(Instant{}, cardsAt(9, 42), 40, 20'000, std::string("Mail")),
        TodayTake(Instant{}, cardsAt(10, 15), 0, 4'000, std::nullopt),
        TodayTake(Instant{}, cardsAt(11, 5), 310, 140'000, std::string("Notes")),
        TodayTake(Instant{}, cardsAt(12, 30), 22, 9'000, std::string("Slack")),
        TodayTake(Instant{}, cardsAt(12, 31), 0, 3'000, std::nullopt),
        TodayTake(Instant{}, cardsAt(13, 50), 75, 30'000, std::string("Code")),
    };
}

// The boundary is tested on both sides. At 620 each column gets (620 - 12) / 2 = 304, so the
// second starts at 304 + 12 = 316. At 619 the blocks stack at full width and keep their own
// heights, 80 + 12 + 200 = 292.
TEST(StatsPairView, SideBySideFrom620WithTheTallerHeightStackedBelow) {
    QWidget container;
    auto* pair = new StatsPair(&container);
    auto* shorter = new FixedBlock(80);
    auto* taller = new FixedBlock(200);
    pair->addWidget(shorter);
    pair->addWidget(taller);
    EXPECT_EQ(pair->sizeHint(), QSize(620, 200)) << "no width proposed lays out at 620";

    // Only the container is resized; the geometry checks below hold only if the pair follows its
    // parent's size.
    container.resize(620, pair->heightForWidth(620));
    container.show();
    QApplication::processEvents();
    EXPECT_EQ(shorter->geometry(), QRect(0, 0, 304, 200)) << "the short card takes the tall card's height";
    EXPECT_EQ(taller->geometry(), QRect(316, 0, 304, 200));

    container.resize(619, pair->heightForWidth(619));
    QApplication::processEvents();
    EXPECT_EQ(pair->heightForWidth(619), 292);
    EXPECT_EQ(shorter->geometry(), QRect(0, 0, 619, 80));
    EXPECT_EQ(taller->geometry(), QRect(0, 92, 619, 200)) << "12 between them";
}

TEST(StatsHeroCardView, TheCounterRollsOrReplacesAtOnceWithReducedMotion) {
    StatsCardsHarness harness;
    auto* hero = new StatsHeroCardView(StatsReport{});
    harness.add(hero);
    harness.showAt(680);
    EXPECT_EQ(hero->counter().counter().cells().size(), 1u);
    EXPECT_EQ(hero->counter().accessibleName(), "0 words");
    EXPECT_EQ(hero->counter().sizeHint(), QSize(36, 48)) << "one tile";
    EXPECT_EQ(hero->timeSavedText(), "Nothing saved yet.");
    EXPECT_EQ(hero->talkingText(), "0 min TALKING");
    EXPECT_EQ(hero->figuresBlock().toolTip(), "") << "no first day, no tooltip";
    EXPECT_EQ(hero->arrangement(), StatsHeroCard::Arrangement::wide);
    harness.screenshots("hero-empty");

    hero->setReport(filledReport());
    // This has to be read before any events are processed, while the roll from 0 to 48,213 is
    // still under way.
    EXPECT_LT(hero->counter().rollProgress(), 1) << "rolling";
    ASSERT_TRUE(spinUntil([&] { return hero->counter().rollProgress() == 1; }));
    EXPECT_EQ(hero->counter().accessibleName(), "48,213 words");
    EXPECT_EQ(hero->figuresBlock().toolTip(), "Since Nov 3");
    EXPECT_EQ(hero->talkingToolTip(), "Time saved is measured against typing at 40 words per minute.");
    // The filled report can need another height than the empty one, so the page is fitted again
    // before the picture.
    harness.showAt(680);
    harness.screenshots("hero-filled");

    AppearanceSettings reduced = harness.appearance.current();
    reduced.reduceMotion = true;
    harness.appearance.set(reduced);
    StatsReport more = filledReport();
    // The total differs from the one on show, so there is a change that would roll if motion were
    // not reduced.
    more.wordsAllTime = 48300;
    hero->setReport(more);
    EXPECT_EQ(hero->counter().rollProgress(), 1) << "replaced at once";
    EXPECT_EQ(hero->counter().counter().text(), "48,300");
}

TEST(StatsHeroCardView, ANarrowWidthMovesTheTimeBlockBelowTheFigures) {
    StatsCardsHarness harness;
    auto* hero = new StatsHeroCardView(filledReport());
    harness.add(hero);
    harness.showAt(760);
    EXPECT_EQ(hero->arrangement(), StatsHeroCard::Arrangement::wide);
    // QRect::right() is the last column inside the rectangle, so a greater x means the two blocks
    // do not overlap.
    EXPECT_GT(hero->timeBlock().x(), hero->figuresBlock().geometry().right()) << "beside, on the trailing side";
    harness.showAt(420);
    EXPECT_EQ(hero->arrangement(), StatsHeroCard::Arrangement::narrow);
    EXPECT_EQ(hero->timeBlock().x(), 0) << "leading";
    // bottom() is the last row inside the figures block, so this asks for at least 15 empty rows
    // between the blocks.
    EXPECT_GE(hero->timeBlock().y(), hero->figuresBlock().geometry().bottom() + 16);
    harness.screenshots("hero-narrow");
}

TEST(StatsTapeCardView, HoverFindsTheNeedleAndTheTapeSpeaksItsSummary) {
    StatsCardsHarness harness;
    auto* tape = new StatsTapeCardView(StatsTapeCard(filledTakes(), cardsAt(14, 20), 40));
    harness.add(tape);
    harness.showAt(680);
    StatsTapeView& area = tape->tape();
    EXPECT_EQ(area.accessibleName(),
              "7 takes today between 9:41 AM and 1:50 PM; the biggest at 11:05 AM in Notes, 310 words; "
              "2 with audio saved and no transcript");
    // Typing 567 words at 40 a minute takes 14.2 minutes; less the 4.5 spoken, 9.7 are left, shown
    // as 10.
    EXPECT_EQ(tape->figureTexts(),
              (std::vector<QString>{"7 TAKES", "567 WORDS", "4 MIN 31 S TALKING", "10 MIN OF TYPING AVOIDED"}));
    harness.screenshots("tape-filled");

    const auto needles = area.card().slotsAt(area.width());
    // An assertion rather than an expectation, because needles[2] is read below and would be out
    // of range on a shorter list.
    ASSERT_GE(needles.size(), 4u);
    const int y = static_cast<int>(area.area().top() + 40);
    // The mouse event goes to the window, so the point is mapped from the tape to the page. It
    // lies 2 points right of the needle's x, and the hover must report that needle's index in the
    // slot list.
    QTest::mouseMove(harness.page->windowHandle(), area.mapTo(harness.page.get(), QPoint(static_cast<int>(needles[2].x) + 2, y)));
    ASSERT_TRUE(spinUntil([&] { return area.hovered() == 2; }));
    harness.screenshots("tape-hover");
    // The point (2, 2) lies in the page's 24-point margin, outside the card.
    QTest::mouseMove(harness.page->windowHandle(), QPoint(2, 2));
    ASSERT_TRUE(spinUntil([&] { return !area.hovered(); })) << "leaving the tape clears the hover";
}

TEST(StatsTapeCardView, TheEmptyTapeAndThePairOfCards) {
    StatsCardsHarness harness;
    auto* row = new QWidget;
    auto* pair = new StatsPair(row);
    auto* hero = new StatsHeroCardView(StatsReport{});
    auto* tape = new StatsTapeCardView(StatsTapeCard({}, cardsAt(14, 20), 40));
    pair->addWidget(hero);
    pair->addWidget(tape);
    harness.add(row);
    // A 720 page leaves 672 inside its margins, above the 620 the pair needs to stand side by
    // side.
    harness.showAt(720);
    EXPECT_EQ(tape->tape().accessibleName(), "No takes yet today");
    EXPECT_EQ(hero->height(), tape->height()) << "side by side at the taller card's height";
    harness.screenshots("pair-empty");

    // The card's surface over the paper, and its border one point inside it.
    const QImage image = render(*harness.page);
    // Halfway across and 6 points above the bottom edge, the sample falls on the card's surface,
    // clear of the border.
    const QPoint inside = tape->mapTo(harness.page.get(), QPoint(tape->width() / 2, tape->height() - 6));
    EXPECT_EQ(pixelAt(image, inside.x(), inside.y()), QColor(0xFF, 0xFF, 0xFF));
}

// Near the end of the window (now within minutes of it) at a narrow width,
// the figures stacked one a line: what the tape writes stays inside it, and
// no separator stands away from the figures it goes between.
TEST(StatsTapeCardView, LabelsStayOnTheTapeAndSeparatorsBetweenFigures) {
    struct Case {
        int pageWidth;
        std::int64_t now;
        int arrangement;
    };
    // The last take is at 13:50, so a "now" of 13:59 puts it nine minutes from the end of the
    // tape, where a label has least room. The arrangement is the value expected from
    // figuresArrangement(): 0 at 900, 1 at 680, and 2 at 520 and 380.
    for (const Case c : {Case{900, cardsAt(14, 20), 0}, Case{900, cardsAt(15, 49), 0}, Case{680, cardsAt(15, 49), 1},
                         Case{520, cardsAt(15, 49), 2}, Case{380, cardsAt(13, 59), 2}}) {
        const std::string where = std::to_string(c.pageWidth) + " at " + std::to_string(c.now);
        // A new harness for each case, so that no layout is carried over from the width before.
        StatsCardsHarness harness;
        auto* tape = new StatsTapeCardView(StatsTapeCard(filledTakes(), c.now, 40));
        harness.add(tape);
        harness.showAt(c.pageWidth);
        EXPECT_EQ(tape->figuresArrangement(), c.arrangement) << where;

        const StatsTapeView& area = tape->tape();
        for (const StatsDrawItem& item : area.drawing()) {
            const auto* label = std::get_if<StatsLabel>(&item);
            if (!label) continue;
            // The box is measured from the label as it will be drawn, so text running past either
            // edge of the tape is caught even when its anchor is inside.
            const QRectF box = StatsPainting::labelBox(*label);
            EXPECT_GE(box.left(), 0) << plainText(label->runs) << " " << where;
            EXPECT_LE(box.right(), area.width()) << plainText(label->runs) << " " << where;
        }

        std::vector<QRect> figures, separators;
        // geometry() is relative to a widget's own parent, so the comparisons below need figures
        // and separators to share one parent.
        for (QWidget* child : tape->findChildren<QWidget*>()) {
            const auto* text = dynamic_cast<const StatsRunsText*>(child);
            // Whatever visible text is not "|" counts as a figure, so the check for four also
            // fails if the card shows another text of this class.
            if (!text || child->geometry().isEmpty() || !child->isVisibleTo(tape)) continue;
            (text->text() == "|" ? separators : figures).push_back(child->geometry());
        }
        EXPECT_EQ(figures.size(), 4u) << where;
        for (const QRect& separator : separators) {
            const auto beside = [&](bool before) {
                return std::any_of(figures.begin(), figures.end(), [&](const QRect& figure) {
                    // Two rectangles are on one line when their vertical ranges overlap; equal
                    // tops are not required, since a separator and a figure can differ in height.
                    const bool sameLine = figure.top() < separator.bottom() && separator.top() < figure.bottom();
                    return sameLine && (before ? figure.right() < separator.left() : figure.left() > separator.right());
                });
            };
            // A figure is needed on both sides, so a separator that begins or ends a wrapped line
            // fails.
            EXPECT_TRUE(beside(true) && beside(false)) << "a separator alone at y " << separator.y() << " " << where;
        }
        if (c.arrangement == 2) {
            EXPECT_TRUE(separators.empty()) << where;
        }
        // Width and time together name the picture, for example tape-900-56940 for 15:49, so the
        // two cases at 900 do not overwrite each other.
        harness.screenshots(QString("tape-%1-%2").arg(c.pageWidth).arg(c.now));
    }
}

}  // namespace
}  // namespace quillbox
