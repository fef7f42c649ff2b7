/*
 * Draws the small widgets that the editors' pages and sheets are built from, and asks the question
 * that comes before a deletion. The paint handlers resolve colours through colourOf instead of
 * storing them, so a repaint is enough to follow the appearance; inputs that paint themselves get
 * theirs from followAppearance. TextButton and FormattedText measure with the same font and line
 * breaking they paint with, so the room they ask for fits. A DestructiveQuestion fills its layout,
 * has its size fixed by fitToWidth, centres itself when shown, and ends in accept or reject, which
 * confirmed() reads.
 */
#include "QuillboxApp/Editors/EditorWidgets.hpp"

#include <cmath>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>

#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"

namespace quillbox::EditorWidgets {

namespace Names = DesignPaletteNames;

// Resolves against the widget's settings at the moment of the call, so a result that is kept goes
// stale when they change; keep the entry and resolve it again.
QColor colourOf(const QWidget& widget, const DynamicColor& entry) {
    return entry.resolve(DesignEnvironment::settings(widget));
}

DesignText::Style noteStyle() { return {DesignFont::sans(DesignFont::Weight::regular, 11.5), Names::inkMuted, true}; }
DesignText::Style labelStyle() { return {DesignFont::sans(DesignFont::Weight::medium, 12), Names::ink}; }
DesignText::Style tagStyle() { return {DesignFont::mono(10), Names::inkMuted, false, true, 1.2}; }

// Becomes the layout of `owner`, which then owns it.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Has no owner yet: add it to another layout, as DestructiveQuestion does with its buttons, and
// that layout takes it over.
QHBoxLayout* row(int spacing) {
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Keeps the pointer `name`, not a copy of the characters, so the string must outlive the widget; a
// literal does.
SymbolView::SymbolView(const char* name, qreal size, DynamicColor colour, QWidget* parent)
    : QWidget(parent), name_(name), colour_(colour) {
    // Rounds up so a fractional size is not cut off: 12.5 gives a 13 by 13 square.
    setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    DesignSymbols::draw(painter, name_, rect(), colourOf(*this, colour_));
}

SymbolButton::SymbolButton(const char* symbol, int side, qreal glyph, DynamicColor colour, QString label, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), glyph_(glyph), colour_(colour), label_(std::move(label)) {
    setFixedSize(side, side);
    // Tab reaches the button, but a click does not take the focus away from the input being
    // edited.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QString SymbolButton::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? label_ : QString();
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
    // Centres the glyph in the clickable square: a side of 18 and a glyph of 10 leave 4 on every
    // side.
    const QRectF box((width() - glyph_) / 2, (height() - glyph_) / 2, glyph_, glyph_);
    DesignSymbols::draw(painter, symbol_, box, colourOf(*this, colour_), DesignFont::Weight::semibold);
}

namespace {
// Shared by sizeHint and paintEvent; measuring with another font than the one drawn would clip the
// text or leave it loose.
QFont textButtonFont() { return DesignFont::sans(DesignFont::Weight::medium, 12); }
}  // namespace

TextButton::TextButton(QString text, QWidget* parent) : QAbstractButton(parent), text_(std::move(text)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Changes text_, the string that is measured, painted and read out, not the text QAbstractButton
// keeps for itself.
void TextButton::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The size policy is fixed, so the layout has to be told that sizeHint changed. The repaint is
    // asked for separately because the new text may be as wide as the old one.
    updateGeometry();
    update();
}

QSize TextButton::sizeHint() const {
    // Adds 10 on each side of the centred text: an advance of 40 asks for a width of 60.
    return {DesignDrawing::wholePoints(QFontMetricsF(textButtonFont()).horizontalAdvance(text_) + 20), 28};
}

QString TextButton::accessibleText(QAccessible::Text kind) const {
    switch (kind) {
    case QAccessible::Name: return label.isEmpty() ? text_ : label;
    case QAccessible::Value: return value;
    case QAccessible::Description:
    case QAccessible::Help: return hint;
    default: return {};
    }
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
    painter.setFont(textButtonFont());
    painter.setPen(colourOf(*this, Names::paletteCaptionText));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

SymbolLabel::SymbolLabel(QWidget* parent, const char* symbol, DynamicColor colour) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Top alignment keeps the symbol beside the first line when the text wraps onto more.
    layout->addWidget(new SymbolView(symbol, 12, colour, this), 0, Qt::AlignTop);
    text_ = new DesignText({}, {DesignFont::sans(DesignFont::Weight::regular, 12), colour, true}, this);
    layout->addWidget(text_, 1);
}

FormattedText::FormattedText(QString text, QFont font, DynamicColor colour, std::vector<Span> spans, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), font_(std::move(font)), colour_(colour), spans_(std::move(spans)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The text is painted by hand, so without a name assistive technologies would find nothing to
    // read. It comes from text_ because the parameter has been moved from.
    setAccessibleName(text_);
}

// Built anew for each layout because the spans hold palette entries, not resolved colours. What a
// span leaves unset is not put in its format, so the base font and the painter's pen show through
// there.
QList<QTextLayout::FormatRange> FormattedText::formats() const {
    QList<QTextLayout::FormatRange> ranges;
    for (const Span& span : spans_) {
        QTextLayout::FormatRange range;
        range.start = span.start;
        range.length = span.length;
        if (span.font) range.format.setFont(*span.font);
        if (span.colour) range.format.setForeground(colourOf(*this, *span.colour));
        if (span.background) range.format.setBackground(colourOf(*this, *span.background));
        ranges.append(range);
    }
    return ranges;
}

// Used by sizeHint, heightForWidth and paintEvent alike, so the measured height and the drawn
// lines agree for the same width.
qreal FormattedText::layOut(QTextLayout& layout, qreal width) const {
    layout.setFont(font_);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(formats());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of 0 or less is raised to 1, so the line breaking always has a positive width to
        // work with.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QSize FormattedText::sizeHint() const {
    QTextLayout layout(text_);
    // Far wider than the texts shown here, so no line wraps and maximumWidth is the text's natural
    // width.
    const qreal height = layOut(layout, 1e6);
    // Rounded up, since 80.2 cut to 80 would push the last word onto a second line.
    return {static_cast<int>(std::ceil(layout.maximumWidth())), static_cast<int>(std::ceil(height))};
}

int FormattedText::heightForWidth(int width) const {
    QTextLayout layout(text_);
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

void FormattedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The colour of the text that no span recolours.
    painter.setPen(colourOf(*this, colour_));
    QTextLayout layout(text_);
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

// The frame does not watch the focus itself; the owner of the input calls this when focus comes or
// goes.
void FieldFrame::setFocused(bool focused) {
    if (focused == focused_) return;
    focused_ = focused;
    update();
}

void FieldFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    DesignDrawing::fillRounded(painter, rect(), 8, colourOf(*this, Names::fieldFill));
    if (focused_) DesignDrawing::strokeInside(painter, rect(), 8, colourOf(*this, Names::focusStroke), 2);
    else DesignDrawing::strokeInside(painter, rect(), 8, colourOf(*this, Names::fieldStroke));
}

// Call it before the sheet is shown: changing the window flags hides a visible window, and a new
// modality takes effect at the next show.
void frameAsSheet(QDialog& sheet) {
    sheet.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    sheet.setWindowModality(Qt::WindowModal);
}

// Opens its own painter on the sheet, so call it from the sheet's paintEvent. The edge is drawn
// after the fill, which would otherwise cover it.
void paintSheet(QWidget& sheet) {
    QPainter painter(&sheet);
    painter.fillRect(sheet.rect(), colourOf(sheet, Names::sheetBackground));
    DesignDrawing::strokeInside(painter, sheet.rect(), 0, colourOf(sheet, DesignPalette::hairline));
}

DestructiveQuestion::DestructiveQuestion(QWidget* parent, const QString& title, const QString& message,
                                         const QString& action)
    : QDialog(parent) {
    frameAsSheet(*this);
    // The window list names the application; the question is the text, in full.
    setWindowTitle("Quillbox");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 22, 24, 20);
    stack->setSpacing(8);
    DesignText::Style titleStyle{DesignFont::serif(21), Names::ink, true};
    titleStyle.heading = true;
    title_ = new DesignText(title, titleStyle, this);
    stack->addWidget(title_);
    message_ = new DesignText(message, {DesignFont::sans(DesignFont::Weight::regular, 12.5), Names::paletteCaptionText, true},
                              this);
    stack->addWidget(message_);
    stack->addSpacing(10);
    auto* buttons = row(8);
    // The stretch takes the spare width and pushes both buttons to the right edge.
    buttons->addStretch(1);
    // The primary look goes to the answer that deletes nothing.
    cancel_ = new DesignButton("Cancel", {DesignButtonStyle::Kind::primary}, this);
    connect(cancel_, &QAbstractButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    action_ = new DesignButton(action, {DesignButtonStyle::Kind::secondary}, this);
    // Stays the same whatever wording `action` carries, so the button can be looked up by it.
    action_->setObjectName("confirm-destructive");
    connect(action_, &QAbstractButton::clicked, this, &QDialog::accept);
    buttons->addWidget(action_);
    stack->addLayout(buttons);
    // Has to come last: the height is measured from the rows added above.
    fitToWidth(*this, sheetWidth);
}

QString DestructiveQuestion::titleText() const { return title_->text(); }
QString DestructiveQuestion::messageText() const { return message_->text(); }

void DestructiveQuestion::showEvent(QShowEvent* event) {
    // Runs first because QDialog may place the dialog itself here; the move below then has the
    // last word.
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored; the focus and a position the user chose are then left alone.
    if (event->spontaneous()) return;
    cancel_->setFocus(Qt::OtherFocusReason);
    if (parentWidget() == nullptr) return;
    // Qt centres a dialog on where its parent's native window reports itself,
    // and on openbox a frameless sheet's native window can report the
    // screen's corner long after it was placed; the sheet's own geometry is
    // where it is.
    QRect placed(QPoint(), size());
    // Uses the top-level window because a nested widget's geometry is relative to its own parent,
    // not the screen. A window at x 100 and 800 wide puts the 380 wide sheet at x 310.
    placed.moveCenter(parentWidget()->window()->geometry().center());
    move(placed.topLeft());
}

void DestructiveQuestion::keyPressEvent(QKeyEvent* event) {
    // Return keeps what is there, wherever the focus is; Escape too (the dialog's own).
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // The keypad's Enter carries KeypadModifier, which is why that modifier is let through
        // above. With Shift or Control held, the key goes on to QDialog.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            reject();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void DestructiveQuestion::paintEvent(QPaintEvent*) { paintSheet(*this); }

// Returns the question not yet shown. The caller owns it and must release it before `parent` is
// destroyed, because a Qt parent deletes its children too.
std::unique_ptr<DestructiveQuestion> destructiveConfirmation(QWidget* parent, const QString& title,
                                                             const QString& message, const QString& action) {
    return std::make_unique<DestructiveQuestion>(parent, title, message, action);
}

bool confirmDestructive(QWidget* parent, const QString& title, const QString& message, const QString& action) {
    const std::unique_ptr<DestructiveQuestion> question = destructiveConfirmation(parent, title, message, action);
    // Runs a nested event loop until the question is answered, so other events are handled
    // meanwhile. The object outlives the loop, which lets confirmed() read the result.
    question->exec();
    return question->confirmed();
}

// The sheet must already have a layout. The size is fixed, so call this again after a change of
// content that alters the height.
void fitToWidth(QWidget& sheet, int width) {
    QLayout& layout = *sheet.layout();
    layout.activate();
    // Wrapping text is taller in a narrow sheet, so the height is asked for at this width;
    // sizeHint could answer for a wider one.
    const int height = layout.hasHeightForWidth() ? layout.totalHeightForWidth(width) : sheet.sizeHint().height();
    sheet.setFixedSize(width, height);
}

void followAppearance(const QWidget& owner, std::initializer_list<QWidget*> inputs) {
    const QColor ink = colourOf(owner, Names::ink);
    const QColor placeholder = colourOf(owner, Names::inkMuted);
    for (QWidget* input : inputs) {
        QPalette palette = input->palette();
        // Skips an input that already has both colours: setPalette sends a change event and
        // repaints, so calls repeated from a paint handler would otherwise keep triggering each
        // other.
        if (palette.color(QPalette::Text) == ink && palette.color(QPalette::PlaceholderText) == placeholder) continue;
        palette.setColor(QPalette::Text, ink);
        palette.setColor(QPalette::PlaceholderText, placeholder);
        input->setPalette(palette);
    }
}

}  // namespace quillbox::EditorWidgets
