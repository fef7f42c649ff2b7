/*
 * Draws and runs two controls for picking from a list of choices: a row of segments and a button
 * that opens a menu. Neither stores the choice itself: a click, key or menu item writes through
 * the choices object, and refresh() then reads back what is current. The same refresh runs under
 * observation tracking, so changes of an observed property arrive by that path too. Sizes and
 * painting share the constants and fonts below, which must agree or labels would be cut or
 * misplaced.
 */
#include "QuillboxApp/Design/DesignChoices.hpp"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"

namespace quillbox {

namespace {

using Weight = DesignFont::Weight;
using DesignDrawing::wholePoints;

constexpr int segmentInset = 12;
constexpr int segmentMinimumHeight = 24;
constexpr int dotSize = 9;
constexpr int dotSpacing = 6;
constexpr qreal segmentRadius = 6;
// The segment's radius plus the row's margin of 2, 6 + 2 = 8, which keeps the two corners
// parallel.
constexpr qreal trackRadius = 8;

// The fixed widths around a popup's label add up to 10 + 8 + 10 + 8 = 36; sizeHint(),
// minimumSizeHint() and drawnLabel() each count on that same sum.
constexpr int popupLeading = 10;
constexpr int popupTrailing = 8;
constexpr int popupSpacing = 8;
constexpr int popupMinimumHeight = 28;
constexpr int chevronSize = 10;
// The least room a long label keeps before it is cut short.
constexpr int popupShortestLabel = 96;
constexpr qreal popupRadius = 7;


}  // namespace

QString ErasedChoices::currentLabel() const {
    const std::optional<std::size_t> first = firstCurrent ? firstCurrent() : std::nullopt;
    // With no current choice the label is empty.
    return first ? labels[*first] : QString();
}

DesignSegmentedControl::DesignSegmentedControl(QString title, ErasedChoices choices, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), choices_(std::move(choices)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* segment = new DesignSegmentButton(*this, i);
        segments_.push_back(segment);
        row->addWidget(segment, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    // Comes after the loop because start() runs refresh() at once, and that must find the segments
    // to mark them.
    tracking_.start(*this, [this] { refresh(); });
}

void DesignSegmentedControl::refresh() {
    for (std::size_t i = 0; i < segments_.size(); ++i) segments_[i]->setCurrent(choices_.isCurrent(i));
    // The raised surface is painted by this control and not by the segment, so the control has to
    // repaint as well.
    update();
}

void DesignSegmentedControl::choose(std::size_t index) {
    choices_.choose(index);
    // A binding over a model property refreshes through the tracking too;
    // one over a plain value only through this.
    refresh();
}

// Moves from the first current choice and stops at the ends without wrapping. With three choices,
// a step of +1 from index 2 gives 3, clamped to 2, and that choice is written again. Returns false
// when nothing is current, as there is no place to step from.
bool DesignSegmentedControl::step(int delta) {
    const std::optional<std::size_t> first = choices_.firstCurrent();
    if (!first) return false;
    const auto last = static_cast<long>(choices_.size()) - 1;
    // Signed arithmetic, so that a step left from index 0 gives -1 and is clamped to 0 instead of
    // wrapping round to a huge unsigned number.
    const long next = std::clamp(static_cast<long>(*first) + delta, 0L, last);
    choose(static_cast<std::size_t>(next));
    return true;
}

void DesignSegmentedControl::keyPressEvent(QKeyEvent* event) {
    const int delta = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (delta == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    DesignDrawing::finishKeyPress(*event, step(delta));
}

QString DesignSegmentedControl::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? title_ : QString();
}

void DesignSegmentedControl::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DesignDrawing::fillRounded(painter, rect(), trackRadius, DesignPalette::controlFill.resolve(now));
    // The current segments' raised surfaces, drawn here so their shadows may
    // fall below the segment into the track's inset.
    for (const DesignSegmentButton* segment : segments_) {
        // Each segment is asked in turn, so several may be raised at once.
        if (!segment->isCurrent()) continue;
        const QPainterPath surface = DesignDrawing::continuousRoundedRect(segment->geometry(), segmentRadius);
        DesignDrawing::smallShadow(painter, surface, 0.12);
        painter.fillPath(surface, DesignPalette::surface.resolve(now));
    }
}

DesignSegmentButton::DesignSegmentButton(DesignSegmentedControl& owner, std::size_t index)
    : QAbstractButton(&owner), owner_(owner), index_(index) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setLiteralText(*this, owner.choices().labels[index]);
    // The segment takes no focus itself; a press hands it to the control, so the arrow keys work
    // after a click.
    connect(this, &QAbstractButton::pressed, [this] { owner_.setFocus(Qt::MouseFocusReason); });
    connect(this, &QAbstractButton::clicked, [this] { owner_.choose(index_); });
}

// The current label is set in a heavier weight and may need another width, hence the new layout
// besides the repaint. An unchanged state returns early and causes neither.
void DesignSegmentButton::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    updateGeometry();
    update();
}

QFont DesignSegmentButton::labelFont() const {
    return DesignFont::sans(current_ ? Weight::medium : Weight::regular, 12);
}

QSize DesignSegmentButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    const bool dot = owner_.choices().dots[index_].has_value();
    // A label 40 wide with a dot gives 9 + 6 + 40 = 55, and 79 with the insets on both sides;
    // without a dot it is 64.
    const int content = (dot ? dotSize + dotSpacing : 0) + wholePoints(metrics.horizontalAdvance(literalText(*this)));
    return {content + 2 * segmentInset, std::max(segmentMinimumHeight, wholePoints(metrics.height()))};
}

void DesignSegmentButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    qreal x = segmentInset;
    if (const auto& dot = owner_.choices().dots[index_]) {
        // A hairline ring keeps a colour near the background's own (a cool
        // white on light) visible.
        painter.setPen(QPen(DesignPalette::border.resolve(now), 1));
        painter.setBrush(dot->resolve(now));
        // The pen is 1 wide and centred on the outline, so the ellipse is drawn 1 smaller and
        // moved in by half: the ring's outer edge then measures the full dot size.
        painter.drawEllipse(QRectF(x + 0.5, (height() - dotSize) / 2.0 + 0.5, dotSize - 1, dotSize - 1));
        x += dotSize + dotSpacing;
    }
    painter.setFont(labelFont());
    painter.setPen((current_ ? DesignPalette::textPrimary : DesignPalette::textSecondary).resolve(now));
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, literalText(*this));
}

void DesignSegmentButton::keyPressEvent(QKeyEvent* event) {
    // The arrows belong to the control around the segments.
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // An ignored key event travels on to the parent widget, whose keyPressEvent() does the
        // step.
        event->ignore();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QString DesignSegmentButton::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? literalText(*this) : QString();
}

QAccessible::State DesignSegmentButton::accessibleState() const {
    QAccessible::State state;
    state.selectable = true;
    state.selected = current_;
    return state;
}

DesignPopupButton::DesignPopupButton(QString title, ErasedChoices choices, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title)), choices_(std::move(choices)) {
    // As wide as its label, narrower where the row has less room: a long
    // label (a device's name) is then cut short at its end.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QAbstractButton::clicked, [this] {
        // popup() returns while the menu is still open, so the menu is kept in a member that
        // outlives this call. Building it anew for each click gives it the check marks of that
        // moment.
        menu_ = buildMenu();
        menu_->popup(mapToGlobal(QPoint(0, height())));
    });
    tracking_.start(*this, [this] { refresh(); });
}

void DesignPopupButton::refresh() {
    const QString label = choices_.currentLabel();
    // The label is read before this test, so tracking registers the read even when nothing
    // changed.
    if (label == shownLabel_) return;
    shownLabel_ = label;
    refreshToolTip();
    updateGeometry();
    update();
}

// The button is the menu's Qt parent, but the returned pointer owns it. Deleting the menu removes
// it from its parent's children, so the pointer has to go before the button does.
std::unique_ptr<QMenu> DesignPopupButton::buildMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setTitle(title_);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        // Shown verbatim: a menu reads "&" as a mnemonic mark.
        QAction* item = menu->addAction(QString(choices_.labels[i]).replace('&', "&&"));
        item->setCheckable(true);
        item->setChecked(choices_.isCurrent(i));
        // Naming the button as context ends the connection with it. The refresh afterwards serves
        // bindings over plain values, which tracking does not notice.
        connect(item, &QAction::triggered, this, [this, i] {
            choices_.choose(i);
            refresh();
        });
    }
    return menu;
}

QSize DesignPopupButton::sizeHint() const {
    const QFontMetricsF metrics(DesignFont::sans(Weight::regular, 12));
    const int text = wholePoints(metrics.horizontalAdvance(shownLabel_));
    return {popupLeading + text + popupSpacing + chevronSize + popupTrailing,
            std::max(popupMinimumHeight, wholePoints(metrics.height()))};
}

// Takes the label's width back out of the natural size and puts in at most 96. A label 150 wide
// has a natural width of 186 and a minimum of 132; one 60 wide has 96 for both and is not
// shortened.
QSize DesignPopupButton::minimumSizeHint() const {
    const QSize natural = sizeHint();
    const int text = natural.width() - (popupLeading + popupSpacing + chevronSize + popupTrailing);
    return {natural.width() - text + std::min(text, popupShortestLabel), natural.height()};
}

QString DesignPopupButton::drawnLabel() const {
    const QFontMetricsF metrics(DesignFont::sans(Weight::regular, 12));
    // What the fixed parts leave for the label: a button 132 wide has room for 96.
    const qreal room = width() - (popupLeading + popupSpacing + chevronSize + popupTrailing);
    if (metrics.horizontalAdvance(shownLabel_) <= room) return shownLabel_;
    return metrics.elidedText(shownLabel_, Qt::ElideRight, room);
}

// The tool tip carries the full label just while the drawn one is cut short. Label and width both
// decide that, so refresh() and resizeEvent() each call this.
void DesignPopupButton::refreshToolTip() { setToolTip(drawnLabel() != shownLabel_ ? shownLabel_ : QString()); }

void DesignPopupButton::resizeEvent(QResizeEvent* event) {
    refreshToolTip();
    QAbstractButton::resizeEvent(event);
}

QString DesignPopupButton::accessibleText(QAccessible::Text kind) const {
    if (kind == QAccessible::Name) return title_;
    // The full label is reported, even while a shortened one is drawn.
    if (kind == QAccessible::Value) return shownLabel_;
    return {};
}

void DesignPopupButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DesignDrawing::fillRounded(painter, rect(), popupRadius, DesignPalette::surface.resolve(now));
    DesignDrawing::strokeInside(painter, rect(), popupRadius, DesignPalette::border.resolve(now));
    const QFont font = DesignFont::sans(Weight::regular, 12);
    const QString label = drawnLabel();
    // Measured on the label as drawn, so the chevron follows the visible text directly and does
    // not stick to the right edge of a wider button.
    const int text = wholePoints(QFontMetricsF(font).horizontalAdvance(label));
    painter.setFont(font);
    painter.setPen(DesignPalette::textPrimary.resolve(now));
    painter.drawText(QRectF(popupLeading, 0, text, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    const QRectF chevron(popupLeading + text + popupSpacing, (height() - chevronSize) / 2.0, chevronSize, chevronSize);
    DesignSymbols::draw(painter, "chevron.up.chevron.down", chevron, DesignPalette::textSecondary.resolve(now),
                        Weight::semibold);
}

}  // namespace quillbox
