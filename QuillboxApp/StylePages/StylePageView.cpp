/*
 * Builds the widgets of the Style page from screen models and sends the user's choices back to the
 * settings model. StylePageView collects what the current tab shows into one Shown value, compares
 * it with the value last built and, when they differ, replaces the whole content widget instead of
 * updating it in place. The small card, icon and button classes therefore take their state in the
 * constructor and have no setters. Choices go to model_, tab_ or the website forms in forms_;
 * opening, submitting or cancelling a form, like a change in the cleaner, is followed by
 * tracking_.run(). The tab bar lives outside the replaced content and renews its own buttons.
 */
#include "QuillboxApp/StylePages/StylePageView.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include "Platform/Workspace/ApplicationEntries.hpp"
#include "QuillboxApp/Design/DesignChoices.hpp"
#include "QuillboxApp/Design/DesignContainers.hpp"
#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignSymbols.hpp"
#include "QuillboxApp/Dictation/SmartCleaning.hpp"
#include "QuillboxApp/Editors/EditorWidgets.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/StylePages/StylePageTexts.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

namespace Names = DesignPaletteNames;
namespace Texts = StylePageTexts;
using Weight = DesignFont::Weight;
using EditorWidgets::colourOf;
using EditorWidgets::q;

namespace {

// Text wraps by default here, while captionStyle() below defaults to a single line.
DesignText::Style styleText(QFont font, DynamicColor colour, bool wraps = true) {
    return {.font = std::move(font), .colour = colour, .wraps = wraps};
}

// Monospaced 10 with letter spacing 0.8 in the tertiary text colour; a
// caption that shares its width with others wraps rather than pushing them out.
DesignText::Style captionStyle(bool wraps = false) {
    DesignText::Style style = styleText(DesignFont::mono(10), Names::paletteMutedText, wraps);
    style.tracking = 0.8;
    return style;
}

// Without a parent the new text belongs to nobody until the caller adds it to a widget's layout,
// which then makes that widget its owner.
DesignText* textView(std::string_view words, DesignText::Style style, QWidget* parent = nullptr) {
    return new DesignText(q(words), std::move(style), parent);
}

// The check mark of the selected card: a filled circle 18 across in the
// primary text colour with a bold check in the card surface colour.
void paintStyleCheck(QPainter& painter, const QWidget& widget, const QPointF& topRight) {
    // The circle hangs to the left of and below the given point: a topRight of (188, 12) fills x
    // 170 to 188 and y 12 to 30. The check is then inset by 5 on each side, which leaves it a box
    // of 8 by 8.
    const QRectF circle(topRight.x() - 18, topRight.y(), 18, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourOf(widget, Names::palettePrimaryText));
    painter.drawEllipse(circle);
    DesignSymbols::draw(painter, "checkmark", circle.adjusted(5, 5, -5, -5), colourOf(widget, Names::paletteSurface),
                        Weight::semibold);
}

// The rounded card of a tone or level: the surface fill and the border
// inside it, thicker and in ink when selected, with the check mark.
void paintSelectableCard(QPainter& painter, const QWidget& widget, bool selected) {
    painter.setRenderHint(QPainter::Antialiasing);
    // The conversion to QRectF matters for the corner used below: QRectF::right() is x plus width,
    // whereas QRect::right() is one less. On a card 200 wide the check mark is thus anchored at x
    // = 188, exactly 12 from the edge.
    const QRectF box = QRectF(widget.rect());
    DesignDrawing::fillRounded(painter, box, 12, colourOf(widget, Names::paletteSurface));
    DesignDrawing::strokeInside(painter, box, 12,
                                colourOf(widget, selected ? Names::palettePrimaryText : Names::paletteHairline),
                                selected ? 1.5 : 1);
    if (selected) paintStyleCheck(painter, widget, QPointF(box.right() - 12, box.top() + 12));
}

// A widget that paints a rounded box of a fill (and a hairline border) behind its children.
class StyleBox final : public QWidget {
public:
    StyleBox(DynamicColor fill, qreal radius, bool bordered, QWidget* parent = nullptr)
        : QWidget(parent), fill_(fill), radius_(radius), bordered_(bordered) {}

protected:
    // The colour is resolved against the widget at each paint, not in the constructor. That is why
    // fill_ is kept as a DynamicColor, and a repaint is enough to pick up a changed appearance.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        DesignDrawing::fillRounded(painter, QRectF(rect()), radius_, colourOf(*this, fill_));
        if (bordered_) DesignDrawing::strokeInside(painter, QRectF(rect()), radius_, colourOf(*this, Names::paletteHairline));
    }

private:
    DynamicColor fill_;
    qreal radius_;
    bool bordered_;
};

// A rendered sample: its text with the added runs on the highlight fill.
QWidget* sampleView(const RenderedSample& sample, QWidget* parent) {
    // Joins the segments into one string and records a span for each added one. Segments "so" and
    // an added "," give the text "so," with one span at start 2, length 1.
    QString text;
    std::vector<EditorWidgets::FormattedText::Span> spans;
    for (const StyleSampleSegment& segment : sample) {
        const QString part = q(segment.text);
        if (segment.added) {
            EditorWidgets::FormattedText::Span span;
            // Must be taken before part is appended at the end of the loop, or the highlight would
            // begin behind its own run. Both numbers count QString's UTF-16 units, not the bytes
            // of segment.text: "é" counts as one here although UTF-8 needs two bytes for it.
            span.start = static_cast<int>(text.size());
            span.length = static_cast<int>(part.size());
            span.colour = Names::palettePrimaryText;
            span.background = Names::highlightFill;
            spans.push_back(span);
        }
        text += part;
    }
    return new EditorWidgets::FormattedText(text, DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText,
                                            std::move(spans), parent);
}

// A borderless press area over a card of content, reporting itself to
// assistive technologies with a label, a value and the selected state.
class StylePressCard : public QAbstractButton, public DesignAccessibleElement {
public:
    // Pass paintsCard as true when the button is the whole card, as in toneCard(), and as false
    // when it lies within a StyleLevelCard, which draws the background itself. The selected state
    // is reported to assistive technologies in both cases.
    StylePressCard(QString label, QString value, QString hint, bool selected, bool paintsCard,
                   QWidget* parent = nullptr)
        : QAbstractButton(parent), label_(std::move(label)), value_(std::move(value)), hint_(std::move(hint)),
          selected_(selected), paintsCard_(paintsCard) {
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the card, but a mouse click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool selected() const { return selected_; }
    // The layout of the content decides the size; 160 by 120 is used just while no layout is
    // installed.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(160, 120); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    // This pair lets the wrapped texts inside claim more height as the card gets narrower. Without
    // a layout the card reports no such dependence, and -1 is Qt's value for having no preferred
    // height.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override {
        switch (kind) {
            case QAccessible::Name: return label_;
            case QAccessible::Value: return value_;
            case QAccessible::Help: return hint_;
            default: return {};
        }
    }
    // The button is not made checkable, so a click does not toggle anything by itself. The
    // selection is fixed at construction and changes when the page builds a new card.
    QAccessible::State accessibleState() const override {
        QAccessible::State state;
        state.selectable = true;
        state.selected = selected_;
        return state;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // QAbstractButton leaves painting to its subclasses, so returning here makes the button
        // transparent. Painting anyway would put a second border and check mark inside those of
        // the surrounding StyleLevelCard.
        if (!paintsCard_) return;
        QPainter painter(this);
        paintSelectableCard(painter, *this, selected_);
    }

private:
    QString label_, value_, hint_;
    bool selected_;
    bool paintsCard_;
};

// The tone card: title, description and the samples box.
StylePressCard* toneCard(const StyleToneCardModel& card, std::function<void()> action) {
    auto* view = new StylePressCard(q(card.accessibilityLabel()), q(card.accessibilityValue()), q(card.description),
                                    card.selected, true);
    // StylePageView::control() finds widgets by this object name.
    view->setObjectName(q(card.identifier));
    // Installing the layout on view gives the widgets added to it view as their parent, which the
    // findChildren() call further down depends on.
    auto* column = bareLayout(new QVBoxLayout(view), 8);
    column->setContentsMargins(14, 14, 14, 12);
    column->addWidget(textView(card.title, styleText(DesignFont::serif(20), Names::palettePrimaryText, false)));
    column->addWidget(textView(card.description, styleText(DesignFont::sans(Weight::regular, 12),
                                                           Names::paletteCaptionText)));
    auto* box = new StyleBox(Names::pageSurface, 8, false);
    auto* samples = bareLayout(new QVBoxLayout(box), 4);
    samples->setContentsMargins(11, 9, 11, 9);
    for (const RenderedSample& sample : card.rendered) samples->addWidget(sampleView(sample, box));
    column->addWidget(box);
    column->addStretch(1);
    // Lets presses on the title, the description or a sample go through to the button behind them.
    // It has to come after everything is in the card, because findChildren() returns the children
    // that exist at that moment; it also reaches nested ones such as the samples in their box.
    for (QWidget* child : view->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The connection uses the card as its context object, so the action goes away together with
    // the card.
    QObject::connect(view, &QAbstractButton::clicked, view, std::move(action));
    return view;
}

// A borderless underlined text button in a given font and colour.
class StyleLinkButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    // The label is the accessible name, and an empty one means that the visible text serves as the
    // name. Tracking and underline are put into font_ once, so that measuring and drawing use the
    // same font.
    StyleLinkButton(QString text, QString label, QFont font, double tracking, QWidget* parent = nullptr)
        : QAbstractButton(parent), text_(std::move(text)), label_(std::move(label)),
          font_(DesignDrawing::tracked(std::move(font), tracking)) {
        font_.setUnderline(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    // Measured with font_, letter spacing included; a plain copy of the font would give a width
    // too small for tracked text. Two more pixels are added as slack at the right.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font_);
        return {DesignDrawing::wholePoints(metrics.horizontalAdvance(text_)) + 2,
                DesignDrawing::wholePoints(metrics.height())};
    }
    QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
    QString accessibleText(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? (label_.isEmpty() ? text_ : label_) : QString();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The button paints itself entirely, so the disabled look has to be produced here as well.
        if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
        painter.setFont(font_);
        painter.setPen(colourOf(*this, Names::palettePrimaryText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_, label_;
    QFont font_;
};

// The 6-point dot before "READY".
class StyleReadyDot final : public QWidget {
public:
    StyleReadyDot() { setFixedSize(6, 6); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colourOf(*this, Names::readyDot));
        painter.drawEllipse(QRectF(rect()));
    }
};

// The card of a level: the background and check, the press area and the status line.
class StyleLevelCard final : public QWidget {
public:
    // The press area and the status line are separate children of this card. A click on a link in
    // the status line therefore does not also choose the level.
    explicit StyleLevelCard(bool selected) : selected_(selected) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Passes on the layout's dependence of height on width, so that wrapped texts inside the press
    // area can make the card taller.
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintSelectableCard(painter, *this, selected_);
    }

private:
    bool selected_;
};

// The member icon: 24 x 24, a globe, the application's icon or its monogram.
class StyleMemberIcon final : public QWidget {
public:
    StyleMemberIcon(const StyleMemberIconModel& model, QIcon icon) : model_(model), icon_(std::move(icon)) {
        setFixedSize(24, 24);
        // The icon adds nothing for a screen reader: the member's name is in the text beside it
        // and on the row itself.
        setAccessibleName(QString());
    }
    bool showsAppIcon() const { return !icon_.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(rect());
        // The order of the three cases is the rule: a website gets the globe whatever icon was
        // passed, then comes the application's icon, and the monogram is what is left when there
        // is no icon.
        if (model_.kind == StyleMemberIconModel::Kind::globe) {
            DesignDrawing::fillRounded(painter, box, 6, colourOf(*this, Names::highlightFill));
            DesignSymbols::draw(painter, "globe", box.adjusted(5, 5, -5, -5), colourOf(*this, Names::paletteCaptionText));
            return;
        }
        if (!icon_.isNull()) {
            icon_.paint(&painter, rect());
            return;
        }
        // A model without a colour falls back to the muted text colour. QColor::fromRgb() ignores
        // the alpha part of the number, so a given colour is drawn opaque even if its top byte is
        // zero.
        const QColor fill = model_.colour ? QColor::fromRgb(*model_.colour) : colourOf(*this, Names::paletteMutedText);
        DesignDrawing::fillRounded(painter, box, 6, fill);
        painter.setPen(Qt::white);
        painter.setFont(DesignFont::sans(Weight::semibold, 12));
        painter.drawText(box, Qt::AlignCenter, q(model_.letter));
    }

private:
    StyleMemberIconModel model_;
    QIcon icon_;
};

// The add menu's button: a plus on a small highlight square and the text.
class StyleAddMenuButton final : public QAbstractButton, public DesignAccessibleElement {
public:
    StyleAddMenuButton(QString text, QString label) : text_(std::move(text)), label_(std::move(label)) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(DesignFont::sans(Weight::medium, 12));
        // The 28 is the square of 20 plus a gap of 8, and paintEvent() starts the text at the same
        // 28. Change the two together. A text that measures 100 asks for 28 + 100 + 2 = 130.
        return {28 + DesignDrawing::wholePoints(metrics.horizontalAdvance(text_)) + 2, 24};
    }
    // Tells assistive technologies that pressing the button opens a menu, not that it acts at
    // once.
    QAccessible::Role accessibleRole() const override { return QAccessible::ButtonMenu; }
    QString accessibleText(QAccessible::Text kind) const override {
        return kind == QAccessible::Name ? label_ : QString();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) painter.setOpacity(DesignDrawing::disabledOpacity);
        // Two pixels above and below centre the square in the hinted height: 2 + 20 + 2 = 24.
        const QRectF square(0, 2, 20, 20);
        DesignDrawing::fillRounded(painter, square, 5, colourOf(*this, Names::highlightFill));
        DesignSymbols::draw(painter, "plus", square.adjusted(5, 5, -5, -5), colourOf(*this, Names::palettePrimaryText),
                            Weight::semibold);
        painter.setFont(DesignFont::sans(Weight::medium, 12));
        painter.setPen(colourOf(*this, Names::palettePrimaryText));
        painter.drawText(QRectF(28, 0, width() - 28, height()), Qt::AlignLeft | Qt::AlignVCenter, text_);
    }

private:
    QString text_, label_;
};

// Callers spell out V because the compiler cannot deduce it from a lambda passed as a
// std::function. The popup comes back without a parent, so it must be put into a layout.
template <class V>
DesignPopup<V>* stylePopup(const StylePopupModel<V>& model, std::function<void(const V&)> choose) {
    std::vector<DesignChoice<V>> choices;
    for (const StyleChoice<V>& choice : model.choices) choices.push_back({q(choice.label), choice.value});
    // The current value is a copy taken at build time. The popup reads that copy and not the
    // settings model, so a changed setting reaches it through a rebuilt page.
    auto* popup = new DesignPopup<V>(q(model.title), {[current = model.current] { return current; }, std::move(choose)},
                                     std::move(choices));
    popup->setObjectName(q(model.identifier));
    popup->setAccessibleName(q(model.title));
    return popup;
}

// The views go from top to bottom in the given order and become children of the column. A null
// entry has no meaning here, unlike in rowOf().
QWidget* columnOf(const DesignViews& views, int spacing, QWidget* parent = nullptr) {
    auto* column = new QWidget(parent);
    auto* layout = bareLayout(new QVBoxLayout(column), spacing);
    for (QWidget* view : views) layout->addWidget(view);
    return column;
}

// A null entry stands for a stretch that takes the free width. {add, nullptr} keeps the button at
// the left, while {eyebrow, nullptr, caption} pushes the caption to the right edge.
QWidget* rowOf(const DesignViews& views, int spacing, Qt::Alignment alignment = Qt::AlignVCenter) {
    auto* row = new QWidget;
    auto* layout = bareLayout(new QHBoxLayout(row), spacing);
    for (QWidget* view : views) {
        if (view) layout->addWidget(view, 0, alignment);
        else layout->addStretch(1);
    }
    return row;
}

// The tone pop-up, the cleanup pop-up and the remove button of a rule's row.
struct RuleControls {
    // The three are plain pointers without a parent, so whoever receives them must place all three
    // in a row. One left out would have no owner to delete it.
    QWidget* tone;
    QWidget* cleanup;
    QWidget* remove;
};

// Works for both kinds of row because it needs just the fields tone, cleanup and removeLabel. What
// a choice does is left to the three handlers: member rows pass functions of StyleMembers, own
// rules those of StyleOwnRules.
template <class Row>
RuleControls ruleControls(const Row& row, int removeSide, qreal removeGlyph, const char* removeName,
                          std::function<void(const std::string&)> tone,
                          std::function<void(const std::optional<CleanupLevel>&)> level, std::function<void()> remove) {
    auto* button = new EditorWidgets::SymbolButton("xmark", removeSide, removeGlyph, Names::paletteMutedText,
                                                   q(row.removeLabel), nullptr);
    // The rows of a card share this name, so a lookup through StylePageView::control() yields the
    // first visible button with it.
    button->setObjectName(removeName);
    QObject::connect(button, &QAbstractButton::clicked, button, std::move(remove));
    return {stylePopup<std::string>(row.tone, std::move(tone)),
            stylePopup<std::optional<CleanupLevel>>(row.cleanup, std::move(level)), button};
}

// The domain field: a plain input that follows the appearance's ink.
class StyleDomainField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* event) override {
        // Runs before the base class draws, so that this same paint already has the right colours.
        // It is repeated at each paint because the appearance can change while the field is open.
        EditorWidgets::followAppearance(*this, {this});
        QLineEdit::paintEvent(event);
    }
};

// A member row: everything on one line when it fits; else the pop-ups on a
// second line under the name; else each pop-up on a line of its own.
QWidget* memberRowLayout(QWidget* icon, QWidget* name, QWidget* badge, QWidget* tone, QWidget* cleanup,
                         QWidget* remove) {
    auto* row = new QWidget;
    // The parts are given their parent here because the layouts below receive them through
    // addItem(), which, unlike addWidget(), does not reparent. Each part also appears in three
    // arrangements, while a widget can have just one parent.
    for (QWidget* part : {icon, name, badge, tone, cleanup, remove}) part->setParent(row);
    auto* layout = new FirstFitLayout(row);
    layout->setContentsMargins(DesignRow::sideInset, 8, DesignRow::sideInset, 8);
    // On one line the name asks for the same width on every row, so that the
    // rows of a card choose alike; it wraps rather than being cut.
    const auto line = [name](std::initializer_list<QWidget*> parts, int indent = 0, bool oneLine = false) {
        // A null part becomes a stretch, as in rowOf(). The layout is made without a widget
        // because it is one piece of an arrangement and not the layout of the row.
        auto* box = bareLayout(new QHBoxLayout, 8);
        if (indent > 0) box->addSpacing(indent);
        for (QWidget* part : parts) {
            // The fixed wish of 120 applies to the name alone and to the one-line arrangement
            // alone. With the name's natural width, a long name would break its row in two while
            // its neighbours stayed on one line.
            const std::optional<int> ideal = oneLine && part == name ? std::optional(120) : std::nullopt;
            if (part) box->addItem(new SizedItem(part, ideal, ideal, Qt::AlignVCenter));
            else box->addStretch(1);
        }
        return box;
    };
    // Arrangements are added from the widest to the narrowest, since the first one that fits is
    // taken. Adding a narrower one earlier would keep the one-line form from being chosen.
    layout->addArrangement(line({icon, name, nullptr, badge, tone, cleanup, remove}, 0, true));
    auto* two = bareLayout(new QVBoxLayout, 6);
    two->addLayout(line({icon, name, nullptr, badge, remove}));
    // The indent of 32 is the icon's 24 plus the spacing of 8, so the pop-ups start exactly under
    // the name.
    two->addLayout(line({tone, cleanup, nullptr}, 32));
    layout->addArrangement(two);
    auto* three = bareLayout(new QVBoxLayout, 6);
    three->addLayout(line({icon, name, nullptr, badge, remove}));
    three->addLayout(line({tone, nullptr}, 32));
    three->addLayout(line({cleanup, nullptr}, 32));
    layout->addArrangement(three);
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return row;
}

}  // namespace

// --- The tab bar -------------------------------------------------------------

StyleTabButton::StyleTabButton(StyleTab tab, bool selected, QWidget* parent)
    : QAbstractButton(parent), tab_(std::move(tab)), selected_(selected) {
    setObjectName(q(tab_.identifier()));
    setCursor(Qt::PointingHandCursor);
    // The buttons do not take the focus; the tab bar does, and it handles the arrow keys for all
    // of them.
    setFocusPolicy(Qt::NoFocus);
}

// The extra 12 of height is split in paintEvent() between the gap and the bar. With a font height
// of 16 the button is 28 high: the text is centred in the top 18, the selected bar fills 26 to 28,
// and 8 pixels stay free between them.
QSize StyleTabButton::sizeHint() const {
    const QFontMetricsF metrics(DesignFont::sans(Weight::medium, 13));
    return {DesignDrawing::wholePoints(metrics.horizontalAdvance(q(tab_.title()))) + 2,
            DesignDrawing::wholePoints(metrics.height()) + 12};
}

QString StyleTabButton::accessibleText(QAccessible::Text kind) const {
    return kind == QAccessible::Name ? q(tab_.title()) : QString();
}

QAccessible::State StyleTabButton::accessibleState() const {
    QAccessible::State state;
    state.selectable = true;
    state.selected = selected_;
    return state;
}

void StyleTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(DesignFont::sans(Weight::medium, 13));
    painter.setPen(colourOf(*this, selected_ ? Names::palettePrimaryText : Names::paletteCaptionText));
    painter.drawText(QRectF(rect()).adjusted(0, 0, 0, -10), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     q(tab_.title()));
    if (selected_) painter.fillRect(QRectF(0, height() - 2, width(), 2), colourOf(*this, Names::palettePrimaryText));
}

StyleTabBarView::StyleTabBarView(Binding<StyleTab> selection, QWidget* parent)
    : QWidget(parent), selection_(std::move(selection)) {
    setAccessibleName(q(Texts::tabBarLabel));
    setFocusPolicy(Qt::StrongFocus);
    auto* row = bareLayout(new QHBoxLayout(this), 22);
    // The stretch stays the last item and keeps the buttons at the left. refresh() inserts the
    // buttons by index in front of it, so it must not remove this item.
    row->addStretch(1);
    tracking_.start(*this, [this] { refresh(); });
}

void StyleTabBarView::refresh() {
    const StyleTab now = selection_.get();
    // An unchanged selection leaves the buttons alone, so a repeated call costs nothing and does
    // not replace a button under the pointer.
    if (shown_ == now) return;
    shown_ = now;
    auto* row = static_cast<QHBoxLayout*>(layout());
    // Buttons are replaced because their selected state is fixed at construction. deleteLater() is
    // needed since this can be reached from a click on one of these very buttons, and a direct
    // delete would destroy the sender while its signal is still being handled.
    for (StyleTabButton* button : buttons_) {
        row->removeWidget(button);
        button->deleteLater();
    }
    buttons_.clear();
    int index = 0;
    for (const StyleTab& tab : StyleTabBar::buttons()) {
        auto* button = new StyleTabButton(tab, tab == now, this);
        // The tab is captured by value, as the loop variable is gone by the time of a click. The
        // click only sets the selection; the new look comes from refresh().
        connect(button, &QAbstractButton::clicked, this, [this, tab] { selection_.set(tab); });
        row->insertWidget(index++, button, 0, Qt::AlignBottom);
        buttons_.push_back(button);
    }
    update();
}

// Left and Right ask StyleTabBar::step() for the neighbour by -1 or +1. When it returns nothing,
// or for other keys, the event goes on to QWidget, which ignores it so that the parent gets a
// chance to handle it.
void StyleTabBarView::keyPressEvent(QKeyEvent* event) {
    const int delta = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? +1 : 0;
    const std::optional<StyleTab> next = delta == 0 ? std::nullopt : StyleTabBar::step(selection_.get(), delta);
    if (next) selection_.set(*next);
    DesignDrawing::finishKeyPress(*event, next.has_value());
    if (!next) QWidget::keyPressEvent(event);
}

void StyleTabBarView::paintEvent(QPaintEvent*) {
    // The divider runs along the bottom, under the buttons' underline bars.
    QPainter painter(this);
    painter.fillRect(QRectF(0, height() - 1, width(), 1), colourOf(*this, Names::divider));
}

// --- The page ----------------------------------------------------------------

StylePageView::StylePageView(SettingsModel& model, SettingsActions actions, StylePageServices services,
                             QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), services_(std::move(services)) {
    // The order of the items is fixed: the tab bar at 0, then the content, then the stretch.
    // rebuild() inserts the content at index 1, so a new item above it would require a change
    // there.
    stack_ = bareLayout(new QVBoxLayout(this), 18);
    // The tab bar keeps no selection of its own to decide from. It reads tab_ and writes through
    // selectTab(), the same way the links of the Cleanup tab take.
    tabBar_ = new StyleTabBarView({[this] { return tab_.get(); }, [this](const StyleTab& tab) { selectTab(tab); }},
                                  this);
    stack_->addWidget(tabBar_);
    stack_->addStretch(1);
    if (actions_.cleaner) {
        // The notification comes through the main queue and may arrive when the page is already
        // gone; the QPointer is null by then and the call does nothing. The state passed along is
        // not used, because read() takes what it needs from the cleaner itself.
        QPointer<StylePageView> self(this);
        cleanerChanges_ = actions_.cleaner->observeState(MainQueue::shared(), [self](const CleanerState&) {
            if (self) self->tracking_.run();
        });
    }
    // Comes last because refresh() uses stack_, actions_ and services_, which must be in place
    // before it can run.
    tracking_.start(*this, [this] { refresh(); });
}

StylePageView::~StylePageView() = default;

void StylePageView::selectTab(const StyleTab& tab) { tab_.set(tab); }

// Collects the state the page is built from into a value that can be compared. A new piece of the
// page that should appear or change by itself has to be represented in Shown, or refresh() sees no
// difference and keeps the old widgets.
StylePageView::Shown StylePageView::read() const {
    Shown shown;
    shown.tab = tab_.get();
    if (shown.tab.isCleanup()) {
        // The Basic example is made afresh each time the tab is read.
        shown.cleanup = StyleCleanupScreen::of(model_, actions_.cleaner.get(), basicSample(services_.tagger));
        // The other fields stay empty on the Cleanup tab, which has no context. The code after
        // this return dereferences tab.context and relies on that case having been left.
        return shown;
    }
    const StyleContextID context = *shown.tab.context;
    shown.context = StyleContextScreen::of(model_, context);
    shown.error = model_.appStylesError.get();
    if (context == StyleContextID::other) {
        // The Other tab gets the own rules, the remaining contexts get their members.
        // buildContextTab() depends on this split when it dereferences shown.members.
        shown.ownRules = StyleOwnRulesScreen::of(model_);
    } else {
        // The lambda captures its own copy of this handle instead of reaching through the page.
        // With no applications at hand it answers false, so no application counts as installed.
        const auto applications = services_.applications;
        shown.members = StyleMembersScreen::of(model_, context, [applications](const std::string& bundleID) {
            return applications && isAppInstalled(bundleID, *applications);
        });
        // find() is used because read() is const and must not create a form just by looking. The
        // open state is part of Shown, so opening or closing the form rebuilds the card. The typed
        // domain is left out on purpose of this comparison: with it, a rebuild could replace the
        // field and lose the cursor in the middle of typing.
        const auto form = forms_.find(context);
        shown.formOpen = form != forms_.end() && form->second.addingSite;
    }
    return shown;
}

void StylePageView::refresh() {
    Shown shown = read();
    // built_ is empty at first, so the first run goes on to build. Later runs stop here when
    // nothing visible has changed, which keeps focus, open menus and half-typed text in place.
    if (built_ && *built_ == shown) return;
    built_ = std::move(shown);
    rebuild(*built_);
}

void StylePageView::rebuild(const Shown& shown) {
    if (content_) {
        // The old content is hidden at once because deleteLater() removes it only when control
        // returns to the event loop. Deleting it directly is not possible here, since a click
        // handler of one of its own buttons may have led to this call.
        content_->hide();
        stack_->removeWidget(content_);
        content_->deleteLater();
    }
    // Points into the old content, so it is cleared before building. buildContextTab() sets it
    // again; the Cleanup tab leaves it null.
    body_ = nullptr;
    content_ = shown.cleanup ? buildCleanupTab(*shown.cleanup) : buildContextTab(shown);
    content_->setParent(this);
    stack_->insertWidget(1, content_);
    // A child added to a parent that is already visible has to be shown explicitly.
    content_->show();
}

QWidget* StylePageView::control(const QString& identifier) const {
    if (!content_) return nullptr;
    // Tab buttons sit in the tab bar and not in content_, so they are searched separately. A name
    // with this prefix that matches no button falls through to the search of the content.
    if (identifier.startsWith("style-tab-")) {
        for (StyleTabButton* button : tabBar_->buttons())
            if (button->objectName() == identifier) return button;
    }
    // Several widgets can share a name, as the remove buttons do, and the first visible one is
    // returned. isVisibleTo() asks whether the widget would show if content_ did, so the lookup
    // also works while the page itself is off screen.
    for (QWidget* child : content_->findChildren<QWidget*>(identifier))
        if (child->isVisibleTo(content_)) return child;
    return nullptr;
}

// Index 1 is the narrow arrangement, which buildContextTab() adds second. On the Cleanup tab body_
// is null and the answer is false.
bool StylePageView::helpStacked() const { return body_ && body_->chosen() == 1; }

QWidget* StylePageView::buildContextTab(const Shown& shown) {
    // Needs shown.context, which read() fills for every tab except Cleanup.
    const StyleContextScreen& screen = *shown.context;
    const StyleContextID context = screen.context;
    DesignViews blocks;

    // The tone section.
    DesignViews tone{new DesignEyebrow(q(screen.toneEyebrow))};
    auto* cards = new QWidget;
    auto* cardRow = bareLayout(new QHBoxLayout(cards), 12);
    for (const StyleToneCardModel& card : screen.toneCards) {
        // Context and preset are captured by value, because shown and its cards are overwritten by
        // the next refresh while this button may still be waiting for deletion.
        cardRow->addWidget(toneCard(card, [this, context, preset = card.preset] {
            model_.setContextTone(context, preset);
        }));
    }
    tone.push_back(cards);
    if (screen.customToneNote)
        tone.push_back(textView(*screen.customToneNote, styleText(DesignFont::sans(Weight::regular, 11.5),
                                                                 Names::paletteCaptionText)));
    blocks.push_back(columnOf(tone, 8));

    // The body: members and help side by side, or stacked.
    QWidget* members = nullptr;
    if (screen.isOther) {
        members = columnOf({new DesignEyebrow(q(Texts::countsAsOtherEyebrow)),
                            new DesignCard(builderOf({new DesignRow(q(Texts::countsAsOtherTitle),
                                                                    q(Texts::countsAsOtherDetail), {})}))},
                           8);
    } else {
        // Dereferences without a test: read() sets members for each context other than Other, so
        // screen.isOther has to agree with that.
        members = buildMembersCard(*shown.members);
    }
    QWidget* help = buildHelpColumn(screen);
    auto* body = new QWidget;
    body_ = new FirstFitLayout(body);
    auto* wide = bareLayout(new QHBoxLayout, 16);
    // Side by side the two parts ask for 280 + 16 + 260 = 556 pixels. Width beyond that goes to
    // the members through the stretch on item 0, and the help column keeps its own.
    wide->addItem(new SizedItem(members, 280, 280, Qt::AlignTop));
    wide->addItem(new SizedItem(help, 260, 260, Qt::AlignTop));
    wide->setStretch(0, 1);
    auto* narrow = bareLayout(new QVBoxLayout, 16);
    narrow->addItem(new SizedItem(members));
    narrow->addItem(new SizedItem(help));
    // The order carries meaning twice: the wide form is tried first, and helpStacked() takes index
    // 1 to be the narrow one.
    body_->addArrangement(wide);
    body_->addArrangement(narrow);
    blocks.push_back(body);

    // On the Other tab the error has a row of its own below the body. The remaining contexts show
    // theirs inside the members card, so it is not added here for them.
    if (screen.isOther) {
        if (shown.error) blocks.push_back(buildErrorRow(*shown.error));
        if (shown.ownRules) blocks.push_back(buildOwnRules(*shown.ownRules));
    }
    return columnOf(blocks, 22);
}

QWidget* StylePageView::buildHelpColumn(const StyleContextScreen& screen) {
    auto* box = new StyleBox(Names::paletteSurface, 10, true);
    auto* inside = bareLayout(new QVBoxLayout(box), 6);
    inside->setContentsMargins(14, 12, 14, 12);
    inside->addWidget(textView(Texts::cleanupHereTitle, styleText(DesignFont::sans(Weight::medium, 13),
                                                                  Names::palettePrimaryText)));
    inside->addWidget(textView(screen.cleanupHelp, styleText(DesignFont::sans(Weight::regular, 11.5),
                                                             Names::paletteCaptionText)));
    const StyleContextID context = screen.context;
    // The left alignment keeps the popup at its own width; without it the layout would stretch it
    // across the box.
    inside->addWidget(stylePopup<std::optional<CleanupLevel>>(
                          screen.cleanupHere,
                          [this, context](const std::optional<CleanupLevel>& level) {
                              model_.setContextLevel(context, level);
                          }),
                      0, Qt::AlignLeft);
    auto* column = columnOf({box, textView(screen.hint, styleText(DesignFont::sans(Weight::regular, 11.5),
                                                                  Names::paletteMutedText))},
                            10);
    // The drop is applied as the top margin of the whole column, so box and hint move down
    // together.
    column->layout()->setContentsMargins(0, screen.helpDrop, 0, 0);
    return column;
}

QWidget* StylePageView::buildErrorRow(const std::string& error) {
    auto* text = textView(error, styleText(DesignFont::sans(Weight::regular, 11.5), Names::error));
    // Lets the message take the free width and wrap, which leaves the Reload button at the right
    // edge.
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* reload = new DesignButton(q(Texts::reload), {DesignButtonStyle::Kind::secondary});
    reload->setObjectName("style-reload");
    connect(reload, &QAbstractButton::clicked, this, [this] { model_.reload(); });
    QWidget* row = rowOf({text, reload}, 12);
    row->setObjectName("style-error-row");
    row->layout()->setContentsMargins(DesignRow::sideInset, 8, DesignRow::sideInset, 8);
    return row;
}

QWidget* StylePageView::buildWebsiteForm(StyleContextID context) {
    // The [] creates an empty form if there is none yet. The handlers below look the form up again
    // by context instead of holding this reference.
    StyleWebsiteForm& form = forms_[context];
    auto* frame = new EditorWidgets::FieldFrame(nullptr);
    // Starts with the stored domain, so that text typed earlier survives when the card is rebuilt
    // for another reason or the user comes back from another tab.
    auto* field = new StyleDomainField(q(form.domain), frame);
    EditorWidgets::plainInput(*field, DesignFont::sans(Weight::regular, 13));
    bareLayout(new QHBoxLayout(frame), 0)->addWidget(field);
    frame->layout()->setContentsMargins(8, 4, 8, 4);
    field->setPlaceholderText(q(Texts::domainPlaceholder));
    field->setAccessibleName(q(Texts::domainLabel));
    field->setObjectName(q(Texts::domainIdentifier));
    auto* add = new DesignButton(q(Texts::add), {DesignButtonStyle::Kind::primary});
    add->setObjectName("style-website-add");
    add->setEnabled(form.canAdd());
    auto* cancel = new DesignButton(q(Texts::cancel), {DesignButtonStyle::Kind::secondary});
    cancel->setObjectName("style-website-cancel");
    // textEdited is sent for the user's own edits and not for setText(). The handler stores the
    // text and updates the Add button directly, without tracking_.run(), so the field stays as it
    // is while typing. The captured button shares a row with the field and is deleted along with
    // it.
    connect(field, &QLineEdit::textEdited, field, [this, context, add](const QString& text) {
        forms_[context].domain = text.toStdString();
        add->setEnabled(forms_[context].canAdd());
    });
    // Shared by the Return key and the Add button. The run afterwards makes the page read the form
    // again, so that a change in its open state takes effect.
    const auto submit = [this, context] {
        StyleMembers::submit(model_, context, forms_[context]);
        tracking_.run();
    };
    connect(field, &QLineEdit::returnPressed, this, submit);
    connect(add, &QAbstractButton::clicked, this, submit);
    // Assigning a fresh form discards the typed domain as well, so the next opening begins with an
    // empty field.
    connect(cancel, &QAbstractButton::clicked, this, [this, context] {
        forms_[context] = {};
        tracking_.run();
    });
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QWidget* row = rowOf({frame, add, cancel}, 8);
    row->layout()->setContentsMargins(DesignRow::sideInset, 8, DesignRow::sideInset, 8);
    return row;
}

QWidget* StylePageView::buildMembersCard(const StyleMembersScreen& screen) {
    const StyleContextID context = screen.context;
    DesignViews rows;
    for (const StyleMemberRowModel& member : screen.rows) {
        QIcon icon;
        // The file is looked up for application icons alone. If there is none, icon stays null and
        // StyleMemberIcon draws the monogram.
        if (member.icon.kind == StyleMemberIconModel::Kind::appIcon && services_.applications) {
            if (const auto file = services_.applications->iconFile(member.icon.bundleID))
                icon = QIcon(QString::fromStdString(file->string()));
        }
        auto* iconView = new StyleMemberIcon(member.icon, icon);
        auto* name = textView(member.name, styleText(DesignFont::sans(Weight::medium, 13), Names::palettePrimaryText));
        name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        DesignText::Style badgeStyle = styleText(DesignFont::mono(9.5), Names::paletteMutedText, false);
        badgeStyle.tracking = 1.2;
        auto* badge = textView(member.badge, badgeStyle);
        // Each handler keeps its own copy of the member. A reference would point into built_,
        // which refresh() overwrites as soon as the choice has changed the settings.
        const RuleControls controls = ruleControls(
            member, 22, 9, "style-member-remove",
            [this, member](const std::string& value) { StyleMembers::chooseTone(model_, member, value); },
            [this, member](const std::optional<CleanupLevel>& level) { StyleMembers::chooseLevel(model_, member, level); },
            [this, context, member] { StyleMembers::remove(model_, context, member); });
        QWidget* row = memberRowLayout(iconView, name, badge, controls.tone, controls.cleanup, controls.remove);
        row->setObjectName("style-member-row");
        row->setAccessibleName(q(member.name));
        // Disabling the row also disables the pop-ups and the remove button in it, as Qt passes
        // the state on to child widgets.
        row->setEnabled(member.enabled);
        rows.push_back(row);
    }
    const auto form = forms_.find(context);
    // An open form comes after the listed members and before the add button. Forms are kept per
    // context and switching tabs does not clear them, so one left open under Work is still there
    // on return.
    if (form != forms_.end() && form->second.addingSite) rows.push_back(buildWebsiteForm(context));

    auto* add = new StyleAddMenuButton(q(screen.addMenuLabel), q(screen.addMenuAccessibilityLabel));
    add->setObjectName(q(Texts::addMemberIdentifier));
    add->setEnabled(screen.addMenuEnabled);
    // The button owns the menu, so both disappear together when the card is rebuilt.
    auto* menu = new QMenu(add);
    menu->setObjectName("style-add-member-menu");
    menu->addAction(q(Texts::chooseApplicationItem), this, [this, context] { model_.chooseApplication(context); });
    menu->addAction(q(Texts::addWebsiteItem), this, [this, context] {
        // Setting the flag changes nothing on screen by itself; the run after it lets read()
        // notice formOpen and rebuild the card with the form.
        forms_[context].addingSite = true;
        tracking_.run();
    });
    // popup() returns at once instead of blocking like exec(). The point (0, height) is the
    // button's lower left corner, so the menu opens just beneath it.
    connect(add, &QAbstractButton::clicked, menu, [add, menu] { menu->popup(add->mapToGlobal(QPoint(0, add->height()))); });
    QWidget* addRow = rowOf({add, nullptr}, 8);
    addRow->layout()->setContentsMargins(DesignRow::sideInset, 10, DesignRow::sideInset, 10);
    rows.push_back(addRow);
    if (screen.error) rows.push_back(buildErrorRow(*screen.error));
    return columnOf({new DesignEyebrow(q(screen.eyebrow)), new DesignCard(builderOf(rows))}, 8);
}

QWidget* StylePageView::buildOwnRules(const StyleOwnRulesScreen& screen) {
    DesignViews rows;
    for (const StyleOwnRuleRowModel& rule : screen.rows) {
        // As with the members, the handlers copy the rule because the screen it came from does not
        // outlive the next refresh.
        const RuleControls controls = ruleControls(
            rule, 28, 10, "style-rule-remove",
            [this, rule](const std::string& value) { StyleOwnRules::chooseTone(model_, rule, value); },
            [this, rule](const std::optional<CleanupLevel>& level) { StyleOwnRules::chooseLevel(model_, rule, level); },
            [this, rule] { StyleOwnRules::remove(model_, rule); });
        // An absent detail is passed on as an empty optional and not as an empty string, which
        // keeps the two cases apart for DesignRow.
        auto* row = new DesignRow(q(rule.title), rule.detail ? std::optional(q(*rule.detail)) : std::nullopt,
                                  builderOf({controls.tone, controls.cleanup, controls.remove}));
        row->setObjectName("style-rule-row");
        row->setEnabled(rule.enabled);
        rows.push_back(row);
    }
    DesignText::Style footnote = styleText(DesignFont::sans(Weight::regular, 11.5), Names::paletteCaptionText);
    footnote.insets = QMargins(4, 0, 4, 0);
    auto* column = columnOf({new DesignEyebrow(q(screen.eyebrow)), new DesignCard(builderOf(rows)),
                             textView(screen.footnote, footnote)},
                            8);
    column->setObjectName("style-own-rules");
    return column;
}

QWidget* StylePageView::buildCleanupTab(const StyleCleanupScreen& screen) {
    using Link = StyleLevelCardModel::Link;
    DesignViews blocks;

    // The level block.
    auto* header = rowOf({new DesignEyebrow(q(Texts::levelEyebrow)), nullptr,
                          textView(Texts::runsOnThisComputer, captionStyle())},
                         8);
    // The cards are collected in a widget of their own so that their widths can be evened out once
    // all of them exist.
    auto* cards = new QWidget;
    auto* cardRow = bareLayout(new QHBoxLayout(cards), 12);
    for (const StyleLevelCardModel& card : screen.cards) {
        auto* view = new StyleLevelCard(card.selected);
        auto* column = bareLayout(new QVBoxLayout(view), 8);
        column->setContentsMargins(14, 14, 14, 12);
        // The example text doubles as the accessible value. The last argument is false because
        // StyleLevelCard around the button already paints the card.
        auto* press = new StylePressCard(q(card.accessibilityLabel()), q(card.example), {}, card.selected, false);
        press->setObjectName(q(card.identifier));
        auto* inside = bareLayout(new QVBoxLayout(press), 8);
        // A level that cannot run here is drawn in the muted colour.
        inside->addWidget(textView(card.title, styleText(DesignFont::serif(20),
                                                         card.available ? Names::palettePrimaryText
                                                                        : Names::paletteMutedText,
                                                         false)));
        inside->addWidget(textView(card.description, styleText(DesignFont::sans(Weight::regular, 12),
                                                               card.available ? Names::paletteCaptionText
                                                                              : Names::paletteMutedText)));
        auto* box = new StyleBox(Names::pageSurface, 8, false);
        auto* boxLayout = bareLayout(new QVBoxLayout(box), 0);
        boxLayout->setContentsMargins(11, 9, 11, 9);
        boxLayout->addWidget(textView(card.example, styleText(DesignFont::sans(Weight::regular, 11.5),
                                                              Names::paletteCaptionText)));
        inside->addWidget(box);
        // Runs before the status line is built and searches the press area alone, so the link in
        // the status line keeps receiving clicks.
        for (QWidget* child : press->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(press, &QAbstractButton::clicked, this,
                [this, level = card.level] { StyleCleanup::chooseLevel(model_, level); });
        column->addWidget(press);
        // The status lines of all cards stand on the cards' common bottom.
        column->addStretch(1);

        DesignViews status;
        if (card.readyDot) status.push_back(new StyleReadyDot);
        // The caption keeps to one line, smaller when the card is narrow.
        DesignText::Style caption = captionStyle();
        caption.fitsWidth = true;
        status.push_back(textView(card.caption, caption));
        if (card.link != Link::none) {
            // Whatever link is present and not a cancel is treated as the download link. A further
            // kind of link would need a case of its own here.
            const bool cancel = card.link == Link::cancel;
            auto* link = new StyleLinkButton(q(cancel ? Texts::cancelLink : Texts::downloadLink),
                                             q(cancel ? Texts::cancelLinkLabel : Texts::downloadLinkLabel),
                                             DesignFont::mono(10), 0.8);
            link->setObjectName(cancel ? "style-model-cancel" : "style-model-download");
            connect(link, &QAbstractButton::clicked, this, [this, cancel] {
                // The cleaner is optional, as the constructor's test shows, so a click without one
                // does nothing.
                if (!actions_.cleaner) return;
                if (cancel) actions_.cleaner->cancelDownload();
                else StyleCleanup::download(*actions_.cleaner, services_.confirmDownload);
            });
            status.push_back(link);
        }
        // The closing null becomes a stretch in rowOf() and keeps dot, caption and link together
        // at the left.
        status.push_back(nullptr);
        QWidget* statusRow = rowOf(status, card.readyDot ? 6 : 8);
        statusRow->setObjectName("style-level-status");
        column->addWidget(statusRow);
        cardRow->addWidget(view, 1);
    }
    // The cards are equally wide, whatever their texts; none is narrower
    // than the widest word any of them holds.
    int least = 0;
    // The largest minimum has to be known before it is applied, hence two loops. Minimum widths of
    // 140, 165 and 150 give each card a minimum of 165.
    for (int i = 0; i < cardRow->count(); ++i) least = std::max(least, cardRow->itemAt(i)->widget()->minimumSizeHint().width());
    for (int i = 0; i < cardRow->count(); ++i) {
        QWidget* card = cardRow->itemAt(i)->widget();
        // Ignored makes the layout disregard the width a card would like to have, so the equal
        // stretch of 1 alone divides the row. The vertical policy is read back and kept, since the
        // height still depends on the content.
        card->setSizePolicy(QSizePolicy::Ignored, card->sizePolicy().verticalPolicy());
        card->setMinimumWidth(least);
    }
    blocks.push_back(columnOf({header, cards}, 10));

    // Where it's different.
    DesignViews rows;
    // There are three kinds of row: one for a context shows its level and a link to its tab, one
    // with a follow caption shows that caption, and one with neither has no controls at the right.
    for (const StyleOverviewRow& row : screen.overview) {
        DesignViews controls;
        if (row.context) {
            controls.push_back(textView(row.levelCaps, styleText(DesignFont::mono(11), Names::palettePrimaryText, false)));
            auto* change = new StyleLinkButton(q(Texts::changeOnItsTab), {}, DesignFont::sans(Weight::regular, 12), 0);
            // The context's raw value makes the name unique among the links, so each of them can
            // be found on its own.
            change->setObjectName("style-change-" + q(rawValue(*row.context)));
            // The click leads away from the Cleanup tab, so the content holding this link is
            // replaced as a result; the delayed deletion in rebuild() is what lets the handler
            // finish.
            connect(change, &QAbstractButton::clicked, this,
                    [this, context = *row.context] { selectTab(StyleTab::of(context)); });
            controls.push_back(change);
        } else if (!row.followCaption.empty()) {
            controls.push_back(textView(row.followCaption, captionStyle()));
        }
        rows.push_back(new DesignRow(q(row.title), row.detail ? std::optional(q(*row.detail)) : std::nullopt,
                                     builderOf(controls)));
    }
    blocks.push_back(columnOf({new DesignEyebrow(q(Texts::overviewEyebrow)), new DesignCard(builderOf(rows))}, 8));

    DesignText::Style footer = styleText(DesignFont::sans(Weight::regular, 11.5), Names::paletteMutedText);
    footer.insets = QMargins(4, 0, 4, 0);
    auto* footerText = textView(screen.footer, footer);
    footerText->setObjectName("style-cleanup-footer");
    blocks.push_back(footerText);
    return columnOf(blocks, 18);
}

}  // namespace quillbox
