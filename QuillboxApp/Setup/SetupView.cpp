/*
 * Builds the setup window's content once and then keeps it in step with the setup model. Tracked
 * model reads and engine notifications both lead to refresh(), which derives a complete screen
 * description, compares it with the one on display and replaces only the parts that differ. The
 * card and the leave button are deleted and made anew, while the dots, the scroll area and the
 * progress line last as long as the view. Clicks and the Return key end in run(), which picks the
 * matching callback. Dragging the background hands the window to the window manager.
 */
#include "QuillboxApp/Setup/SetupView.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>

#include "QuillboxApp/Design/DesignControls.hpp"
#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPaletteNames.hpp"
#include "QuillboxApp/Design/DesignScrollBars.hpp"
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"
#include "QuillboxApp/Setup/SetupTexts.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox {

namespace {

using Weight = DesignFont::Weight;

// The title, the message and the footnote all start from this style; buildCard() alters its own
// copy where one needs more, such as the heading flag or the caption's tracking.
DesignText::Style cardText(QFont font, const DynamicColor& colour) {
    DesignText::Style style{std::move(font), colour, true};
    style.alignment = Qt::AlignHCenter;
    return style;
}

// `inner` inside a transparent holder with the given padding.
QWidget* padded(QWidget* inner, QMargins padding, QWidget* parent) {
    auto* holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(padding);
    layout->setSpacing(0);
    // The holder takes ownership, so a control created without a parent is still deleted along
    // with the card.
    inner->setParent(holder);
    layout->addWidget(inner, 0, Qt::AlignHCenter);
    return holder;
}

}  // namespace

SetupView::SetupView(SetupModel& model, SetupActions actions, bool solid, Appearance& appearance,
                     const std::filesystem::path& lipsFile, QWidget* parent)
    : QWidget(parent), model_(model), actions_(std::move(actions)), solid_(solid), lipsFile_(lipsFile) {
    setFixedSize(width, height);
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(DesignFont::sans(Weight::regular, 13));
    // A click on the background takes the focus from a button, and Return then still arrives in
    // keyPressEvent(); Tab does not stop on the view itself.
    setFocusPolicy(Qt::ClickFocus);

    auto* background = new DesignSidebarBackground(appearance, solid_, this);
    // Placed by hand, outside the layout. The size is fixed, so setting the geometry once is
    // enough.
    background->setGeometry(0, 0, width, height);
    background->lower();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    dots_ = new SetupStepDots(this);
    column->addSpacing(36);
    column->addWidget(dots_, 0, Qt::AlignHCenter);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    DesignScrollBars::apply(*scroll_);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setAttribute(Qt::WA_TranslucentBackground);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    // The scroll area resizes its content to the viewport, but not below this height: a lower
    // viewport scrolls instead of squeezing the card.
    content->setMinimumHeight(cardMinimumHeight);
    cardColumn_ = new QVBoxLayout(content);
    // The card is at most 400 wide: the window's 560 less 80 on each side
    // (the 40 points of padding and the rest of the centring).
    const int side = (width - cardWidth) / 2;
    cardColumn_->setContentsMargins(side, 12, side, 12);
    cardColumn_->setSpacing(0);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    footer_ = new QHBoxLayout;
    footer_->setContentsMargins(20, 0, 20, 16);
    progress_ = new SetupProgressLine(this);
    progress_->setObjectName(setupQString(SetupTexts::Identifiers::progress));
    // The stretch keeps the progress line at the right; buildLeave() later inserts its button at
    // index 0, to the left of it.
    footer_->addStretch(1);
    footer_->addWidget(progress_, 0, Qt::AlignVCenter);
    column->addLayout(footer_);

    // The observer holds a guarded pointer: a notification delivered after the view is gone finds
    // it null and does nothing.
    QPointer<SetupView> self(this);
    engineChanges_ = model_.engine().observe(MainQueue::shared(), [self] {
        if (self) self->refresh();
    });
    tracking_.start(*this, [this] { refresh(); });
}

void SetupView::run(SetupCommand command) const {
    const std::function<void()>* action = nullptr;
    switch (command) {
    case SetupCommand::microphone: action = &actions_.microphone; break;
    case SetupCommand::accessibility: action = &actions_.accessibility; break;
    case SetupCommand::retrySpeech: action = &actions_.retrySpeech; break;
    case SetupCommand::inputSettings: action = &actions_.inputSettings; break;
    case SetupCommand::chooseShortcut: action = &actions_.chooseShortcut; break;
    case SetupCommand::done: action = &actions_.done; break;
    }
    // An action the application left empty is skipped; calling an empty std::function would throw.
    if (action && *action) (*action)();
}

void SetupView::refresh() {
    SetupScreen screen = SetupViewModel::screen(SetupInputs::of(model_));
    // Notifications that change nothing visible stop here, so the widgets and the keyboard focus
    // stay untouched.
    if (shown_ && *shown_ == screen) return;
    // A new step brings a fresh card; within a step only the message may
    // change in place (the engine's download progress, say).
    const bool sameCard = shown_ && shown_->step == screen.step && shown_->control == screen.control &&
                          shown_->title == screen.title && shown_->caption == screen.caption &&
                          shown_->note == screen.note;
    if (sameCard) {
        message_->setText(setupQString(screen.message));
    } else {
        buildCard(screen);
    }
    dots_->setDots(screen.dots);
    // On the first pass there is no earlier screen, so the button is always built. Later it is
    // replaced independently of the card.
    if (!shown_ || shown_->leave != screen.leave) buildLeave(screen);
    progress_->setLine(screen.progress, setupQString(screen.progressLabel));
    // Stored last: the comparisons above need the previous screen, and the move empties the new
    // one.
    shown_ = std::move(screen);
}

void SetupView::buildCard(const SetupScreen& screen) {
    // Asked before the deletion, which would take the focused widget with it.
    const bool focused = card_ && card_->isAncestorOf(QApplication::focusWidget());
    // Deletes the card's children too. The button and the spinner are cleared because not every
    // screen makes them again; the other card pointers are reassigned below.
    delete card_;
    stepButton_ = nullptr;
    spinner_ = nullptr;

    card_ = new QWidget(cardColumn_->parentWidget());
    card_->setObjectName(setupQString(SetupTexts::Identifiers::card));
    card_->setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(card_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    lips_ = new SetupLips(lipsFile_);
    // The 6 below the picture add to the stack's spacing of 12, leaving 18 before the title. The
    // control's 6 above does the same after the message.
    stack->addWidget(padded(lips_, {0, 0, 0, 6}, card_), 0, Qt::AlignHCenter);

    DesignText::Style titleStyle = cardText(DesignFont::serif(28), DesignPaletteNames::ink);
    titleStyle.heading = true;
    title_ = new DesignText(setupQString(screen.title), titleStyle, card_);
    stack->addWidget(title_);

    message_ = new DesignText(setupQString(screen.message),
                              cardText(DesignFont::sans(Weight::regular, 13), DesignPaletteNames::setupText), card_);
    stack->addWidget(message_);

    if (screen.control.kind == SetupControl::Kind::button) {
        auto* button = new SetupActionButton(setupQString(screen.control.title));
        button->setObjectName(setupQString(screen.control.identifier));
        // Copied for the lambda, which outlives the screen passed in.
        const SetupCommand command = screen.control.command;
        connect(button, &QAbstractButton::clicked, this, [this, command] { run(command); });
        stepButton_ = button;
        stack->addWidget(padded(button, {0, 6, 0, 0}, card_), 0, Qt::AlignHCenter);
    } else if (screen.control.kind == SetupControl::Kind::spinner) {
        spinner_ = new SetupSpinner(setupQString(screen.control.accessibilityLabel));
        stack->addWidget(padded(spinner_, {0, 6, 0, 0}, card_), 0, Qt::AlignHCenter);
    }

    if (screen.note) {
        footnote_ = new DesignText(setupQString(*screen.note),
                                   cardText(DesignFont::sans(Weight::regular, 12), DesignPaletteNames::setupText),
                                   card_);
    } else {
        DesignText::Style caption = cardText(DesignFont::mono(10), DesignPaletteNames::muted);
        caption.upperCase = true;
        caption.tracking = 1.2;
        caption.insets = {0, 4, 0, 0};
        caption.accessibilityHidden = true;
        // A screen with neither note nor caption gets an empty text, so footnote_ points to a
        // widget after every build.
        footnote_ = new DesignText(setupQString(screen.caption.value_or(std::string())), caption, card_);
    }
    stack->addWidget(footnote_);

    // Centred in the scroll view's column, which is at least 330 high.
    while (QLayoutItem* item = cardColumn_->takeAt(0)) delete item;
    // The loop above removed the previous card's stretches, which would otherwise pile up with
    // each rebuild. Deleting a layout item does not delete its widget.
    cardColumn_->addStretch(1);
    cardColumn_->addWidget(card_);
    cardColumn_->addStretch(1);
    card_->show();
    // Keyboard users keep their place when one step's button gives way to the next; a card without
    // a button takes no focus.
    if (focused && stepButton_) stepButton_->setFocus();
}

// Primary and plain are different widget classes, so a change of leave button means a new widget,
// not a new title. Focus is carried over as in buildCard().
void SetupView::buildLeave(const SetupScreen& screen) {
    const bool focused = leave_ && leave_->hasFocus();
    if (leave_) {
        footer_->removeWidget(leave_);
        delete leave_;
    }
    if (screen.leave.primary) {
        leave_ = new DesignButton(setupQString(screen.leave.title), {DesignButtonStyle::Kind::primary}, this);
    } else {
        leave_ = new SetupPlainButton(setupQString(screen.leave.title), this);
    }
    leave_->setObjectName(setupQString(SetupTexts::Identifiers::done));
    connect(leave_, &QAbstractButton::clicked, this, [this] { run(SetupCommand::done); });
    footer_->insertWidget(0, leave_, 0, Qt::AlignVCenter);
    leave_->show();
    if (focused) leave_->setFocus();
}

void SetupView::keyPressEvent(QKeyEvent* event) {
    const bool confirm = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!confirm || !shown_ || !shown_->returnKey) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Going through click() makes the key follow the same path as the mouse. The event counts as
    // handled even when the step has no button or it is disabled.
    QAbstractButton* target = *shown_->returnKey == SetupCommand::done ? leave_ : stepButton_;
    if (target && target->isEnabled()) target->click();
    event->accept();
}

void SetupView::mousePressEvent(QMouseEvent* event) {
    // The window moves when its background is dragged. The window manager
    // is asked to move it only once the pointer moves with the button held:
    // asked on the press, it may get the request after a quick click's
    // release and then move the window with the pointer until the next one.
    if (event->button() == Qt::LeftButton) dragFrom_ = event->globalPosition().toPoint();
    QWidget::mousePressEvent(event);
}

void SetupView::mouseMoveEvent(QMouseEvent* event) {
    if (dragFrom_ && (event->buttons() & Qt::LeftButton) &&
        (event->globalPosition().toPoint() - *dragFrom_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the request, so one press starts at most one move. With a drag distance
        // of 10, a pointer 6 across and 4 down from the press has just reached it.
        dragFrom_.reset();
        // The native handle belongs to the top-level window and is null until that has been
        // created.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    }
    QWidget::mouseMoveEvent(event);
}

void SetupView::mouseReleaseEvent(QMouseEvent* event) {
    // A click released short of the drag distance leaves nothing behind for later pointer moves.
    if (event->button() == Qt::LeftButton) dragFrom_.reset();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace quillbox
