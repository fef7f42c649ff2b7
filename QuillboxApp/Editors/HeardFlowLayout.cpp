/*
 * Fits HeardFlow's arithmetic into Qt's layout system and draws the chips it places. Size queries
 * and setGeometry all go through arrangement(), which measures the visible items and lets
 * HeardFlow::arrange position them, so the height promised for a width matches the placement at
 * that width. Nothing is cached: every query measures again. The chips in turn answer sizeHint
 * with their one-line size and wrap their text when given less.
 */
#include "QuillboxApp/Editors/HeardFlowLayout.hpp"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"
#include "QuillboxApp/Design/DesignText.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"

namespace quillbox {

using EditorWidgets::colourOf;
namespace Names = DesignPaletteNames;

HeardFlowLayout::HeardFlowLayout(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, and QLayout does not delete them for a subclass. Deleting the item of
// a widget leaves the widget to its parent.
HeardFlowLayout::~HeardFlowLayout() {
    for (QLayoutItem* item : items_) delete item;
}

void HeardFlowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

// Qt walks a layout by raising the index until it gets null, so an index past the end is an
// ordinary question here.
QLayoutItem* HeardFlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Ownership passes to the caller, and the items after it move down by one.
QLayoutItem* HeardFlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

// Hidden widgets count as empty and take neither room nor spacing. Indices in an Arrangement refer
// to this list, not to items_.
std::vector<QLayoutItem*> HeardFlowLayout::visibleItems() const {
    std::vector<QLayoutItem*> visible;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) visible.push_back(item);
    return visible;
}

HeardFlow::Arrangement HeardFlowLayout::arrangement(double width) const {
    const std::vector<QLayoutItem*> visible = visibleItems();
    const auto measure = [&visible](std::size_t index, std::optional<double> proposed) {
        const QLayoutItem& item = *visible[index];
        const QSize hint = item.sizeHint();
        if (!proposed || !item.hasHeightForWidth()) return HeardFlow::Size{double(hint.width()), double(hint.height())};
        // Never wider than the hint and never below 1: with 100.7 proposed, a hint of 150 becomes
        // 100 and wraps, while a hint of 60 stays 60.
        const int chosen = std::min(hint.width(), std::max(1, static_cast<int>(std::floor(*proposed))));
        return HeardFlow::Size{double(chosen), double(item.heightForWidth(chosen))};
    };
    return HeardFlow::arrange(visible.size(), measure, width, spacing_);
}

int HeardFlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    // Margins come off before arranging and go back onto the height, as setGeometry also places
    // the items inside them. A width smaller than the margins counts as 0.
    const auto size = arrangement(std::max(0, width - margins.left() - margins.right())).size;
    return DesignDrawing::wholePoints(size.height) + margins.top() + margins.bottom();
}

// The preferred size is everything in a single row; wrapping starts when the parent gives less.
QSize HeardFlowLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const auto size = arrangement(HeardFlow::unbounded).size;
    return {DesignDrawing::wholePoints(size.width) + margins.left() + margins.right(),
            DesignDrawing::wholePoints(size.height) + margins.top() + margins.bottom()};
}

// As narrow as the widest single item's minimum, and as high as the rows become at that width.
QSize HeardFlowLayout::minimumSize() const {
    int widest = 0;
    for (QLayoutItem* item : visibleItems()) widest = std::max(widest, item->minimumSize().width());
    const QMargins margins = contentsMargins();
    return {widest + margins.left() + margins.right(), heightForWidth(widest + margins.left() + margins.right())};
}

void HeardFlowLayout::setGeometry(const QRect& rect) {
    // Lets QLayout record the rectangle, which geometry() returns.
    QLayout::setGeometry(rect);
    const QRect inside = rect.marginsRemoved(contentsMargins());
    const HeardFlow::Arrangement placed = arrangement(inside.width());
    // The same items in the same order that arrangement() has just measured, so one index fits the
    // origins, the sizes and this list.
    const std::vector<QLayoutItem*> visible = visibleItems();
    for (std::size_t index = 0; index < visible.size(); ++index) {
        const HeardFlow::Point origin = placed.origins[index];
        const HeardFlow::Size size = placed.sizes[index];
        // Fractions come in through the spacing: an item 60 wide and a gap of 4.5 put the next one
        // at 64.5, rounded to 65.
        visible[index]->setGeometry(QRect(inside.left() + static_cast<int>(std::lround(origin.x)),
                                          inside.top() + static_cast<int>(std::lround(origin.y)),
                                          static_cast<int>(std::lround(size.width)),
                                          static_cast<int>(std::lround(size.height))));
    }
}

// --- Chips -------------------------------------------------------------------

namespace {

QFont chipFont() { return DesignFont::mono(11); }

}  // namespace

HeardChip::HeardChip(QString text, Look look, QWidget* parent) : QWidget(parent), text_(std::move(text)), look_(look) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
}

QSize HeardChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont());
    return {DesignDrawing::wholePoints(metrics.horizontalAdvance(text_) + 2 * look_.paddingX),
            DesignDrawing::wholePoints(metrics.height() + 2 * look_.paddingY)};
}

int HeardChip::heightForWidth(int width) const {
    const QFontMetricsF metrics(chipFont());
    // The text gets what the padding leaves: a width of 100 with a paddingX of 8 gives 84.
    const qreal inner = std::max<qreal>(1, width - 2 * look_.paddingX);
    // Breaking anywhere lets a long word without spaces fold inside the chip. The height of 1e6
    // leaves the number of lines open.
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text_);
    // At least one line high, so a chip with an empty text keeps its shape.
    return DesignDrawing::wholePoints(std::max(bounds.height(), metrics.height()) + 2 * look_.paddingY);
}

void HeardChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
    DesignDrawing::fillRounded(painter, rect(), look_.radius,
                               colourOf(*this, look_.faint ? Names::paletteFaint : Names::tagFill));
    painter.setFont(chipFont());
    painter.setPen(colourOf(*this, Names::ink));
    // Must use the same padding and wrap flags as heightForWidth, or the lines would break
    // differently from the height reserved for them.
    painter.drawText(QRectF(rect()).adjusted(look_.paddingX, look_.paddingY, -look_.paddingX, -look_.paddingY),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap | Qt::TextWrapAnywhere, text_);
}

// `remove` must hold a function, since a click calls it without checking. What it does to the list
// of forms is up to the caller; the chip does not remove itself.
HeardSheetChip::HeardSheetChip(QString text, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), text_(std::move(text)) {
    setMinimumHeight(24);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 4, 0);
    layout->setSpacing(4);
    layout->addWidget(new DesignText(text_, {chipFont(), Names::ink, true}, this), 0, Qt::AlignVCenter);
    // The button shows just a cross, so its label includes the text to tell one chip's button from
    // the next.
    remove_ = new EditorWidgets::SymbolButton("xmark", 18, 10, Names::inkMuted, "Remove " + text_, this);
    connect(remove_, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
    layout->addWidget(remove_, 0, Qt::AlignVCenter);
}

void HeardSheetChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DesignDrawing::fillRounded(painter, rect(), 6, colourOf(*this, Names::tagFill));
}

}  // namespace quillbox
