/*
 * Turns four view models into Qt widgets, built once in the constructors. A constructor stacks its
 * title, figures and drawings in a content widget, then passes that to fillWithCard(), whose
 * result becomes the card_ that StatsCardWidget asks for its height. Meter, dots and bars are
 * StatsDrawingViews: closures that own a copy of the view model and compute the shapes at paint
 * time. The drawing's accessible name carries the summary, while scale and axis labels are hidden
 * from assistive technologies.
 */
#include "QuillboxApp/Stats/StatsMoreCardViews.hpp"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Stats/StatsTexts.hpp"

namespace quillbox {

namespace {

namespace Names = DesignPaletteNames;
using Weight = DesignFont::Weight;

QString qs(const std::string& text) { return designString(text); }

// Decoration that the card's own accessibility elements already say.
DesignText* hiddenText(const QString& text, DesignText::Style style, QWidget* parent) {
    // `style` is a by-value parameter, so setting the flag does not touch the caller's style.
    style.accessibilityHidden = true;
    return new DesignText(text, style, parent);
}

DesignText::Style monoStyle(double size, double tracking, const DynamicColor& colour, bool upperCase = false) {
    // Upper case is a style flag; the string itself is handed over in its own case.
    return {.font = DesignFont::mono(size), .colour = colour, .upperCase = upperCase, .tracking = tracking};
}

DesignText* cardTitle(const std::string& text, QWidget* parent) {
    return new DesignText(qs(text), monoStyle(10, 1.2, Names::muted, true), parent);
}

// Puts `content` in a card of `padding` that fills `self`.
StatsCard* fillWithCard(QWidget& self, QWidget* content, StatsCardLook::Padding padding, const std::string& help) {
    // Call this last in a card's constructor and keep the result in card_: heightForWidth() and
    // sizeHint() of StatsCardWidget dereference it without a null check.
    auto* card = new StatsCard(padding, content, &self);
    // The day and high-score cards pass an empty help text and so get no tooltip from here.
    if (!help.empty()) card->setToolTip(qs(help));
    bareLayout(new QVBoxLayout(&self), 0)->addWidget(card);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Declares that the height follows the width, in step with the overrides in StatsCardWidget,
    // so that wrapped text can make the card taller.
    policy.setHeightForWidth(true);
    self.setSizePolicy(policy);
    return card;
}

constexpr StatsCardLook::Padding cardPadding{16, 20, 14, 20};
constexpr StatsCardLook::Padding highScoresPadding{14, 20, 12, 20};

// A legend item: the swatch and its label, one accessibility element.
class SpeedLegendItem final : public QWidget {
public:
    SpeedLegendItem(StatsSpeedCard::LegendItem item, QWidget* parent) : QWidget(parent), item_(std::move(item)) {
        // Keeps the item at its size hint; the stretch at the end of the legend row takes the
        // spare width instead.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The label is painted, not held by a child widget, so the name is what assistive
        // technologies have to go on.
        setAccessibleName(qs(item_.accessibilityLabel()));
    }
    QSize sizeHint() const override {
        const auto runs = item_.label();
        // Swatch 8, gap 5, then the label: a label 40 wide gives 53 before rounding. paintEvent()
        // starts the text at 13, the same 8 + 5, so change them together.
        return {DesignDrawing::wholePoints(8 + 5 + StatsPainting::width(runs)),
                DesignDrawing::wholePoints(std::max<qreal>(10, StatsPainting::height(runs)))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Centred vertically: in an item 14 high the swatch starts at (14 - 10) / 2 = 2.
        const StatsRect swatch{0, (height() - 10) / 2.0, 8, 10};
        StatsDrawing drawing{StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::fill, swatch, 2, 1, item_.swatch}};
        // The outline is a second shape on the same rectangle, listed after the fill. As an inner
        // border it needs no extra room in sizeHint().
        if (item_.outlined) {
            drawing.emplace_back(
                StatsShape{StatsShape::Kind::rounded, StatsShape::Paint::innerBorder, swatch, 2, 1.5, StatsInk::ink});
        }
        StatsPainting::paint(painter, *this, drawing);
        const auto runs = item_.label();
        StatsPainting::paintRuns(painter, *this, runs, QPointF(13, (height() - StatsPainting::height(runs)) / 2));
    }

private:
    StatsSpeedCard::LegendItem item_;
};

}  // namespace

// --- Drawings ------------------------------------------------------------------

StatsDrawingView::StatsDrawingView(Draw draw, HeightFor heightFor, const QString& name, QWidget* parent)
    : QWidget(parent), draw_(std::move(draw)), heightFor_(std::move(heightFor)) {
    // Takes the width on offer and lets heightFor_ set the height. StatsDayCardView replaces this
    // policy for its chart.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(name);
}

void StatsDrawingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // drawing() runs the closure with the current width and height, so a resize leaves no stale
    // shapes behind.
    StatsPainting::paint(painter, *this, drawing());
}

FlameView::FlameView(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    setAccessibleName({});
}

void FlameView::paintEvent(QPaintEvent*) {
    // The outline is computed for the widget's current frame. Each curve starts where the previous
    // one ended, so the order of `curves` matters.
    const FlameShape::Outline outline = FlameShape::path({0, 0, static_cast<double>(width()), static_cast<double>(height())});
    QPainterPath path(QPointF(outline.start.x, outline.start.y));
    for (const auto& curve : outline.curves) {
        path.cubicTo(QPointF(curve.control1.x, curve.control1.y), QPointF(curve.control2.x, curve.control2.y),
                     QPointF(curve.to.x, curve.to.y));
    }
    path.closeSubpath();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Resolved at paint time from this widget's settings, so a repaint after an appearance change
    // picks up the new colour.
    painter.fillPath(path, StatsPainting::colour(StatsInk::warning).resolve(DesignEnvironment::settings(*this)));
}

// --- Speed -----------------------------------------------------------------------

StatsSpeedCardView::StatsSpeedCardView(StatsSpeedCard card, QWidget* parent) : StatsCardWidget(parent) {
    auto* content = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(content), 12);
    column->addWidget(cardTitle(StatsSpeedCard::title(), content));

    auto* meterRow = bareLayout(new QHBoxLayout, 16);
    // The readout is one text made of runs, which lets the figure and its unit differ in font and
    // colour.
    std::vector<StatsRun> readout{{card.readout(), StatsSpeedCard::readoutFont(), StatsInk::ink}};
    if (card.showsUnit()) {
        // The space is a run of its own in the unit font, so the gap has that font's width and not
        // the larger or smaller one of the figure.
        readout.push_back({" ", StatsSpeedCard::unitFont(), StatsInk::muted});
        readout.push_back({std::string(StatsTexts::wpm), StatsSpeedCard::unitFont(), StatsInk::muted});
    }
    readout_ = new StatsRunsText(readout, content);
    meterRow->addWidget(readout_, 0, Qt::AlignVCenter);
    auto* meterColumn = bareLayout(new QVBoxLayout, 4);
    // Captures `card` by value because the parameter is gone once the constructor returns, while
    // painting goes on. The height argument is ignored, as the meter asks for the same height at
    // any width.
    meter_ = new StatsDrawingView([card](double w, double) { return card.meter(w); },
                                  [](int) { return static_cast<int>(StatsSpeedCard::meterHeight); }, qs(card.meterText()),
                                  content);
    meterColumn->addWidget(meter_);
    auto* scale = bareLayout(new QHBoxLayout, 0);
    scale->addWidget(hiddenText(designString(StatsTexts::scaleStart), monoStyle(9, 0.5, Names::muted), content));
    // The stretch pushes the two scale labels to the ends of the meter above them.
    scale->addStretch(1);
    scale->addWidget(hiddenText(designString(StatsTexts::scaleEnd), monoStyle(9, 0.5, Names::muted), content));
    meterColumn->addLayout(scale);
    // Stretch 1 gives the meter column the width that the readout leaves.
    meterRow->addLayout(meterColumn, 1);
    column->addLayout(meterRow);

    auto* legend = bareLayout(new QHBoxLayout, 14);
    for (const auto& item : card.legend()) {
        auto* view = new SpeedLegendItem(item, content);
        legend_.push_back(view);
        legend->addWidget(view, 0, Qt::AlignVCenter);
    }
    // Absorbs the spare width, so the items stay together at the leading edge.
    legend->addStretch(1);
    column->addLayout(legend);

    // Without a line no widget is made and typist_ stays null, which typistLine() tests before its
    // cast.
    if (const auto line = card.typistLine()) {
        typist_ = new DesignText(qs(*line), {.font = DesignFont::sans(Weight::regular, 11.5), .colour = Names::secondary,
                                             .wraps = true},
                                 content);
        column->addWidget(typist_);
    }
    card_ = fillWithCard(*this, content, cardPadding, StatsSpeedCard::help());
}

// readout_ is declared as a plain QWidget, so this cast holds only while the constructor creates a
// StatsRunsText.
QString StatsSpeedCardView::readoutText() const { return static_cast<StatsRunsText*>(readout_)->text(); }

std::vector<QString> StatsSpeedCardView::legendNames() const {
    std::vector<QString> names;
    // Read back from the widgets, in legend order, so the result is what was really set as their
    // accessible names.
    for (const QWidget* item : legend_) names.push_back(item->accessibleName());
    return names;
}

QString StatsSpeedCardView::typistLine() const { return typist_ ? static_cast<DesignText*>(typist_)->text() : QString(); }

// --- Streak ----------------------------------------------------------------------

StatsStreakCardView::StatsStreakCardView(StatsStreakCard card, QWidget* parent) : StatsCardWidget(parent) {
    auto* content = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(content), 12);
    column->addWidget(cardTitle(StatsStreakCard::title(), content));

    auto* figures = bareLayout(new QHBoxLayout, 12);
    auto* current = bareLayout(new QHBoxLayout, 6);
    current->addWidget(new FlameView(content), 0, Qt::AlignVCenter);
    auto* number = new DesignText(qs(card.currentText()),
                                  {.font = DesignFont::sans(Weight::semibold, 34), .colour = Names::ink}, content);
    current->addWidget(number, 0, Qt::AlignVCenter);
    DesignText::Style unitStyle = monoStyle(10, 0.8, Names::muted);
    unitStyle.insets = QMargins(2, 0, 0, 0);
    auto* unit = new DesignText(qs(card.unit()), unitStyle, content);
    current->addWidget(unit, 0, Qt::AlignVCenter);
    figures->addLayout(current);
    // Separates the current streak at the leading edge from the longest one at the trailing edge.
    figures->addStretch(1);
    auto* longest = new StatsRunsText(card.longestRuns(), content);
    figures->addWidget(longest, 0, Qt::AlignVCenter);
    // figuresText() relies on this order and on these types: two DesignTexts, then a
    // StatsRunsText. Changing either here makes its static casts wrong.
    figures_ = {number, unit, longest};
    column->addLayout(figures);

    auto* days = bareLayout(new QVBoxLayout, 5);
    dots_ = new StatsDrawingView([card](double w, double) { return card.dots(w); },
                                 [card](int w) { return static_cast<int>(std::ceil(card.dotDiameter(w))); },
                                 qs(card.daysText()), content);
    days->addWidget(dots_);
    auto* labels = bareLayout(new QHBoxLayout, 0);
    labels->addWidget(hiddenText(qs(card.firstDayLabel()), monoStyle(9, 0.5, Names::muted, true), content));
    labels->addStretch(1);
    // Ink instead of muted sets today's label apart from the one for the first day.
    labels->addWidget(hiddenText(designString(StatsTexts::todayLabel), monoStyle(9, 0.5, Names::ink), content));
    days->addLayout(labels);
    column->addLayout(days);
    card_ = fillWithCard(*this, content, cardPadding, StatsStreakCard::help());
}

QString StatsStreakCardView::figuresText() const {
    return static_cast<DesignText*>(figures_[0])->text() + " " + static_cast<DesignText*>(figures_[1])->text() + " " +
           static_cast<StatsRunsText*>(figures_[2])->text();
}

// --- Day ---------------------------------------------------------------------------

StatsDayCardView::StatsDayCardView(StatsDayCard card, QWidget* parent) : StatsCardWidget(parent) {
    auto* content = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(content), 14);
    auto* heading = bareLayout(new QVBoxLayout, 6);
    heading->addWidget(cardTitle(StatsDayCard::title(), content));
    headline_ = new DesignText(qs(card.headline()), {.font = DesignFont::serif(30), .colour = Names::ink, .wraps = true},
                               content);
    heading->addWidget(headline_);
    // The share line is optional; without it the heading holds just the title and the headline.
    if (const auto share = card.shareLine()) {
        heading->addWidget(new DesignText(
            qs(*share), {.font = DesignFont::sans(Weight::regular, 12), .colour = Names::secondary, .wraps = true},
            content));
    }
    column->addLayout(heading);

    auto* chart = bareLayout(new QVBoxLayout, 4);
    // Uses the height as well, unlike the meter and the dots, because this drawing may grow beyond
    // the height it asks for.
    chart_ = new StatsDrawingView([card](double w, double h) { return card.bars(w, h); },
                                  [](int) { return static_cast<int>(StatsDayCard::minimumBarArea); },
                                  qs(card.chartText()), content);
    // setSizePolicy() replaces the whole policy from StatsDrawingView's constructor, so the
    // height-for-width flag has to be set again. The vertical Expanding lets the bars take spare
    // height.
    QSizePolicy grows(QSizePolicy::Expanding, QSizePolicy::Expanding);
    grows.setHeightForWidth(true);
    chart_->setSizePolicy(grows);
    chart->addWidget(chart_, 1);
    auto* hours = bareLayout(new QHBoxLayout, 0);
    hours->addWidget(hiddenText(designString(StatsTexts::hourLabelStart), monoStyle(9, 0.5, Names::muted), content));
    // Two equal stretches share what the labels leave. In a row 300 wide with labels of 20, 30 and
    // 40, each gets 105, so the middle label spans 125 to 155; it sits exactly in the centre only
    // when the outer labels are equally wide.
    hours->addStretch(1);
    hours->addWidget(hiddenText(designString(StatsTexts::noon), monoStyle(9, 0.5, Names::muted), content));
    hours->addStretch(1);
    hours->addWidget(hiddenText(designString(StatsTexts::hourLabelEnd), monoStyle(9, 0.5, Names::muted), content));
    chart->addLayout(hours);
    // This stretch and the one on chart_ work together: the first passes the card's spare height
    // to the chart block, the second passes it on to the bars instead of the hour labels.
    column->addLayout(chart, 1);
    card_ = fillWithCard(*this, content, cardPadding, {});
}

QString StatsDayCardView::headline() const { return static_cast<DesignText*>(headline_)->text(); }

// --- High scores -------------------------------------------------------------------

StatsHighScoresCardView::StatsHighScoresCardView(StatsHighScoresCard card, QWidget* parent) : StatsCardWidget(parent) {
    auto* content = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(content), 4);
    column->addWidget(cardTitle(StatsHighScoresCard::title(), content));
    column->addSpacing(4);
    for (const StatsRecordRow& record : card.rows()) {
        auto* row = new QWidget(content);
        // The row speaks for its texts, which are all made with hiddenText(), so a record is
        // announced once and not piece by piece.
        row->setAccessibleName(qs(record.accessibilityText()));
        auto* rowColumn = bareLayout(new QVBoxLayout(row), 0);
        // Comes first in the row, so a line also separates the title from the first record.
        rowColumn->addWidget(new DesignHairline(row));
        auto* line = bareLayout(new QHBoxLayout, 10);
        line->setContentsMargins(0, 5, 0, 5);
        auto* rank = hiddenText(qs(record.rank), monoStyle(10, 0, Names::muted), row);
        // A fixed width makes the titles start at the same position whatever the rank text
        // measures.
        rank->setFixedWidth(18);
        line->addWidget(rank, 0, Qt::AlignTop);
        line->addWidget(hiddenText(qs(record.title),
                                   {.font = DesignFont::sans(Weight::regular, 12.5), .colour = Names::ink, .wraps = true},
                                   row),
                        1, Qt::AlignTop);
        line->addSpacing(8);
        auto* value = bareLayout(new QHBoxLayout, 8);
        QFont valueFont = DesignFont::mono(13);
        valueFont.setWeight(QFont::Medium);
        value->addWidget(hiddenText(qs(record.value),
                                    {.font = valueFont, .colour = record.present ? Names::ink : Names::muted}, row),
                         0, Qt::AlignBottom);
        // An empty detail adds no label, so no spacing is left trailing after the value.
        if (!record.detail.empty()) {
            value->addWidget(hiddenText(qs(record.detail),
                                        {.font = DesignFont::sans(Weight::regular, 11), .colour = Names::muted}, row),
                             0, Qt::AlignBottom);
        }
        line->addLayout(value);
        rowColumn->addLayout(line);
        // Same order as card.rows(), so an index into rows() also finds the record.
        rows_.push_back(row);
        column->addWidget(row);
    }
    card_ = fillWithCard(*this, content, highScoresPadding, {});
}

}  // namespace quillbox
