/*
 * Builds the page, section, card and row containers from Qt box layouts in their constructors,
 * after which only layout and painting are left to do. A builder is called once, in the
 * constructor of the container it is given to, and an empty one counts as no views. The views go
 * into a layout, which hands their ownership to the container's widget tree. Colours are resolved
 * from the environment in each paint and are not stored, so a repaint is enough to pick up changed
 * appearance settings.
 */
#include "QuillboxApp/Design/DesignContainers.hpp"

#include <algorithm>

#include <QBoxLayout>
#include <QPainter>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"

namespace quillbox {

namespace DesignTextStyles {

using Weight = DesignFont::Weight;

// The 4-point left inset is the same as in sectionFooter, so the heading above a card and the
// footnote below it start at the same distance from the card's edge.
DesignText::Style eyebrow() {
    return {.font = DesignFont::mono(10), .colour = DesignPalette::textTertiary, .upperCase = true, .tracking = 1.2,
            .insets = QMargins(4, 0, 0, 0), .heading = true};
}
DesignText::Style sectionFooter() {
    return {.font = DesignFont::sans(Weight::regular, 11.5), .colour = DesignPalette::textSecondary, .wraps = true,
            .insets = QMargins(4, 0, 4, 0)};
}
DesignText::Style rowTitle() {
    return {.font = DesignFont::sans(Weight::medium, 13), .colour = DesignPalette::textPrimary, .wraps = true};
}
DesignText::Style rowDetail() {
    return {.font = DesignFont::sans(Weight::regular, 11.5), .colour = DesignPalette::textSecondary, .wraps = true};
}
DesignText::Style pageTitle(double size) {
    return {.font = DesignFont::serif(size), .colour = DesignPalette::textPrimary, .wraps = true, .heading = true};
}
DesignText::Style pageSummary() {
    return {.font = DesignFont::sans(Weight::regular, 13), .colour = DesignPalette::textSecondary, .wraps = true};
}

}  // namespace DesignTextStyles

namespace {

// The card's 1-point outline, drawn over the rows.
class CardOutline final : public QWidget {
public:
    // A separate child widget is needed because children paint over their parent: a line drawn in
    // the card's own paintEvent would be hidden by rows that fill their background. Mouse events
    // pass through it, otherwise it would cover the rows and take their clicks.
    explicit CardOutline(DesignCard& card) : QWidget(&card), card_(card) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The card's shape can be used unchanged because resizeEvent keeps this widget on the
        // card's full rectangle, so both share one coordinate system.
        DesignDrawing::strokeInside(painter, card_.shape(), DesignCard::cornerRadius,
                                    DesignPalette::hairline.resolve(DesignEnvironment::settings(*this)));
    }

private:
    // Stays valid because the card is the parent and deletes this widget.
    DesignCard& card_;
};

}  // namespace

DesignHairline::DesignHairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DesignHairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DesignPalette::hairline.resolve(DesignEnvironment::settings(*this)));
}

DesignEyebrow::DesignEyebrow(const QString& text, QWidget* parent)
    : DesignText(text, DesignTextStyles::eyebrow(), parent) {}

// Rows become children of the card when the layout takes them, and rows_ only points at them. A
// hairline goes before each row but the first, so three rows get two and a single row or an empty
// card gets none.
DesignCard::DesignCard(const DesignBuilder& content, QWidget* parent)
    : QWidget(parent), rows_(content ? content() : DesignViews{}) {
    auto* stack = bareLayout(new QVBoxLayout(this), 0);
    // The bottom margin keeps the last row off the point that the shadow is drawn in.
    stack->setContentsMargins(0, 0, 0, shadowOffset);
    bool first = true;
    for (QWidget* row : rows_) {
        if (!first) stack->addWidget(new DesignHairline(this));
        stack->addWidget(row);
        first = false;
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The outline is not part of the layout, so resizeEvent has to size it. It must stay above the
    // rows to be seen.
    outline_ = new CardOutline(*this);
    outline_->raise();
}

// Looks at direct children only, so a hairline inside a row's own content is not counted.
int DesignCard::hairlineCount() const {
    // No meta-object of its own: findChildren<DesignHairline*> would match every widget.
    const QObjectList& kids = children();
    return static_cast<int>(std::count_if(kids.begin(), kids.end(), [](const QObject* child) {
        return dynamic_cast<const DesignHairline*>(child) != nullptr;
    }));
}

// A widget 60 points high has a shape 59 high, and the point left at the bottom shows the shadow.
QRectF DesignCard::shape() const { return QRectF(rect()).adjusted(0, 0, 0, -shadowOffset); }

void DesignCard::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath outline = DesignDrawing::continuousRoundedRect(shape(), cornerRadius);
    // The shadow goes first so that the surface covers all of it but the part below the shape. The
    // dark appearance takes a stronger one, 0.3 against 0.05.
    DesignDrawing::smallShadow(painter, outline, now.dark ? 0.3 : 0.05, shadowOffset);
    painter.fillPath(outline, DesignPalette::surface.resolve(now));
}

void DesignCard::resizeEvent(QResizeEvent*) {
    outline_->setGeometry(rect());
    outline_->raise();
}

// A footer that is present but empty still creates its text widget, unlike the detail of a
// DesignRow. Without a footer, footer() stays null.
DesignSection::DesignSection(const QString& eyebrow, const std::optional<QString>& footer,
                             const DesignBuilder& content, QWidget* parent)
    : QWidget(parent) {
    auto* stack = bareLayout(new QVBoxLayout(this), 6);
    eyebrow_ = new DesignEyebrow(eyebrow, this);
    card_ = new DesignCard(content, this);
    stack->addWidget(eyebrow_, 0, Qt::AlignLeft);
    stack->addWidget(card_);
    if (footer) {
        footer_ = new DesignText(*footer, DesignTextStyles::sectionFooter(), this);
        stack->addWidget(footer_);
    }
}

// The title block and the controls are built once and then placed by two alternative arrangements,
// side by side and stacked, between which the layout chooses. An empty detail is treated as none,
// so it adds no blank line.
DesignRow::DesignRow(const QString& title, const std::optional<QString>& detail, const DesignBuilder& controls,
                     QWidget* parent)
    : QWidget(parent) {
    auto* titleBlock = new QWidget(this);
    auto* titleStack = bareLayout(new QVBoxLayout(titleBlock), 1);
    title_ = new DesignText(title, DesignTextStyles::rowTitle(), titleBlock);
    titleStack->addWidget(title_);
    if (detail && !detail->isEmpty()) {
        detail_ = new DesignText(*detail, DesignTextStyles::rowDetail(), titleBlock);
        titleStack->addWidget(detail_);
    }
    titleBlock->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    controls_ = new QWidget(this);
    auto* group = bareLayout(new QHBoxLayout(controls_), 8);
    for (QWidget* control : controls ? controls() : DesignViews{}) group->addWidget(control, 0, Qt::AlignVCenter);
    // As wide as the controls want, narrower only as far as they can give
    // (a pop-up with a long label).
    controls_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);

    layout_ = new FirstFitLayout(this);
    layout_->setContentsMargins(sideInset, 9, sideInset, 9);
    auto* wide = bareLayout(new QHBoxLayout, spacing);
    // Both arrangements refer to the same two widgets, so each gets its own SizedItem for them
    // instead of addWidget. With controls 120 wide, this one needs 14 + 180 + 16 + 120 + 14 = 344
    // points.
    wide->addItem(new SizedItem(titleBlock, titleWidth, titleWidth, Qt::AlignVCenter));
    wide->addItem(new SizedItem(controls_, std::nullopt, std::nullopt, Qt::AlignVCenter));
    // Spare width goes to the title block, which keeps the controls at the right edge.
    wide->setStretch(0, 1);
    auto* narrow = bareLayout(new QVBoxLayout, 8);
    narrow->addItem(new SizedItem(titleBlock));
    narrow->addItem(new SizedItem(controls_, std::nullopt, std::nullopt, Qt::AlignLeft));
    // The order matters: the first arrangement has index 0, which isWide() tests for.
    layout_->addArrangement(wide);
    layout_->addArrangement(narrow);
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

bool DesignRow::isWide() const { return layout_->chosen() == 0; }

DesignPageHeader::DesignPageHeader(const QString& title, const std::optional<QString>& summary, double titleSize,
                                   const DesignBuilder& trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = bareLayout(new QHBoxLayout(this), 16);
    auto* titleBlock = new QWidget(this);
    auto* titleStack = bareLayout(new QVBoxLayout(titleBlock), 4);
    title_ = new DesignText(title, DesignTextStyles::pageTitle(titleSize), titleBlock);
    titleStack->addWidget(title_);
    if (summary) {
        summary_ = new DesignText(*summary, DesignTextStyles::pageSummary(), titleBlock);
        titleStack->addWidget(summary_);
    }
    row->addWidget(titleBlock, 0, Qt::AlignTop);
    // The stretch takes the spare width and so pushes the trailing views to the right edge.
    row->addStretch(1);
    for (QWidget* view : trailing ? trailing() : DesignViews{}) row->addWidget(view, 0, Qt::AlignTop);
}

DesignPage::DesignPage(const QString& title, const std::optional<QString>& summary, const DesignBuilder& trailing,
                       const DesignBuilder& content, QWidget* parent)
    : QWidget(parent) {
    auto* outer = bareLayout(new QVBoxLayout(this), 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    // The column is resized with the viewport, so long text wraps to the width instead of
    // scrolling sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DesignScrollBars::apply(*scroll_);
    outer->addWidget(scroll_);

    column_ = new QWidget;
    // The page does the scrolling, so settings forms in the column are told not to scroll
    // themselves.
    DesignEnvironment::setSettingsFormScrolls(*column_, false);
    auto* stack = bareLayout(new QVBoxLayout(column_), 18);
    stack->setContentsMargins(32, 40, 32, 24);
    header_ = new DesignPageHeader(title, summary, titleSize, trailing, column_);
    stack->addWidget(header_);
    for (QWidget* view : content ? content() : DesignViews{}) stack->addWidget(view);
    // Takes up the spare height, so that short content stays at the top instead of being spread
    // over the page.
    stack->addStretch(1);
    scroll_->setWidget(column_);
    // This has to follow setWidget, which switches the column's background filling on. Column,
    // viewport and scroll area all stay unfilled so that the canvas colour painted by the page
    // shows through.
    column_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setAutoFillBackground(false);
}

void DesignPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), DesignPalette::canvas.resolve(DesignEnvironment::settings(*this)));
}

}  // namespace quillbox
