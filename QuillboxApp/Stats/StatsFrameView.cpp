/*
 * Lays two cards out as a pair, draws the surface behind a card and paints display lists of shapes
 * and styled text. StatsPair leaves the arithmetic to StatsPairGeometry and feeds it item heights
 * through one callback, both when asked for a height and when placing the items. StatsCard wraps
 * its content in a padded layout and paints around it. In StatsPainting, paint sends a shape to
 * paintShape and a label through labelBox to paintRuns. Measuring and painting share the same font
 * and text helpers, so a box fits the text drawn in it. Colours are resolved from the widget's
 * settings at paint time.
 */
#include "QuillboxApp/Stats/StatsFrameView.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignText.hpp"

namespace quillbox {

namespace {

// Measuring, painting and the accessible text all take the run's text from here. Measuring
// run.text directly could leave too little room for the capitals.
QString shown(const StatsRun& run) {
    const QString text = designString(run.text);
    return run.font.upperCase ? DesignDrawing::upperCased(text) : text;
}

QRectF toQt(const StatsRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// A rectangle whose two top corners are rounded with continuous corners and
// whose bottom corners are square.
QPainterPath topRounded(const QRectF& rect, qreal radius) {
    QPainterPath rounded = DesignDrawing::continuousRoundedRect(rect, radius);
    QPainterPath lower;
    // The rectangle covers the rounded path from half its height down: in a rect 20 high it fills
    // the lower 10, bottom corners included. The top corners stay whole only while their curve
    // ends above that middle.
    lower.addRect(QRectF(rect.left(), rect.center().y(), rect.width(), rect.height() / 2));
    return rounded.united(lower);
}

QPainterPath pathOf(const StatsShape& shape) {
    const QRectF rect = toQt(shape.rect);
    QPainterPath path;
    switch (shape.kind) {
        case StatsShape::Kind::rectangle: path.addRect(rect); return path;
        case StatsShape::Kind::rounded: return DesignDrawing::continuousRoundedRect(rect, shape.radius);
        case StatsShape::Kind::topRounded: return topRounded(rect, shape.radius);
        case StatsShape::Kind::ellipse: path.addEllipse(rect); return path;
    }
    // Reached only by a kind outside the four cases; the empty path then paints nothing.
    return path;
}

void paintShape(QPainter& painter, const QWidget& widget, const StatsShape& shape) {
    const QColor colour = StatsPainting::colour(shape.ink).resolve(DesignEnvironment::settings(widget));
    if (shape.paint == StatsShape::Paint::fill) {
        painter.fillPath(pathOf(shape), colour);
        return;
    }
    // A border inside the edge: the shape less the shape inset by the width.
    StatsShape inner = shape;
    // With a line width of 2, a 100 by 40 shape of radius 12 loses an inner 96 by 36 shape of
    // radius 10. The radius shrinks along with the sides because an unchanged one would thicken
    // the band at the corners. Sides and radius stop at zero, so a wide border never yields a
    // negative size.
    const double w = shape.lineWidth;
    inner.rect = {shape.rect.x + w, shape.rect.y + w, std::max(0.0, shape.rect.width - 2 * w),
                  std::max(0.0, shape.rect.height - 2 * w)};
    inner.radius = std::max(0.0, shape.radius - w);
    painter.fillPath(pathOf(shape).subtracted(pathOf(inner)), colour);
}

}  // namespace

// --- The pair ----------------------------------------------------------------

StatsPair::StatsPair(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// The layout owns the items it still holds. One handed out by takeAt is no longer in the list and
// belongs to the caller.
StatsPair::~StatsPair() {
    for (QLayoutItem* item : items_) delete item;
}

void StatsPair::addItem(QLayoutItem* item) { items_.push_back(item); }

// Qt walks a layout by raising the index until it gets null, so an index past the end has to be
// answered with null.
QLayoutItem* StatsPair::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// The later items move down by one index, so a caller that empties the layout keeps taking index
// 0.
QLayoutItem* StatsPair::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// The callback holds this layout's pointer and must not outlive it. It does not check the index,
// which has to be below count().
StatsPairGeometry::HeightAt StatsPair::heightAt() const {
    return [this](int index, double width) -> double {
        QLayoutItem* item = items_[static_cast<std::size_t>(index)];
        // Rounded down just as setGeometry does, so an item is measured at the width it will get:
        // in a pair 701 wide, (701 − 12) / 2 = 344.5 becomes 344 in both places. Measuring at a
        // larger width could miss a wrapped line.
        const int w = static_cast<int>(std::floor(width));
        return item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
    };
}

int StatsPair::heightForWidth(int width) const {
    // Rounded up, so that a fractional height does not cut off the last row.
    return static_cast<int>(std::ceil(StatsPairGeometry::height(width, count(), heightAt())));
}

QSize StatsPair::sizeHint() const {
    const double width = StatsPairGeometry::widthFor(std::nullopt);
    return {static_cast<int>(width), heightForWidth(static_cast<int>(width))};
}

QSize StatsPair::minimumSize() const {
    // The widest item sets the minimum, which is enough for the stacked form. The height stays 0
    // because it depends on the width; heightForWidth gives the one needed.
    int width = 0;
    for (QLayoutItem* item : items_) width = std::max(width, item->minimumSize().width());
    return {width, 0};
}

void StatsPair::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const StatsRect bounds{static_cast<double>(rect.x()), static_cast<double>(rect.y()),
                           static_cast<double>(rect.width()), static_cast<double>(rect.height())};
    // Uses the same callback as heightForWidth, so the frames agree with the height reported
    // there. Frame i belongs to item i.
    const auto frames = StatsPairGeometry::place(bounds, count(), heightAt());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const StatsRect& frame = frames[i];
        // Positions go to the nearest integer, widths down and heights up. In bounds starting at 0
        // and 701 wide, the right frame at 356.5 with width 344.5 becomes x 357 and width 344,
        // which ends exactly at 701.
        items_[i]->setGeometry(QRect(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)),
                                     static_cast<int>(std::floor(frame.width)), static_cast<int>(std::ceil(frame.height))));
    }
}

// --- The card ------------------------------------------------------------------

StatsCard::StatsCard(StatsCardLook::Padding padding, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    // Layout margins are integers, so fractions are cut off. The bottom margin grows by the
    // shadow's offset because shape() ends that far above the widget's edge; otherwise the padding
    // inside the visible card would be too small.
    layout->setContentsMargins(static_cast<int>(padding.leading), static_cast<int>(padding.top),
                               static_cast<int>(padding.trailing),
                               static_cast<int>(padding.bottom + StatsCardLook::shadowOffset));
    layout->setSpacing(0);
    content_->setParent(this);
    layout->addWidget(content_);
    // Takes the spare height when the card is made taller than its content needs.
    layout->addStretch(1);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The layout includes its margins, so both width and height are those of the whole widget, with
// padding and shadow strip.
int StatsCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

QSize StatsCard::sizeHint() const { return layout()->totalSizeHint(); }

QSize StatsCard::minimumSizeHint() const { return layout()->totalMinimumSize(); }

// paintEvent draws shadow, surface and border from this rectangle. The strip left free below it
// gives the shadow room, as a widget cannot paint past its own edge.
QRectF StatsCard::shape() const { return QRectF(rect()).adjusted(0, 0, 0, -StatsCardLook::shadowOffset); }

void StatsCard::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = DesignDrawing::continuousRoundedRect(shape(), StatsCardLook::cornerRadius);
    // Painted back to front: the surface has to cover the shadow's inner part, and the border
    // comes last or the fill would hide it.
    DesignDrawing::smallShadow(painter, outline, StatsCardLook::shadowOpacity(now.dark), StatsCardLook::shadowOffset);
    painter.fillPath(outline, DesignPalette::surface.resolve(now));
    DesignDrawing::strokeInside(painter, shape(), StatsCardLook::cornerRadius, DesignPaletteNames::faint.resolve(now),
                                StatsCardLook::borderWidth);
}

// --- Painting the display lists ----------------------------------------------------

namespace StatsPainting {

QFont font(const StatsFont& font) {
    using Weight = DesignFont::Weight;
    QFont chosen;
    switch (font.face) {
        case StatsFont::Face::sansRegular: chosen = DesignFont::sans(Weight::regular, font.size); break;
        case StatsFont::Face::sansMedium: chosen = DesignFont::sans(Weight::medium, font.size); break;
        case StatsFont::Face::sansSemibold: chosen = DesignFont::sans(Weight::semibold, font.size); break;
        case StatsFont::Face::mono: chosen = DesignFont::mono(font.size); break;
        case StatsFont::Face::serif: chosen = DesignFont::serif(font.size); break;
    }
    // Tracking is part of the font returned, so the metrics taken from it already count the
    // tracking.
    return font.tracking != 0 ? DesignDrawing::tracked(chosen, font.tracking) : chosen;
}

// Returns the colour unresolved; the caller resolves it with the widget's current settings, which
// lets one display list serve both appearances.
const DynamicColor& colour(StatsInk ink) {
    namespace Names = DesignPaletteNames;
    switch (ink) {
        case StatsInk::paper: return Names::paper;
        case StatsInk::surface: return DesignPalette::surface;
        case StatsInk::ink: return Names::ink;
        case StatsInk::secondary: return Names::secondary;
        case StatsInk::muted: return Names::muted;
        case StatsInk::rule: return Names::rule;
        case StatsInk::faint: return Names::faint;
        case StatsInk::accent: return DesignPalette::accent;
        case StatsInk::bar: return Names::bar;
        case StatsInk::track: return Names::track;
        case StatsInk::warning: return DesignPalette::warning;
    }
    return Names::ink;
}

qreal width(const std::vector<StatsRun>& runs) {
    qreal total = 0;
    // Adds the same advances by which paintRuns moves x, so this total is where the last run ends.
    for (const StatsRun& run : runs) total += QFontMetricsF(font(run.font)).horizontalAdvance(shown(run));
    return total;
}

qreal height(const std::vector<StatsRun>& runs) {
    qreal tallest = 0;
    for (const StatsRun& run : runs) tallest = std::max(tallest, QFontMetricsF(font(run.font)).height());
    return tallest;
}

QRectF labelBox(const StatsLabel& label) {
    qreal w = width(label.runs);
    qreal h = height(label.runs);
    if (label.background) {
        // The padding is added before anchoring, so a centred or trailing callout is aligned by
        // its box and not by its text.
        w += 2 * label.background->horizontalPadding;
        h += 2 * label.background->verticalPadding;
    }
    qreal left = label.x;
    if (label.anchor == StatsLabel::Anchor::centre) left -= w / 2;
    if (label.anchor == StatsLabel::Anchor::trailing) left -= w;
    // A leading label that would pass the limit flips to end at the turn's x. With x 90, width 30,
    // limit 110 and turn x 84, 90 + 30 = 120 is too far, so left becomes 84 − 30 = 54. A label
    // ending exactly at the limit stays.
    if (label.turn && label.anchor == StatsLabel::Anchor::leading && left + w > label.turn->limit)
        left = label.turn->x - w;
    return {left, label.y, w, h};
}

void paintRuns(QPainter& painter, const QWidget& widget, const std::vector<StatsRun>& runs, QPointF topLeft) {
    const AppearanceSettings now = DesignEnvironment::settings(widget);
    const qreal line = height(runs);
    qreal x = topLeft.x();
    for (const StatsRun& run : runs) {
        const QFont runFont = font(run.font);
        const QFontMetricsF metrics(runFont);
        const QString text = shown(run);
        painter.setFont(runFont);
        painter.setPen(colour(run.ink).resolve(now));
        // Runs share a baseline: the tallest run's ascent below the line's top.
        const qreal baseline = topLeft.y() + (line - metrics.height()) + metrics.ascent();
        painter.drawText(QPointF(x, baseline), text);
        x += metrics.horizontalAdvance(text);
    }
}

void paint(QPainter& painter, const QWidget& widget, const StatsDrawing& drawing) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // List order is stacking order: a later item covers an earlier one.
    for (const StatsDrawItem& item : drawing) {
        if (const auto* shape = std::get_if<StatsShape>(&item)) {
            paintShape(painter, widget, *shape);
            continue;
        }
        const auto& label = std::get<StatsLabel>(item);
        const QRectF box = labelBox(label);
        QPointF origin = box.topLeft();
        if (label.background) {
            DesignDrawing::fillRounded(painter, box, label.background->radius,
                                       colour(label.background->ink).resolve(DesignEnvironment::settings(widget)));
            // Undoes the padding that labelBox added around the text, so the runs start inside the
            // callout.
            origin += QPointF(label.background->horizontalPadding, label.background->verticalPadding);
        }
        paintRuns(painter, widget, label.runs, origin);
    }
}

}  // namespace StatsPainting

// The accessible name is built from runs_, which already holds the moved runs here; the parameter
// is empty or unspecified by then.
StatsRunsText::StatsRunsText(std::vector<StatsRun> runs, QWidget* parent) : QWidget(parent), runs_(std::move(runs)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

QString StatsRunsText::text() const {
    QString text;
    for (const StatsRun& run : runs_) text += shown(run);
    return text;
}

// The policy is fixed, so this hint is the size a layout gives. It is measured with the same
// helpers that paintRuns uses.
QSize StatsRunsText::sizeHint() const {
    return {DesignDrawing::wholePoints(StatsPainting::width(runs_)), DesignDrawing::wholePoints(StatsPainting::height(runs_))};
}

void StatsRunsText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    StatsPainting::paintRuns(painter, *this, runs_, QPointF(0, 0));
}

}  // namespace quillbox
