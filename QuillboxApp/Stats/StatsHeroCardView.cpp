/*
 * Shows a word count on rolling digit tiles, with labelled figures below it and two lines about
 * time beside or under them. The card's constructor builds both blocks inside Content, wraps that
 * in a StatsCard and calls fill; setReport later calls fill again with a new model. Content has no
 * layout of its own: it picks the arrangement from the blocks' natural widths and places them by
 * hand in relayout. Its height query and relayout use the same helpers, so the reported height
 * matches the placement. FlipCounterView keeps the previous counter to draw old and new digits
 * during a roll.
 */
#include "QuillboxApp/Stats/StatsHeroCardView.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"

namespace quillbox {

namespace {

namespace Names = DesignPaletteNames;
using DesignDrawing::wholePoints;

// A wrapped line of the time block, whose lines align to the block's side.
class TimeLine final : public QWidget {
public:
    // The height depends on the width because the text wraps. The colour is kept unresolved and
    // looked up at each paint, so a change of appearance needs only a repaint.
    TimeLine(QFont font, DynamicColor colour, QWidget* parent) : QWidget(parent), font_(std::move(font)), colour_(colour) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setText(const QString& text) {
        text_ = text;
        setAccessibleName(text);
        // A new text can wrap to another number of lines, so the layout must ask for the height
        // again besides the repaint.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }
    void setAlignment(Qt::Alignment alignment) {
        alignment_ = alignment;
        // Only a repaint is needed, since the side does not change the height. Content::relayout
        // calls this on every pass, so asking for a new layout here could set off further passes.
        update();
    }
    qreal naturalWidth() const { return QFontMetricsF(font_).horizontalAdvance(text_); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measures the wrapped text in a rectangle far taller than needed, so only the width
        // limits it. A width of 0 or less counts as 1, and paintEvent wraps with the same flag and
        // font.
        return wholePoints(QFontMetricsF(font_).boundingRect(QRectF(0, 0, std::max(1, width), 1e6),
                                                              Qt::TextWordWrap | alignment_, text_).height());
    }
    QSize sizeHint() const override {
        // The preferred size is the text on one line; a narrower width makes it wrap.
        const int width = wholePoints(naturalWidth());
        return {width, heightForWidth(width)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font_);
        painter.setPen(colour_.resolve(DesignEnvironment::settings(*this)));
        painter.drawText(rect(), Qt::TextWordWrap | Qt::AlignTop | alignment_, text_);
    }

private:
    QFont font_;
    DynamicColor colour_;
    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace

// --- The flip counter ------------------------------------------------------------

FlipCounterView::FlipCounterView(std::int64_t value, QWidget* parent)
    : QWidget(parent),
      counter_(value, false),
      roll_(DesignAnimation::easeOut(), FlipCounter::roll, [this](double) { update(); }, 1) {
    // The roll's progress starts at 1, its finished state, so the first value appears still.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(designString(counter_.accessibilityLabel()));
}

void FlipCounterView::setValue(std::int64_t value) {
    FlipCounter next(value, DesignEnvironment::reduceMotion(*this));
    // An unchanged text returns before anything is touched, so a repeated report neither starts a
    // roll nor disturbs one under way.
    if (next.text() == counter_.text()) return;
    // The old counter has to be copied before it is replaced, as the changed cells are found by
    // comparing the two. A value set in the middle of a roll takes the one being rolled to as the
    // old one.
    before_ = counter_;
    counter_ = std::move(next);
    rolling_ = counter_.changedFrom(*before_);
    setAccessibleName(designString(counter_.accessibilityLabel()));
    // The number of cells can change, and with it the width, for example from three digits to four
    // and a separator.
    updateGeometry();
    // A roll starts from the old digits; with reduce motion it ends at once.
    roll_.animateTo(0, true);
    roll_.animateTo(1, counter_.reduceMotion());
    update();
}

QSize FlipCounterView::sizeHint() const {
    qreal width = 0;
    for (const FlipCell& cell : counter_.cells()) {
        // Spacing goes between cells, so none is added before the first. Four digits and one
        // separator take four tile widths, one separator width and four spacings. paintEvent
        // advances x by the same amounts.
        if (width > 0) width += FlipCounter::spacing;
        width += cell.isDigit ? FlipCounter::tileWidth : FlipCounter::separatorWidth;
    }
    return {wholePoints(width), static_cast<int>(FlipCounter::tileHeight)};
}

void FlipCounterView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    const QFont digitFont = StatsPainting::font(FlipCounter::digitFont());
    const QFont separatorFont = StatsPainting::font(FlipCounter::separatorFont());
    const double progress = roll_.value();
    // The first item of the tile's list goes under the digit and the rest over it, so the list
    // must hold at least one item.
    const StatsDrawing tile = FlipCounter::tile();
    qreal x = 0;
    const auto& cells = counter_.cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const FlipCell& cell = cells[i];
        if (!cell.isDigit) {
            painter.setFont(separatorFont);
            painter.setPen(Names::muted.resolve(now));
            const QFontMetricsF metrics(separatorFont);
            painter.drawText(QRectF(x, FlipCounter::separatorTop, FlipCounter::separatorWidth, metrics.height()),
                             Qt::AlignHCenter | Qt::AlignTop, designString(cell.text));
            x += FlipCounter::separatorWidth + FlipCounter::spacing;
            continue;
        }
        painter.save();
        painter.translate(x, 0);
        const QRectF face(0, 0, FlipCounter::tileWidth, FlipCounter::tileHeight);
        // The clip keeps a rolling digit from showing above or below its tile. The restore at the
        // end of the cell removes both the clip and the shift to x, which the next cell needs
        // gone.
        painter.setClipPath(DesignDrawing::continuousRoundedRect(face, FlipCounter::tileRadius));
        StatsPainting::paint(painter, *this, {tile.front()});
        painter.setFont(digitFont);
        painter.setPen(Names::ink.resolve(now));
        // Only the cells listed as changed move; the others are drawn at rest throughout the roll.
        const bool rolls = progress < 1 && std::find(rolling_.begin(), rolling_.end(), i) != rolling_.end();
        if (rolls) {
            // Counting up: the old digit leaves upwards, the new one comes from below.
            const qreal shift = FlipCounter::tileHeight * progress;
            // The old counter may have fewer cells, as when 999 grows to four digits. A cell
            // without a predecessor only has its new digit coming in. At progress 0.25 an old
            // digit sits a quarter tile up and the new one three quarters of a tile below its
            // place.
            if (before_ && i < before_->cells().size()) {
                painter.drawText(face.translated(0, -shift), Qt::AlignCenter, designString(before_->cells()[i].text));
            }
            painter.drawText(face.translated(0, FlipCounter::tileHeight - shift), Qt::AlignCenter,
                             designString(cell.text));
        } else {
            painter.drawText(face, Qt::AlignCenter, designString(cell.text));
        }
        // Painted after the digit but still inside the clip, so these parts lie over a moving
        // digit too.
        StatsPainting::paint(painter, *this, StatsDrawing(tile.begin() + 1, tile.end()));
        painter.restore();
        x += FlipCounter::tileWidth + FlipCounter::spacing;
    }
}

// --- The card ------------------------------------------------------------------

// Lays the figures block and the time block out in the first arrangement
// that fits its width.
class StatsHeroCardView::Content final : public QWidget {
public:
    // Reads the card's blocks through card_, so the card must have set figures_ and time_ before a
    // size is asked for.
    Content(StatsHeroCardView& card, QWidget* parent) : QWidget(parent), card_(card) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The card's constructor sets both lines after making this object. The size methods use them
    // without a null check, so they must be set before the first layout.
    TimeLine* saved = nullptr;
    TimeLine* talking = nullptr;

    // Decides from the unwrapped width of the longer time line, so longer texts alone can change
    // the arrangement at the same card width.
    StatsHeroCard::Arrangement arrangementAt(int width) const {
        return StatsHeroCard::arrangement(width, card_.figures_->sizeHint().width(), timeNaturalWidth());
    }
    int timeWidthAt(int width, StatsHeroCard::Arrangement arrangement) const {
        const double cap = std::min<double>(StatsHeroCard::timeBlockMaxWidth, width);
        if (arrangement == StatsHeroCard::Arrangement::narrow) return static_cast<int>(cap);
        const double room = width - card_.figures_->sizeHint().width() - StatsHeroCard::wideSpacing;
        // In the wide form the block gets the smallest of its cap, the room beside the figures and
        // its natural width. With a cap of 260, room of 240 and text 180.4 wide it becomes 181;
        // rounding down to 180 could wrap the line. Negative room gives 0.
        return static_cast<int>(std::max(0.0, std::min({cap, room, std::ceil(timeNaturalWidth())})));
    }
    int figuresHeight() const { return card_.figures_->sizeHint().height(); }
    int timeHeight(int width) const { return card_.time_->layout()->totalHeightForWidth(width); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const auto arrangement = arrangementAt(width);
        const int time = timeHeight(timeWidthAt(width, arrangement));
        // Side by side, the taller block decides; stacked, the heights and the gap add up. Figures
        // 90 high and time 60 high give 90 in the wide form.
        if (arrangement == StatsHeroCard::Arrangement::wide) return std::max(figuresHeight(), time);
        return figuresHeight() + static_cast<int>(StatsHeroCard::narrowSpacing) + time;
    }
    QSize sizeHint() const override {
        // Asks for the width of the wide form, with the time block unwrapped up to its maximum.
        const int width = card_.figures_->sizeHint().width() + static_cast<int>(StatsHeroCard::wideSpacing) +
                          wholePoints(std::min<double>(timeNaturalWidth(), StatsHeroCard::timeBlockMaxWidth));
        return {width, heightForWidth(width)};
    }
    // The figures cannot shrink, so they set the least width. The height is left at 0 because it
    // depends on the width.
    QSize minimumSizeHint() const override { return {card_.figures_->sizeHint().width(), 0}; }

    // Places both blocks for the current width (after a resize and after
    // the texts changed).
    void relayout() {
        const int width = this->width();
        const auto arrangement = arrangementAt(width);
        // Kept on the card as the arrangement last placed, so it is current only after this has
        // run.
        card_.arrangement_ = arrangement;
        const Qt::Alignment side = arrangement == StatsHeroCard::Arrangement::wide ? Qt::AlignRight : Qt::AlignLeft;
        saved->setAlignment(side);
        talking->setAlignment(side);
        const QSize figures = card_.figures_->sizeHint();
        const int timeWidth = timeWidthAt(width, arrangement);
        const int time = timeHeight(timeWidth);
        if (arrangement == StatsHeroCard::Arrangement::wide) {
            // Both blocks are centred on the taller one: with figures 90 high and time 60 high,
            // the time block starts at (90 − 60) / 2 = 15.
            const int height = std::max(figures.height(), time);
            card_.figures_->setGeometry(0, (height - figures.height()) / 2, figures.width(), figures.height());
            card_.time_->setGeometry(width - timeWidth, (height - time) / 2, timeWidth, time);
        } else {
            card_.figures_->setGeometry(0, 0, figures.width(), figures.height());
            card_.time_->setGeometry(0, figures.height() + static_cast<int>(StatsHeroCard::narrowSpacing), timeWidth,
                                     time);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    bool event(QEvent* event) override {
        // Qt sends this event to a visible parent without a layout when a child's size hints
        // change. Nothing else would move the blocks then, because the widget's own size may stay
        // the same.
        if (event->type() == QEvent::LayoutRequest) relayout();
        return QWidget::event(event);
    }

private:
    double timeNaturalWidth() const { return std::max(saved->naturalWidth(), talking->naturalWidth()); }
    StatsHeroCardView& card_;
};

StatsHeroCardView::StatsHeroCardView(const StatsReport& report, QWidget* parent) : QWidget(parent) {
    const StatsHeroCard model(report, false);
    // Made without a parent, since StatsCard adopts it further down once both blocks exist.
    content_ = new Content(*this, nullptr);

    figures_ = new QWidget(content_);
    auto* figures = bareLayout(new QVBoxLayout(figures_), 8);
    // Holds the block at its layout's preferred size, the same size that relayout gives it.
    figures->setSizeConstraint(QLayout::SetFixedSize);
    figures->addWidget(new DesignText(designString(StatsHeroCard::heading()),
                                      {.font = DesignFont::mono(10), .colour = Names::muted, .upperCase = true,
                                       .tracking = 1.2},
                                      figures_));
    counter_ = new FlipCounterView(report.wordsAllTime, figures_);
    figures->addWidget(counter_);
    auto* tiles = bareLayout(new QHBoxLayout, 28);
    tiles->setContentsMargins(0, 2, 0, 0);
    for (const StatsHeroCard::Tile& tile : model.tiles()) {
        auto* column = bareLayout(new QVBoxLayout, 3);
        column->addWidget(new DesignText(designString(tile.label), {.font = DesignFont::mono(10), .colour = Names::muted,
                                                                   .upperCase = true, .tracking = 0.8},
                                         figures_));
        auto* value = new DesignText(designString(tile.value),
                                     {.font = DesignFont::sans(DesignFont::Weight::medium, 14), .colour = Names::ink},
                                     figures_);
        // Kept in tile order, because fill finds a value's label by its index. The captions are
        // set only here, so later models must keep the same order of tiles.
        tileValues_.push_back(value);
        column->addWidget(value);
        tiles->addLayout(column);
    }
    // Takes any width left over, so the columns stay together at the left when the heading or
    // counter is wider.
    tiles->addStretch(1);
    figures->addLayout(tiles);

    time_ = new QWidget(content_);
    auto* time = bareLayout(new QVBoxLayout(time_), 4);
    content_->saved = new TimeLine(DesignFont::serif(22), Names::ink, time_);
    content_->talking = new TimeLine(DesignDrawing::tracked(DesignFont::mono(10), 0.8), Names::muted, time_);
    time->addWidget(content_->saved);
    time->addWidget(content_->talking);
    time->addStretch(1);

    // Comes after both blocks and both time lines, because the card's layout will ask the content
    // for sizes that read all of them.
    card_ = new StatsCard(StatsCardLook::heroPadding, content_, this);
    auto* layout = bareLayout(new QVBoxLayout(this), 0);
    layout->addWidget(card_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The time lines, tooltips and accessible name have no content until this call.
    fill(model);
}

void StatsHeroCardView::setReport(const StatsReport& report) {
    // Reduce motion is read for each report, so a changed setting applies from the next one.
    fill(StatsHeroCard(report, DesignEnvironment::reduceMotion(*this)));
}

void StatsHeroCardView::fill(const StatsHeroCard& model) {
    counter_->setValue(model.report().wordsAllTime);
    const auto tiles = model.tiles();
    // Stops at the shorter of the two lists, so a model with more tiles than were built does not
    // index past the labels.
    for (std::size_t i = 0; i < tiles.size() && i < tileValues_.size(); ++i) tileValues_[i]->setText(designString(tiles[i].value));
    // Written on every fill, even if the model has no help for the figures, so that a previous
    // report's help does not stay.
    figures_->setToolTip(designString(model.figuresHelp().value_or("")));
    content_->saved->setText(designString(model.timeSaved()));
    content_->talking->setText(designString(model.talking()));
    content_->talking->setToolTip(designString(model.talkingHelp()));
    // The card speaks as one element: its texts combined.
    QString combined = designString(StatsHeroCard::heading()) + ", " + designString(model.counter().accessibilityLabel());
    // Each tile joins as label, space, value, with commas between the parts, so a screen reader
    // gets the figures in the order they are shown.
    for (const auto& tile : tiles) combined += ", " + designString(tile.label) + " " + designString(tile.value);
    combined += ", " + designString(model.timeSaved()) + ", " + designString(model.talking());
    setAccessibleName(combined);
    content_->updateGeometry();
    // New texts can change the arrangement without any resize, so the blocks are placed at once.
    // The geometry updates around this call tell the card and the view's parent that the wanted
    // height may differ.
    content_->relayout();
    updateGeometry();
}

QString StatsHeroCardView::timeSavedText() const { return content_->saved->text(); }
QString StatsHeroCardView::talkingText() const { return content_->talking->text(); }
QString StatsHeroCardView::talkingToolTip() const { return content_->talking->toolTip(); }

// Passed on to the card, whose answer already includes its padding and the shadow strip.
int StatsHeroCardView::heightForWidth(int width) const { return card_->heightForWidth(width); }

QSize StatsHeroCardView::sizeHint() const { return card_->sizeHint(); }

}  // namespace quillbox
