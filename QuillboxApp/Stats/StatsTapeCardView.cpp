/*
 * Turns a StatsTapeCard into widgets: a header, the tape box with its needles, and the figures
 * with a legend, laid out to suit the width. The tape view holds its card and the index of the
 * hovered slot. It works out slots and drawing anew from the card and its current width at each
 * paint and at pointer moves over the box, so a resize needs no extra step. The figures are built
 * once, from the card given to the constructor; StatsTapeView::setCard() renews only the tape.
 */
#include "QuillboxApp/Stats/StatsTapeCardView.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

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

// The swatch of a take without a transcript and what it means.
class TapeLegend final : public QWidget {
public:
    explicit TapeLegend(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Decoration: the tape's spoken summary says it.
        setAccessibleName({});
    }
    // The width is the 8-point swatch, a 5-point gap and the text. paintEvent() starts the text at
    // 13, the same 8 + 5, so a change to either number belongs in both places.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        return {DesignDrawing::wholePoints(8 + 5 + metrics.horizontalAdvance(text())),
                DesignDrawing::wholePoints(std::max<qreal>(8, metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const AppearanceSettings now = DesignEnvironment::settings(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Centred by height: in a legend 14 points high the swatch starts at (14 - 8) / 2 = 3.
        const QRectF swatch(0, (height() - 8) / 2.0, 8, 8);
        DesignDrawing::fillRounded(painter, swatch, 2, DesignPalette::surface.resolve(now));
        DesignDrawing::strokeInside(painter, swatch, 2, Names::muted.resolve(now), 1.5);
        painter.setFont(font());
        painter.setPen(Names::secondary.resolve(now));
        painter.drawText(QRectF(13, 0, width() - 13, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static QString text() { return designString(StatsTexts::legend); }
    // Hides QWidget::font(), so sizeHint() measures the text in the same tracked face that
    // paintEvent() draws it in.
    QFont font() const { return DesignDrawing::tracked(DesignFont::mono(10), 0.8); }
};

}  // namespace

// --- The tape ------------------------------------------------------------------

StatsTapeView::StatsTapeView(StatsTapeCard card, QWidget* parent) : QWidget(parent), card_(std::move(card)) {
    // Without tracking, Qt sends move events only while a button is held, and a needle would not
    // answer to a pointer passing over it.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // setCard() takes its card by value, so it gets a copy and card_ is never moved into itself.
    // The call sets the spoken name and the height for the first card.
    setCard(card_);
}

// hovered_ stays as it was until the next pointer event; an index past the new card's slots counts
// as none in tape().
void StatsTapeView::setCard(StatsTapeCard card) {
    card_ = std::move(card);
    setAccessibleName(designString(card_.accessibilitySummary(card_.biggestTake())));
    // The height depends on the card: 14 + 72 = 86 points, or 14 + 8 + 72 = 94 when it has a
    // biggest take.
    setFixedHeight(sizeHint().height());
    update();
}

QRectF StatsTapeView::area() const {
    return {0, card_.spacingAbove(), static_cast<qreal>(width()), StatsTapeCard::tapeHeight};
}

// Uses the same width as mouseMoveEvent(), so hovered_ indexes the same list of slots in both.
StatsDrawing StatsTapeView::drawing() const { return card_.tape(width(), hovered_); }

QSize StatsTapeView::sizeHint() const {
    return {300, static_cast<int>(std::ceil(card_.spacingAbove() + StatsTapeCard::tapeHeight))};
}

QSize StatsTapeView::minimumSizeHint() const { return {120, sizeHint().height()}; }

void StatsTapeView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    std::optional<int> hovered;
    // The strip above the box, where a callout may stand, does not count as the tape. Inside the
    // box nearestSlot() may still find nothing within its reach, which clears the hover.
    if (area().contains(at)) hovered = StatsTapeCard::nearestSlot(at.x(), card_.slotsAt(width()));
    if (hovered != hovered_) {
        hovered_ = hovered;
        update();
    }
    // QWidget's handler ignores the event, which lets it travel on to the parent widget.
    QWidget::mouseMoveEvent(event);
}

void StatsTapeView::leaveEvent(QEvent* event) {
    // No more moves arrive once the pointer is outside, so the last needle would stay hovered
    // without this.
    if (hovered_) {
        hovered_.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void StatsTapeView::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = area();
    DesignDrawing::fillRounded(painter, box, 6, Names::paper.resolve(now));
    DesignDrawing::strokeInside(painter, box, 6, Names::faint.resolve(now));
    // The drawing counts from the box's corner, while the box itself was drawn in widget
    // coordinates, so the shift comes after it. A negative y then lands in the spacing above the
    // box.
    painter.translate(box.topLeft());
    StatsPainting::paint(painter, *this, drawing());
}

// --- The card ------------------------------------------------------------------

// The figures and the legend in the first of three arrangements that fits.
class StatsTapeCardView::Figures final : public QWidget {
public:
    // Builds one set of widgets and wraps them in new SizedItems for each arrangement, so the
    // arrangements share them. The order of the addArrangement() calls matters twice: the first
    // that fits is taken, and figuresArrangement() reports its number.
    explicit Figures(const StatsTapeCard& card, QWidget* parent) : QWidget(parent) {
        std::vector<QWidget*> items;
        const auto figures = card.figures();
        for (std::size_t i = 0; i < figures.size(); ++i) {
            // Separators go only between figures: four figures and three separators make seven
            // items.
            if (i > 0) {
                auto* separator = new StatsRunsText({StatsTapeCard::figureSeparator()}, this);
                separator->setAccessibleName({});
                items.push_back(separator);
            }
            auto* figure = new StatsRunsText(figures[i], this);
            figures_.push_back(figure);
            items.push_back(figure);
        }
        auto* legend = new TapeLegend(this);

        layout_ = new FirstFitLayout(this);
        auto* oneRow = bareLayout(new QHBoxLayout, 14);
        for (QWidget* item : items) oneRow->addItem(new SizedItem(item, std::nullopt, std::nullopt, Qt::AlignVCenter));
        // The stretch takes up the spare width and holds the legend at the right edge.
        oneRow->addStretch(1);
        oneRow->addItem(new SizedItem(legend, std::nullopt, std::nullopt, Qt::AlignVCenter));
        layout_->addArrangement(oneRow);

        auto* rowOverLegend = bareLayout(new QVBoxLayout, 8);
        auto* row = bareLayout(new QHBoxLayout, 14);
        for (QWidget* item : items) row->addItem(new SizedItem(item, std::nullopt, std::nullopt, Qt::AlignVCenter));
        row->addStretch(1);
        rowOverLegend->addLayout(row);
        rowOverLegend->addItem(new SizedItem(legend, std::nullopt, std::nullopt, Qt::AlignLeft));
        layout_->addArrangement(rowOverLegend);

        // One figure a line: the separators stand only between figures on a row.
        auto* column = bareLayout(new QVBoxLayout, 8);
        for (StatsRunsText* figure : figures_)
            column->addItem(new SizedItem(figure, std::nullopt, std::nullopt, Qt::AlignLeft));
        column->addItem(new SizedItem(legend, std::nullopt, std::nullopt, Qt::AlignLeft));
        layout_->addArrangement(column);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Its height follows its width: the column's height is no minimum.
    QSize minimumSizeHint() const override { return {layout_->minimumSize().width(), 0}; }

    // In the order of StatsTapeCard::figures(), without the separators, for figureTexts() to read.
    // The widgets are children of this one, which deletes them.
    std::vector<StatsRunsText*> figures_;
    FirstFitLayout* layout_ = nullptr;
};

StatsTapeCardView::StatsTapeCardView(StatsTapeCard card, QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    auto* column = bareLayout(new QVBoxLayout(content), 10);

    auto* header = bareLayout(new QHBoxLayout, 12);
    header->addWidget(new DesignText(designString(StatsTexts::tapeTitle),
                                     {.font = DesignFont::mono(10), .colour = Names::muted, .upperCase = true,
                                      .tracking = 1.2},
                                     content),
                      0, Qt::AlignTop);
    header->addStretch(1);
    header->addWidget(new DesignText(designString(StatsTexts::tallerMoreWords),
                                     {.font = DesignFont::mono(10), .colour = Names::muted, .tracking = 0.8}, content),
                      0, Qt::AlignTop);
    column->addLayout(header);

    // Reads the card, so it must come before the next line moves the card away. The order on
    // screen is set by the addWidget() calls below, tape first.
    figures_ = new Figures(card, content);
    tape_ = new StatsTapeView(std::move(card), content);
    column->addWidget(tape_);
    column->addWidget(figures_);

    card_ = new StatsCard(StatsCardLook::tapePadding, content, this);
    // Set on the card, so it also shows over children that have no tooltip of their own.
    card_->setToolTip(designString(StatsTexts::tapeHelp));
    bareLayout(new QVBoxLayout(this), 0)->addWidget(card_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QString> StatsTapeCardView::figureTexts() const {
    std::vector<QString> texts;
    for (const StatsRunsText* figure : figures_->figures_) texts.push_back(figure->text());
    return texts;
}

int StatsTapeCardView::figuresArrangement() const { return figures_->layout_->chosen(); }

// The card is the one widget in this layout, so questions of size are passed straight on to it.
int StatsTapeCardView::heightForWidth(int width) const { return card_->heightForWidth(width); }

QSize StatsTapeCardView::sizeHint() const { return card_->sizeHint(); }

}  // namespace quillbox
