/*
 * Draws the Home page as a column of sections whose rows are rebuilt when the page's content
 * changes and otherwise kept. Showing the page activates the model and hiding it deactivates it.
 * The page's tracked refresh follows the takes and the error; each row's own refresh follows the
 * copied take and whether recovery is available, so those change a row without a rebuild. Clicks
 * go from a button through the row to the model, and the result comes back through the published
 * fields.
 */
#include "QuillboxApp/HomeLog/HomePageView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignDrawing.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/HomeLog/HomeLogTexts.hpp"

namespace quillbox {

namespace {

namespace Names = DesignPaletteNames;
using Weight = DesignFont::Weight;

}  // namespace

// --- A row -------------------------------------------------------------------

HomeTakeRowView::HomeTakeRowView(HomeTake take, HomeLogModel& model, const HomeCalendar& calendar, QWidget* parent)
    : QWidget(parent), row_(std::move(take), model) {
    setObjectName(designString("home-take-" + row_.take().id));
    setAttribute(Qt::WA_Hover);
    auto* stack = bareLayout(new QHBoxLayout(this), 16);
    stack->setContentsMargins(16, 12, 16, 12);

    auto* timeColumn = new QWidget(this);
    timeColumn->setFixedWidth(timeColumnWidth);
    auto* times = bareLayout(new QVBoxLayout(timeColumn), 2);
    times->setContentsMargins(0, 2, 0, 0);
    times->addWidget(new DesignText(designString(row_.timeText(calendar)),
                                    {.font = DesignFont::mono(11), .colour = Names::secondary}, timeColumn));
    if (const auto app = row_.appLine()) {
        app_ = new DesignText(designString(*app),
                              {.font = DesignFont::sans(Weight::regular, 11), .colour = Names::muted, .wraps = true},
                              timeColumn);
        times->addWidget(app_);
    }
    times->addStretch(1);
    stack->addWidget(timeColumn, 0, Qt::AlignTop);

    // Outside text: a plain-text label the user can select from, never markup.
    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setText(designString(row_.bodyText()));
    text_->setWordWrap(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(DesignFont::sans(Weight::regular, 13));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The layout then asks for the height at the width it gives, so long text grows the row
    // downwards.
    wraps.setHeightForWidth(true);
    text_->setSizePolicy(wraps);
    // Its height comes from its width: a word-wrapped label's own minimum
    // would be the height of a narrow column.
    text_->setMinimumSize(40, 1);
    stack->addWidget(text_, 1, Qt::AlignTop);

    actions_ = new QWidget(this);
    auto* buttons = bareLayout(new QHBoxLayout(actions_), 6);
    auto makeButton = [&](const HomeRowButton& shown, void (HomeTakeRow::*action)()) {
        auto* button = new DesignButton(designString(shown.title), {DesignButtonStyle::Kind::secondary}, actions_);
        button->setObjectName(designString(shown.identifier));
        button->setAccessibleName(designString(shown.accessibilityLabel));
        // With this view as context, the connection ends when the view is destroyed, so the lambda
        // can't reach a dead row.
        connect(button, &QAbstractButton::clicked, this, [this, action] { (row_.*action)(); });
        buttons->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    // The row's take never changes, so which buttons exist is settled once; refresh() relies on
    // that when it dereferences the optionals.
    if (const auto copy = row_.copyButton()) copy_ = makeButton(*copy, &HomeTakeRow::copy);
    if (const auto recover = row_.recoverButton()) recover_ = makeButton(*recover, &HomeTakeRow::recover);
    for (DesignButton* button : {copy_, recover_}) {
        // eventFilter() uses this to follow the buttons' focus and to hold back their painting.
        if (button != nullptr) button->installEventFilter(this);
    }
    actions_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    stack->addWidget(actions_, 0, Qt::AlignTop);

    // Last, because refresh() works on the buttons made above.
    tracking_.start(*this, [this] { refresh(); });
}

void HomeTakeRowView::refresh() {
    if (copy_ != nullptr) {
        const auto copy = row_.copyButton();
        setLiteralText(*copy_, designString(copy->title));
        // "Copied" is wider than "Copy", so the layout has to measure the button again.
        copy_->updateGeometry();
    }
    if (recover_ != nullptr) recover_->setEnabled(row_.recoverButton()->enabled);
    const bool shown = row_.showsActions();
    // Only a change of visibility needs the buttons painted again here, as eventFilter() decides
    // at paint time whether they appear.
    if (shown != actionsShown_) {
        actionsShown_ = shown;
        for (DesignButton* button : {copy_, recover_}) {
            if (button != nullptr) button->update();
        }
    }
    update();
}

void HomeTakeRowView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // A plain field that tracking can't see, so refresh() is called by hand, here and for focus.
    row_.hovering = true;
    refresh();
}

void HomeTakeRowView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    row_.hovering = false;
    refresh();
}

// Sees the buttons' events before they do. Returning true drops a paint event; focus arriving on
// an undrawn button sets row_.focused, and refresh() then has it drawn.
bool HomeTakeRowView::eventFilter(QObject* watched, QEvent* event) {
    // Hidden buttons keep their place and their focus: they are only not drawn.
    if (event->type() == QEvent::Paint && !actionsShown_) return true;
    if (event->type() == QEvent::FocusIn) {
        row_.focused = watched == copy_ ? HomeTakeRow::Action::copy : HomeTakeRow::Action::recover;
        refresh();
    } else if (event->type() == QEvent::FocusOut) {
        // When focus moves from Copy to Recover, Recover already has it as Copy's FocusOut
        // arrives; keeping the field set then stops the buttons from vanishing for a moment.
        const bool otherHasFocus = (copy_ != nullptr && watched != copy_ && copy_->hasFocus()) ||
                                   (recover_ != nullptr && watched != recover_ && recover_->hasFocus());
        if (!otherHasFocus) row_.focused.reset();
        refresh();
    }
    return QWidget::eventFilter(watched, event);
}

void HomeTakeRowView::paintEvent(QPaintEvent*) {
    const AppearanceSettings now = DesignEnvironment::settings(*this);
    // The label takes its colour from its palette: keep it on the appearance.
    const QColor ink = (row_.showsPlaceholder() ? Names::muted : Names::ink).resolve(now);
    // Setting a palette causes another repaint, so an unconditional call from here would keep
    // painting without end.
    if (text_->palette().color(QPalette::WindowText) != ink) {
        QPalette palette = text_->palette();
        palette.setColor(QPalette::WindowText, ink);
        palette.setColor(QPalette::Text, ink);
        text_->setPalette(palette);
    }
    if (!row_.hovering) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Within the card's rounded corners when the row is its first or last.
    if (const auto* card = dynamic_cast<const DesignCard*>(parentWidget())) {
        // The shape is in the card's coordinates, the painter in the row's: for a row at y 60, the
        // card's top edge moves to -60.
        painter.setClipPath(DesignDrawing::continuousRoundedRect(card->shape().translated(-QPointF(pos())),
                                                                 DesignCard::cornerRadius));
    }
    painter.fillRect(rect(), Names::faint.resolve(now));
}

// --- The page ----------------------------------------------------------------

HomePageView::HomePageView(HomeLogModel& model, std::function<Instant()> now, std::function<HomeCalendar()> calendar,
                           QWidget* parent)
    : QWidget(parent), model_(model), now_(std::move(now)), calendar_(std::move(calendar)) {
    stack_ = bareLayout(new QVBoxLayout(this), sectionSpacing);
    tracking_.start(*this, [this] { refresh(); });
}

void HomePageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.activate();
}

void HomePageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.deactivate();
}

void HomePageView::refresh() {
    const auto takes = model_.takes.get();
    const auto error = model_.error.get();
    const HomeCalendar calendar = calendar_();
    HomePageContent content = HomePageContent::of(takes, error, now_(), calendar);
    // Keeps the widgets, and with them focus and selected text, when the content is the same.
    // Titles count too: a refresh after midnight turns "Today" into "Yesterday" and so rebuilds.
    if (built_ && content == content_) return;
    content_ = std::move(content);
    built_ = true;
    rebuild(calendar);
}

void HomePageView::rebuild(const HomeCalendar& calendar) {
    while (QLayoutItem* item = stack_->takeAt(0)) {
        // Deferred, since a handler of the old widget may still be running further up the stack.
        // The layout doesn't own its widgets, and the trailing stretch is an item with none.
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    sections_.clear();
    rows_.clear();
    message_ = nullptr;
    if (content_.emptyMessage) {
        auto* section = new DesignSection(designString(HomeLogTexts::recentTakes), std::nullopt, [&] {
            message_ = new DesignText(designString(*content_.emptyMessage),
                                      {.font = DesignFont::sans(Weight::regular, 13),
                                       .colour = Names::secondary,
                                       .wraps = true,
                                       .insets = QMargins(14, 14, 14, 14)});
            return designViews(message_);
        }, this);
        sections_.push_back(section);
    }
    for (const HomeDayGroup& group : content_.groups) {
        // Captures the group and the calendar by reference, so it must run before this loop step
        // ends.
        auto* section = new DesignSection(designString(group.title), std::nullopt, [&] {
            DesignViews views;
            for (const HomeTake& take : group.takes) {
                auto* row = new HomeTakeRowView(take, model_, calendar);
                rows_.push_back(row);
                views.push_back(row);
            }
            return views;
        }, this);
        sections_.push_back(section);
    }
    for (DesignSection* section : sections_) stack_->addWidget(section);
    // Takes up spare height so the sections stay at the top; the next rebuild removes it with the
    // other items.
    stack_->addStretch(1);
}

}  // namespace quillbox
