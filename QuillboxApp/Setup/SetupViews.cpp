/*
 * Paints the small widgets of the setup window by hand with QPainter, taking colours from the
 * palette at each paint so that they follow the current appearance. Each widget derives its size
 * hint from the same measurements that its painting uses, so a change to one has to keep the other
 * in step. Setters compare first, then store the value and ask for a new layout and a repaint. The
 * progress line goes furthest: sizing, painting and hit boxes all build their layout with
 * progressLayout, which makes them break the text at the same places.
 */
#include "QuillboxApp/Setup/SetupViews.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Support/ResourceFolder.hpp"

namespace quillbox {

namespace {

using Weight = DesignFont::Weight;
using DesignDrawing::wholePoints;

constexpr qreal progressTracking = 1;
// Twelve steps of 83 ms make 996 ms, so the spinner turns about once a second.
constexpr std::chrono::milliseconds spinnerStep{83};
constexpr int spokes = 12;

// The progress line laid out at a width (none: on one line).
std::unique_ptr<QTextLayout> progressLayout(const QString& text, const QFont& font, std::optional<qreal> width) {
    auto layout = std::make_unique<QTextLayout>(text, font);
    // Right alignment matters once the text wraps: a shorter line then ends at the same right edge
    // as the longer one.
    QTextOption option(Qt::AlignRight);
    option.setWrapMode(QTextOption::WordWrap);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const QFontMetricsF metrics(font);
    qreal y = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // A width below 1, as from a widget that has no size yet, is raised to 1 so that the line
        // always gets a positive width.
        if (width) line.setLineWidth(std::max<qreal>(1, *width));
        line.setPosition(QPointF(0, y));
        // Each line starts where the one before it ends: two lines of height 13 sit at 0 and 13,
        // and layoutHeight then gives 26.
        y += line.height();
    }
    layout->endLayout();
    return layout;
}

// The lines are stacked from 0 without gaps, so the bottom edge of the last one is the height of
// the whole text.
qreal layoutHeight(const QTextLayout& layout) {
    const int lines = layout.lineCount();
    if (lines == 0) return 0;
    const QTextLine last = layout.lineAt(lines - 1);
    return last.y() + last.height();
}

}  // namespace

// The length is passed along because a string_view need not end in a zero byte. The result counts
// UTF-16 units, not bytes: a middle dot is two bytes in UTF-8 but one unit here, which is why text
// positions are computed from the converted string.
QString setupQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const DynamicColor& setupColour(SetupInk ink) {
    switch (ink) {
    case SetupInk::ink: return DesignPaletteNames::ink;
    case SetupInk::setupText: return DesignPaletteNames::setupText;
    case SetupInk::rule: return DesignPaletteNames::rule;
    }
    // Reached only by a value without a case; it gets the same colour as a run's default ink.
    return DesignPaletteNames::setupText;
}

SetupStepDots::SetupStepDots(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
}

// The active dot is wider than the others, so a change of dots can change the size hint and the
// layout has to hear of it as well as the painter.
void SetupStepDots::setDots(const std::array<SetupDot, 4>& dots) {
    if (dots == dots_) return;
    dots_ = dots;
    updateGeometry();
    update();
}

// Lays the dots out from left to right. With the first one active they start at 0, 24, 35 and 46,
// and the last ends at 51. Painting and sizeHint both use these shapes.
std::vector<QRectF> SetupStepDots::capsules() const {
    std::vector<QRectF> shapes;
    qreal x = 0;
    for (SetupDot dot : dots_) {
        const qreal width = dot == SetupDot::active ? activeWidth : height;
        shapes.emplace_back(x, 0, width, height);
        x += width + spacing;
    }
    return shapes;
}

QSize SetupStepDots::sizeHint() const {
    // There are always four dots, so back() has an element. One active dot gives a width of 51,
    // and none gives 38.
    const auto shapes = capsules();
    return {wholePoints(shapes.back().right()), height};
}

void SetupStepDots::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto shapes = capsules();
    // capsules() keeps the order of the dots, so the same index finds a shape and its state.
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const DynamicColor& fill = dots_[i] == SetupDot::active ? DesignPalette::accent
                                   : dots_[i] == SetupDot::done ? DesignPaletteNames::accentDeep
                                                                : DesignPaletteNames::track;
        painter.setBrush(fill.resolve(now));
        painter.drawPath(DesignDrawing::capsule(shapes[i]));
    }
}

SetupLips::SetupLips(const std::filesystem::path& file, QWidget* parent) : QWidget(parent) {
    setFixedSize(shownSize);
    setAttribute(Qt::WA_TranslucentBackground);
    // QImage reads the file itself and leaves a null image for a missing,
    // unreadable or broken one.
    image_.load(QString::fromStdString(file.string()), "PNG");
}

std::filesystem::path SetupLips::defaultFile() {
    // The path is put together from the application's resource folder; whether the file exists
    // shows only when the constructor loads it.
    return applicationResources() / "Settings" /
           "lips-36x22.png";
}

void SetupLips::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(shownSize)), image_);
}

// Fixes what both buttons share and leaves sizeHint and painting to the subclasses. The title goes
// in through setLiteralText and has to be read back with literalText, as titleSize and the paint
// methods do.
SetupTextButton::SetupTextButton(const QString& title, const QFont& font, QWidget* parent)
    : QAbstractButton(parent) {
    setLiteralText(*this, title);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// Font metrics are fractional while a QSize holds integers, hence the conversion to whole points.
// The subclasses add their own margins to this.
QSize SetupTextButton::titleSize() const {
    const QFontMetricsF metrics(font());
    return {wholePoints(metrics.horizontalAdvance(literalText(*this))), wholePoints(metrics.height())};
}

SetupActionButton::SetupActionButton(const QString& title, QWidget* parent)
    : SetupTextButton(title, DesignFont::sans(Weight::medium, 13), parent) {}

// A title 60 wide gives a button 96 wide, with 18 on each side. The height is 36 unless the font
// itself is taller.
QSize SetupActionButton::sizeHint() const {
    const QSize title = titleSize();
    return {title.width() + 2 * SetupActionButtonStyle::padding,
            std::max(SetupActionButtonStyle::minimumHeight, title.height())};
}

// QAbstractButton asks this for mouse presses. Testing the drawn shape instead of the rectangle
// keeps the empty corners from reacting.
bool SetupActionButton::hitButton(const QPoint& position) const {
    return DesignDrawing::continuousRoundedRect(rect(), SetupActionButtonStyle::radius).contains(position);
}

void SetupActionButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so a disabled button fades as a whole: fill, ring and title.
    painter.setOpacity(SetupActionButtonStyle::opacity(isEnabled()));
    const QRectF shape = rect();
    DesignDrawing::fillRounded(painter, shape, SetupActionButtonStyle::radius, DesignPalette::accent.resolve(now));
    // The order is fill, darkening, focus ring, title: the overlay dims the accent only, and the
    // title stays at full strength on top.
    if (isDown()) {
        DesignDrawing::fillRounded(painter, shape, SetupActionButtonStyle::radius,
                                   QColor::fromRgbF(0, 0, 0, SetupActionButtonStyle::pressedOverlay));
    }
    if (hasFocus()) {
        DesignDrawing::strokeInside(painter, shape, SetupActionButtonStyle::radius,
                                    DesignPalette::focusRing.resolve(now), 2);
    }
    painter.setFont(font());
    painter.setPen(DesignPalette::onAccent.resolve(now));
    painter.drawText(shape, Qt::AlignCenter, literalText(*this));
}

SetupPlainButton::SetupPlainButton(const QString& title, QWidget* parent)
    : SetupTextButton(title, DesignFont::sans(Weight::regular, 12.5), parent) {}

// Two extra points on every side leave room between the centred title and the focus ring drawn
// along the edge.
QSize SetupPlainButton::sizeHint() const { return titleSize() + QSize(4, 4); }

void SetupPlainButton::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The opacity stays in force for the rest of the painting, so a held button that has the focus
    // shows a dimmed ring too.
    if (isDown()) painter.setOpacity(0.6);
    painter.setFont(font());
    painter.setPen(DesignPaletteNames::setupText.resolve(now));
    painter.drawText(rect(), Qt::AlignCenter, literalText(*this));
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        DesignDrawing::strokeInside(painter, rect(), 4, DesignPalette::focusRing.resolve(now), 1.5);
    }
}

// The label has been moved from by the time the body runs, so the code below reads label_. The
// timer is only prepared here; showEvent starts it.
SetupSpinner::SetupSpinner(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    if (!label_.isEmpty()) setAccessibleName(label_);
    turn_.setInterval(spinnerStep);
    // Passing this as the context ends the connection together with the widget. The phase runs
    // from 0 to 11 and then starts again at 0.
    connect(&turn_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokes;
        update();
    });
}

QString SetupSpinner::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? label_ : QString();
}

// The timer runs only while the spinner is shown, so a hidden one causes no wakeups. The phase is
// kept, and the turn goes on from where it stopped.
void SetupSpinner::showEvent(QShowEvent*) { turn_.start(); }
void SetupSpinner::hideEvent(QHideEvent*) { turn_.stop(); }

void SetupSpinner::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // With the origin in the centre, one upright line can be rotated into each of the spokes.
    painter.translate(diameter / 2.0, diameter / 2.0);
    QColor colour = DesignPaletteNames::muted.resolve(now);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the phase is the brightest; the ones behind it fade.
        const int behind = (phase_ - i + spokes) % spokes;
        // At phase 2, spoke 2 is 0 behind and fully opaque, spoke 1 is 1 behind at about 0.93, and
        // spoke 3 is 11 behind at 0.25. Adding the spoke count before the remainder keeps the
        // value from going negative.
        colour.setAlphaF(static_cast<float>(1.0 - 0.75 * behind / (spokes - 1)));
        painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Saving and restoring undoes the rotation, since each angle is counted from upright and
        // not from the previous spoke.
        painter.save();
        painter.rotate(360.0 * i / spokes);
        // For a diameter of 16 the line runs from 6.5 to 3.5 above the centre. The round cap adds
        // 0.8, which still fits inside the radius of 8.
        painter.drawLine(QPointF(0, -diameter / 2.0 + 1.5), QPointF(0, -diameter / 4.0 + 0.5));
        painter.restore();
    }
}

SetupProgressLine::SetupProgressLine(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAttribute(Qt::WA_TranslucentBackground);
}

// Hides QWidget::font(), so measuring and painting in this class use this font and a font set on
// the widget from outside has no effect on them.
QFont SetupProgressLine::font() const { return DesignDrawing::tracked(DesignFont::mono(10), progressTracking); }

// Runs and label are compared together, since either may change alone. The text decides the size,
// so a real change needs a new layout and not just a repaint.
void SetupProgressLine::setLine(std::vector<SetupRun> runs, QString label) {
    if (runs == runs_ && label == label_) return;
    runs_ = std::move(runs);
    label_ = std::move(label);
    setAccessibleName(label_);
    updateGeometry();
    update();
}

QString SetupProgressLine::text() const {
    QString joined;
    for (const auto& run : runs_) joined += setupQString(run.text);
    return joined;
}

QSize SetupProgressLine::sizeHint() const {
    const auto layout = progressLayout(text(), font(), std::nullopt);
    // Laid out without a width, the text reports the room it would take on a single line.
    return {wholePoints(layout->maximumWidth()), wholePoints(layoutHeight(*layout))};
}

QSize SetupProgressLine::minimumSizeHint() const {
    // Narrows down to its widest name.
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    // Blanks at the ends of a run are not counted, as they need no room where the line breaks. The
    // height below is that of one line; heightForWidth gives the real one once the width is known.
    for (const auto& run : runs_) widest = std::max(widest, metrics.horizontalAdvance(setupQString(run.text).trimmed()));
    return {wholePoints(widest), wholePoints(metrics.height())};
}

// Breaks the text just as paintEvent does at that width, so the height reserved is the height
// drawn.
int SetupProgressLine::heightForWidth(int width) const {
    return wholePoints(layoutHeight(*progressLayout(text(), font(), width)));
}

// Rebuilds the layout at the present width and looks the run up by its text position. An index
// past the last run gives an empty rectangle.
QRectF SetupProgressLine::runBox(std::size_t index) const {
    if (index >= runs_.size()) return {};
    int start = 0;
    // Positions count from the start of the joined text: after runs of 3 and 3 units, the run at
    // index 2 starts at 6.
    for (std::size_t i = 0; i < index; ++i) start += static_cast<int>(setupQString(runs_[i].text).size());
    const int end = start + static_cast<int>(setupQString(runs_[index].text).size());
    const auto layout = progressLayout(text(), font(), width());
    const QTextLine line = layout->lineForTextPosition(start);
    if (!line.isValid()) return {};
    // A run that goes on to the next line is cut at the end of this one, because cursorToX is
    // asked about this line only.
    const int lineEnd = std::min(end, line.textStart() + line.textLength());
    const qreal left = line.cursorToX(start);
    const qreal right = line.cursorToX(lineEnd);
    const qreal top = linesTop(*layout);
    // Adds the same top offset as paintEvent. Normalizing keeps the width positive if the right
    // edge comes out to the left of the left one.
    return QRectF(QPointF(left, top + line.y()), QPointF(right, top + line.y() + line.height())).normalized();
}

qreal SetupProgressLine::linesTop(const QTextLayout& layout) const {
    // The lines are centred in a widget taller than they are.
    return std::max<qreal>(0, (height() - layoutHeight(layout)) / 2);
}

QString SetupProgressLine::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? label_ : QString();
}

void SetupProgressLine::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    const auto layout = progressLayout(text(), font(), width());
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    // The ranges follow each other without gaps over the joined text. They carry only a foreground
    // colour, so they do not change the line breaks measured elsewhere.
    for (const auto& run : runs_) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = static_cast<int>(setupQString(run.text).size());
        range.format.setForeground(setupColour(run.ink).resolve(now));
        formats.append(range);
        start += range.length;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    layout->draw(&painter, QPointF(0, linesTop(*layout)), formats);
}

}  // namespace quillbox
