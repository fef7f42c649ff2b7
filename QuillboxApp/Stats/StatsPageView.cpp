/*
 * Builds the statistics page out of card widgets and replaces them when the model or the clock
 * calls for it. A tracked callback compares the model's snapshot and error with what was last
 * drawn, stores a change and calls rebuild(), which empties the layout and fills it from the
 * stored values. A timer that runs while the page is shown calls the same rebuild() without asking
 * the model. Widgets are replaced, not updated in place, so a pointer to a card holds good only
 * until the next rebuild.
 */
#include "QuillboxApp/Stats/StatsPageView.hpp"

#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Stats/StatsFrameView.hpp"
#include "QuillboxApp/Stats/StatsHeroCardView.hpp"
#include "QuillboxApp/Stats/StatsMoreCardViews.hpp"
#include "QuillboxApp/Stats/StatsTapeCardView.hpp"
#include "QuillboxApp/Stats/StatsTexts.hpp"
#include "QuillboxCore/History/LocalDays.hpp"

namespace quillbox {

namespace {

namespace Names = DesignPaletteNames;
using Weight = DesignFont::Weight;

StatsTapeCard tapeFor(const StatsSnapshot& snapshot, Instant now, const TimeZone& timeZone) {
    return StatsTapeCard(snapshot.todayTakes, StatsTimeline::secondsIntoDay(now, timeZone), snapshot.report.typingWPM);
}

// A row of two cards, side by side or stacked by its width.
QWidget* pairOf(QWidget* first, QWidget* second, QWidget* parent) {
    // The cards come without a parent and pass to the row when its layout takes them. The
    // height-for-width flag states that the row grows taller when its width forces the cards to
    // stack.
    auto* row = new QWidget(parent);
    auto* pair = new StatsPair(row);
    pair->addWidget(first);
    pair->addWidget(second);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    row->setSizePolicy(policy);
    return row;
}

}  // namespace

StatsPage::StatsPage(const StatsSnapshot& snapshot, Instant now, const TimeZone& timeZone, QWidget* parent)
    : QWidget(parent) {
    auto* stack = bareLayout(new QVBoxLayout(this), 16);
    const StatsReport& report = snapshot.report;
    hero_ = new StatsHeroCardView(report, this);
    tape_ = new StatsTapeCardView(tapeFor(snapshot, now, timeZone), this);
    speed_ = new StatsSpeedCardView(StatsSpeedCard(report));
    streak_ = new StatsStreakCardView(StatsStreakCard(snapshot.daily, report.currentStreakDays, report.longestStreakDays));
    day_ = new StatsDayCardView(StatsDayCard(snapshot.hourlyWords));
    // Today for the high scores comes from the same instant and zone as the tape's position, so
    // both cards agree on the day even around midnight.
    highScores_ = new StatsHighScoresCardView(StatsHighScoresCard(snapshot.records, StatsTimeline::localDay(now, timeZone)));
    footnote_ = new DesignText(designString(StatsTexts::footnote),
                               {.font = DesignFont::sans(Weight::regular, 11),
                                .colour = Names::muted,
                                .wraps = true,
                                .insets = QMargins(4, 0, 0, 0)},
                               this);
    footnote_->setToolTip(designString(StatsTexts::footnoteHelp));
    stack->addWidget(hero_);
    stack->addWidget(tape_);
    stack->addWidget(pairOf(speed_, streak_, this));
    stack->addWidget(pairOf(day_, highScores_, this));
    stack->addWidget(footnote_);
}

StatsHostPage::StatsHostPage(StatsModel& model, std::function<Instant()> now, std::function<TimeZone()> timeZone,
                             QWidget* parent)
    : QWidget(parent), model_(model), now_(std::move(now)), timeZone_(std::move(timeZone)) {
    stack_ = bareLayout(new QVBoxLayout(this), 16);
    redraw_.setInterval(redrawMilliseconds);
    QObject::connect(&redraw_, &QTimer::timeout, this, [this] { redraw(); });
    tracking_.start(*this, [this] {
        auto snapshot = model_.snapshot.get();
        auto content = StatsPageContent::of(snapshot, model_.error.get());
        // An empty layout marks the first run, which must draw even if nothing differs from the
        // defaults. Both comparisons are needed: a new snapshot can leave the content equal while
        // the cards change. A new error beside a filled page changes neither, since a filled
        // content carries no message.
        if (stack_->count() > 0 && content == content_ && snapshot == snapshot_) return;
        content_ = std::move(content);
        snapshot_ = std::move(snapshot);
        rebuild();
    });
}

void StatsHostPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    redraw_.start();
}

void StatsHostPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    redraw_.stop();
}

void StatsHostPage::redraw() { rebuild(); }

void StatsHostPage::rebuild() {
    // takeAt() gives up ownership of the item, so it is deleted here. The widget is still a child
    // of the page and goes with deleteLater(), which waits for the event loop instead of
    // destroying it under a running handler. The stretch is an item without a widget.
    while (QLayoutItem* item = stack_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // These must not outlive the widgets just released; the accessors then report nullptr for
    // whatever this drawing leaves out.
    page_ = nullptr;
    emptyTape_ = nullptr;
    message_ = nullptr;
    const Instant now = now_();
    const TimeZone zone = timeZone_();
    if (content_.filled && snapshot_) {
        page_ = new StatsPage(*snapshot_, now, zone, this);
        stack_->addWidget(page_);
        return;
    }
    if (content_.tapeAboveMessage && snapshot_) {
        emptyTape_ = new StatsTapeCardView(tapeFor(*snapshot_, now, zone), this);
        stack_->addWidget(emptyTape_);
    }
    stack_->addWidget(new DesignSection(designString(StatsTexts::statsEyebrow), std::nullopt, [&] {
        message_ = new DesignText(designString(content_.message),
                                  {.font = DesignFont::sans(Weight::regular, 13),
                                   .colour = Names::secondary,
                                   .wraps = true,
                                   .insets = QMargins(16, 16, 16, 16)});
        return designViews(message_);
    }, this));
    stack_->addStretch(1);
}

}  // namespace quillbox
