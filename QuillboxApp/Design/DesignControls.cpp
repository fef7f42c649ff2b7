/*
 * Draws the switch, the buttons, the navigation row and the key cap by hand. The switch and the
 * buttons leave clicks and keys to QAbstractButton and add their own sizes, painting and
 * accessibility answers. The switch treats its binding as the truth and copies it into Qt's
 * checked state and the knob's position. A navigation row is told whether it is selected and
 * itself tracks only whether its focus came from the keyboard, a flag shared by its focus, key and
 * mouse handlers. Labels are stored with setLiteralText and must be read back with literalText for
 * measuring, drawing and naming alike.
 */
#include "QuillboxApp/Design/DesignControls.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QFocusEvent>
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


// Mixes each channel linearly, alpha included: a channel going from 0.2 to 0.8 is 0.5 at share
// 0.5. Share is not clamped, so it should lie between 0 and 1.
QColor blended(const QColor& from, const QColor& to, double share) {
    const auto mix = [share](float a, float b) { return static_cast<float>(a + (b - a) * share); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

// Has to be called before anything is drawn, since opacity affects only later painting. It asks
// the design environment, not QWidget, whether the widget is enabled.
void fadeWhenDisabled(QPainter& painter, const QWidget& widget) {
    if (!DesignEnvironment::isEnabled(widget)) painter.setOpacity(DesignDrawing::disabledOpacity);
}

// Every kind of text but the name gets an empty string.
QString nameOnly(QAccessible::Text kind, const QString& name) { return kind == QAccessible::Name ? name : QString(); }

constexpr int buttonInset = 10;
constexpr qreal buttonRadius = 7;
// The inset, symbol column and spacing add up to 40, where the title starts. The size hints,
// titleBox and the painting all build on these values and must change together.
constexpr int navInset = 10;
constexpr int navSymbolColumn = 20;
constexpr int navSpacing = 10;
constexpr qreal navRadius = 8;

QFont navTitleFont() { return DesignFont::sans(Weight::medium, 13); }

}  // namespace

DesignSwitch::DesignSwitch(QString label, Binding<bool> isOn, DesignSwitchStyle style, QWidget* parent)
    : QAbstractButton(parent),
      label_(std::move(label)),
      isOn_(std::move(isOn)),
      style_(style),
      knob_(DesignAnimation::easeOut(), motion, [this](double) { update(); }) {
    setCheckable(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label_);
    const bool on = isOn_.get();
    setChecked(on);
    // The second argument skips the animation, as reduced motion does in sync(), so a switch that
    // starts on appears in place without sliding.
    knob_.animateTo(on ? 1 : 0, true);
    // Comes last, when the checked state already matches the binding, so a sync() run at this
    // point would change nothing.
    tracking_.start(*this, [this] { sync(); });
}

// Carries the binding's value over to the checked state and the knob. Returning early when they
// agree makes repeated calls harmless, such as one from a click and one from tracking, and does
// not restart a running slide.
void DesignSwitch::sync() {
    const bool on = isOn_.get();
    if (on == isChecked()) return;
    setChecked(on);
    knob_.animateTo(on ? 1 : 0, DesignEnvironment::reduceMotion(*this));
}

// Qt calls this on a click in place of flipping the checked state itself. The new value is written
// to the binding and then read back, so if the binding keeps its old value the switch does not
// move.
void DesignSwitch::nextCheckState() {
    isOn_.set(!isOn_.get());
    sync();
}

// Leaves a 2-point gap at both ends. With a track 40 wide and a knob of 20 the travel is 40 - 20 -
// 4 = 16, so the left edge runs from 2 to 18 and the knob ends at 38.
QRectF DesignSwitch::knobRect() const {
    const QSize track = style_.trackSize();
    const qreal knob = style_.knobDiameter();
    const qreal travel = track.width() - knob - 4;
    return {2 + knob_.value() * travel, 2, knob, knob};
}

void DesignSwitch::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fadeWhenDisabled(painter, *this);
    const QRectF track(QPointF(0, 0), QSizeF(style_.trackSize()));
    // The blend uses the knob's animated position, so the track changes colour in step with the
    // slide.
    painter.fillPath(DesignDrawing::capsule(track), blended(DesignPalette::controlTrack.resolve(now),
                                                            DesignPalette::accent.resolve(now), knob_.value()));
    QPainterPath knob;
    knob.addEllipse(knobRect());
    DesignDrawing::smallShadow(painter, knob, 0.25);
    painter.fillPath(knob, Qt::white);
}

QString DesignSwitch::accessibleText(QAccessible::Text kind) const { return nameOnly(kind, label_); }

QAccessible::State DesignSwitch::accessibleState() const {
    QAccessible::State state;
    state.checkable = true;
    // Read from the binding, so it is right even before sync() has updated the checked state.
    state.checked = isOn_.get();
    return state;
}

DesignButton::DesignButton(const QString& label, DesignButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style) {
    setLiteralText(*this, label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

// A font set on this very button wins. One merely inherited from a parent does not set the
// attribute, so the design font is used then.
QFont DesignButton::labelFont() const {
    return testAttribute(Qt::WA_SetFont) ? font() : DesignFont::sans(Weight::medium, 12);
}

// Measures with the same font and inset that paintEvent draws with. A label 50 points wide gives a
// button of 50 + 2 * 10 = 70.
QSize DesignButton::sizeHint() const {
    const QFontMetricsF metrics(labelFont());
    return {wholePoints(metrics.horizontalAdvance(literalText(*this))) + 2 * buttonInset,
            std::max(minimumHeight, wholePoints(metrics.height()))};
}

void DesignButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    const bool primary = style_.kind == DesignButtonStyle::Kind::primary;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fadeWhenDisabled(painter, *this);
    const QRectF shape = rect();
    DesignDrawing::fillRounded(painter, shape, buttonRadius,
                               (primary ? DesignPalette::accent : DesignPalette::surface).resolve(now));
    if (!primary) DesignDrawing::strokeInside(painter, shape, buttonRadius, DesignPalette::border.resolve(now));
    painter.setFont(labelFont());
    painter.setPen((primary ? DesignPalette::onAccent : DesignPalette::textPrimary).resolve(now));
    painter.drawText(shape.adjusted(buttonInset, 0, -buttonInset, 0), Qt::AlignCenter, literalText(*this));
    // Drawn last, so the pressed state darkens the label and the border along with the fill.
    if (isDown()) DesignDrawing::fillRounded(painter, shape, buttonRadius, QColor::fromRgbF(0, 0, 0, 0.1f));
}

DesignNavRow::DesignNavRow(const QString& title, QString symbol, bool selected, double height,
                           std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), selected_(selected), height_(height) {
    setLiteralText(*this, title);
    // Its height comes from heightForWidth; a fixed vertical policy would cap
    // it at the one-line size hint.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // An empty action is not connected, because calling an empty std::function throws.
    if (action) connect(this, &QAbstractButton::clicked, [action = std::move(action)] { action(); });
}

void DesignNavRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

// The area the title may wrap in, with a height large enough never to limit the measurement. A row
// 200 wide leaves 200 - 40 - 10 = 150 for it, and a very narrow row still gets a width of 1.
QRectF DesignNavRow::titleBox(int width) const {
    const qreal left = navInset + navSymbolColumn + navSpacing;
    return {left, 0, std::max<qreal>(1, width - left - navInset), 1e6};
}

// The given height is a minimum: a row set to 34 whose title wraps to 48 points becomes 48 high.
int DesignNavRow::heightForWidth(int width) const {
    const QRectF needed = QFontMetricsF(navTitleFont()).boundingRect(titleBox(width), Qt::TextWordWrap, literalText(*this));
    return std::max(wholePoints(height_), wholePoints(needed.height()));
}

// The width that holds the whole title on one line. It adds back exactly what titleBox takes off.
QSize DesignNavRow::sizeHint() const {
    const qreal title = QFontMetricsF(navTitleFont()).horizontalAdvance(literalText(*this));
    const int width = navInset + navSymbolColumn + navSpacing + wholePoints(title) + navInset;
    return {width, heightForWidth(width)};
}

// Room for the symbol and the insets with no title width, 50 points in all. The height a wrapped
// title needs comes from heightForWidth.
QSize DesignNavRow::minimumSizeHint() const {
    const int width = navInset + navSymbolColumn + navSpacing + navInset;
    return {width, wholePoints(height_)};
}

void DesignNavRow::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_) DesignDrawing::fillRounded(painter, rect(), navRadius, DesignPalette::controlFill.resolve(now));
    if (showsFocusRing())
        DesignDrawing::strokeInside(painter, rect(), navRadius, DesignPalette::focusRing.resolve(now), 2);
    // Centres a box 16 points high: in a row 40 high it starts at 12.
    const QRectF column(navInset, (height() - 16) / 2.0, navSymbolColumn, 16);
    DesignSymbols::draw(painter, symbol_.toStdString(), column,
                        (selected_ ? DesignPalette::textPrimary : DesignPalette::textSecondary).resolve(now));
    const QFont font = navTitleFont();
    QRectF box = titleBox(width());
    // Cuts the box down to the text's real height so that it can be centred. Font, flags and width
    // have to match those in heightForWidth, or the title may wrap differently from the height
    // reserved for it.
    box.setHeight(QFontMetricsF(font).boundingRect(box, Qt::TextWordWrap, literalText(*this)).height());
    box.moveTop((height() - box.height()) / 2);
    painter.setFont(font);
    painter.setPen(DesignPalette::textPrimary.resolve(now));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, literalText(*this));
}

// The flag is set directly because focusInEvent leaves it alone for OtherFocusReason, and a row
// that already has the focus gets no focus event at all.
void DesignNavRow::takeFocus(bool withRing) {
    setFocus(withRing ? Qt::TabFocusReason : Qt::OtherFocusReason);
    // Also for a row not shown yet, whose focus event comes when it shows.
    keyboardFocus_ = withRing;
    update();
}

// Returns early so that repeated key presses do not each ask for a repaint.
void DesignNavRow::markKeyboardFocus() {
    if (keyboardFocus_) return;
    keyboardFocus_ = true;
    update();
}

void DesignNavRow::focusInEvent(QFocusEvent* event) {
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: keyboardFocus_ = true; break;
    case Qt::MouseFocusReason: keyboardFocus_ = false; break;
    // Otherwise the ring stays as it was: the window coming back to the
    // front or a popup closing gives the focus back as it was, and a row
    // that lost its focus lost its ring with it.
    default: break;
    }
    QAbstractButton::focusInEvent(event);
}

// Losing the focus to another window or a popup keeps the flag, which lets focusInEvent bring the
// ring back unchanged. Any other loss clears it.
void DesignNavRow::focusOutEvent(QFocusEvent* event) {
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(event);
}

// Any key counts as keyboard use, so a row focused by a click shows its ring once a key is
// pressed, even a key that does nothing here.
void DesignNavRow::keyPressEvent(QKeyEvent* event) {
    markKeyboardFocus();
    QAbstractButton::keyPressEvent(event);
}

void DesignNavRow::mousePressEvent(QMouseEvent* event) {
    // The pointer is in use: the row that has the focus (this one or
    // another, whose focus the click moves on to this one's page) shows no
    // ring from now on.
    if (auto* focused = dynamic_cast<DesignNavRow*>(QApplication::focusWidget()); focused && focused->keyboardFocus_) {
        focused->keyboardFocus_ = false;
        focused->update();
    }
    QAbstractButton::mousePressEvent(event);
}

QString DesignNavRow::accessibleText(QAccessible::Text kind) const { return nameOnly(kind, literalText(*this)); }

QAccessible::State DesignNavRow::accessibleState() const {
    QAccessible::State state;
    state.selectable = true;
    state.selected = selected_;
    return state;
}

DesignCloseButton::DesignCloseButton(const QString& label, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent) {
    setLiteralText(*this, label);
    setFixedSize(28, 28);
    if (action) connect(this, &QAbstractButton::clicked, [action = std::move(action)] { action(); });
}

QString DesignCloseButton::accessibleText(QAccessible::Text kind) const { return nameOnly(kind, literalText(*this)); }

void DesignCloseButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(DesignPalette::controlFill.resolve(now));
    painter.drawEllipse(QRectF(rect()));
    // Centred by the fixed size of 28, as 9 + 10 + 9. The box has to change along with
    // setFixedSize.
    DesignSymbols::draw(painter, "xmark", QRectF(9, 9, 10, 10), DesignPalette::textSecondary.resolve(now),
                        Weight::semibold);
}

// The extra point in the bottom inset matches the strip that face() leaves free, so the text is
// centred on the face and not on the whole widget.
DesignKbd::DesignKbd(const QString& text, QWidget* parent)
    : DesignText(text,
                 {.font = DesignFont::mono(12), .colour = DesignPalette::textPrimary, .wraps = true,
                  .insets = QMargins(9, 3, 9, 3 + 1)},
                 parent) {}

QRectF DesignKbd::face() const { return QRectF(rect()).adjusted(0, 0, 0, -1); }

void DesignKbd::paintEvent(QPaintEvent* event) {
    {
        // The inner scope ends this painter before the base class paints the text, since only one
        // painter may be active on a widget at a time.
        const AppearanceSettings now = DesignEnvironment::settings(*this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor border = DesignPalette::border.resolve(now);
        // A copy in the border colour, one point lower and drawn first, so that only its bottom
        // edge shows below the face.
        DesignDrawing::fillRounded(painter, face().translated(0, 1), radius, border);
        DesignDrawing::fillRounded(painter, face(), radius, DesignPalette::surfaceRaised.resolve(now));
        DesignDrawing::strokeInside(painter, face(), radius, border);
    }
    DesignText::paintEvent(event);
}

}  // namespace quillbox
