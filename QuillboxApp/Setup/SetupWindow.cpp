/*
 * Hosts the setup view in a fixed-size top-level window and keeps its state fresh while the window
 * is in use. The content is rebuilt, on glass or on a solid ground, whenever the transparency
 * preference may have changed. Activation refreshes the state and starts the polling, deactivation
 * stops the polling, and closing stops the transparency observer as well. Closing only hides the
 * window, so present() has to set up again what closing took down.
 */
#include "QuillboxApp/QtSupport/PresentWindow.hpp"
#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"
#include "QuillboxApp/Setup/SetupWindow.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"
#include "QuillboxApp/Setup/SetupTexts.hpp"

namespace quillbox {

SetupWindow::SetupWindow(SetupModel& model, std::function<void()> refresh, std::function<void()> poll,
                         SetupActions actions, Parts parts)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint),
      model_(model),
      refresh_(std::move(refresh)),
      poll_(std::move(poll)),
      actions_(std::move(actions)),
      parts_(std::move(parts)) {
    // Without a reader from the creator, the preference comes from the appearance. The function
    // keeps a reference to it, so the appearance has to outlive this window's use of it.
    if (!parts_.reduceTransparency) {
        Appearance& appearance = parts_.appearance;
        parts_.reduceTransparency = [&appearance] { return appearance.current().reduceTransparency; };
    }
    setWindowTitle(QString::fromUtf8(SetupTexts::windowTitle.data(),
                                     static_cast<qsizetype>(SetupTexts::windowTitle.size())));
    // The window survives being closed and can be presented again; its owner decides when to free
    // it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // A translucent window needs its visual chosen before it is created, and
    // only a compositing manager draws one; the content may still be solid.
    translucent_ = parts_.hasCompositor && parts_.hasCompositor();
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    setFixedSize(SetupView::width, SetupView::height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    DesignEnvironment::setAppearance(*this, parts_.appearance);

    // The view's done closes this window, whatever the creator passed.
    QPointer<SetupWindow> self(this);
    actions_.done = [self] {
        if (self) self->done();
    };
    // The actions have to be complete before installContent below, which hands them to the view it
    // creates.
    actions_.refresh = refresh_;
    actions_.poll = poll_;

    installContent();
    setFixedSize(SetupView::width, SetupView::height);
    // There may be no screen at all, in which case the position is left alone. The centring relies
    // on the fixed size set just above.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    closeOnKeys(*this, CloseKeys::controlWOrEscape);
}

// Ends the polling and the observer before the members they use are destroyed.
SetupWindow::~SetupWindow() { stopWatching(); }

void SetupWindow::installContent() {
    // Without a translucent window the content is solid whatever the preference says, and the
    // preference is not even read.
    const bool solid = !translucent_ || parts_.reduceTransparency();
    // The glass holds the old view: one of the two goes, with what it holds.
    delete (glass_ ? glass_ : static_cast<QWidget*>(view_));
    // The solid branch never sets this pointer, so a stale value would be deleted a second time by
    // the next rebuild.
    glass_ = nullptr;
    view_ = new SetupView(model_, actions_, solid, parts_.appearance, parts_.lipsFile);
    if (solid) {
        view_->setParent(this);
        layout()->addWidget(view_);
    } else {
        glass_ = new DesignGlass(this);
        auto* inside = new QVBoxLayout(glass_);
        inside->setContentsMargins(0, 0, 0, 0);
        view_->setParent(glass_);
        inside->addWidget(view_);
        layout()->addWidget(glass_);
        glass_->show();
    }
    // A rebuild can happen while the window is on screen, so the new view is shown here instead of
    // waiting for the window to be shown.
    view_->show();
    setFixedSize(SetupView::width, SetupView::height);
}

// Safe to repeat: present() and becameActive() both call it, and only the first call after a close
// does any work.
void SetupWindow::observeTransparency() {
    if (transparencyObserver_) return;
    QPointer<SetupWindow> self(this);
    transparencyObserver_ = parts_.appearance.observe(parts_.main, [self](const AppearanceSettings&) {
        if (self) self->installContent();
    });
    // The preference may have changed while nothing was observing. Rebuilding after the observer
    // is in place leaves no gap between the two.
    installContent();
}

void SetupWindow::stopWatching() {
    stopPolling();
    transparencyObserver_.reset();
}

void SetupWindow::startPolling() {
    // A second activation must not start a second chain of ticks beside the first.
    if (pollTimer_) return;
    pollTimer_.emplace(PollTimer{std::make_shared<Ticket>(Ticket{this}), {}});
    scheduleTick();
}

// Dropping the timer frees its ticket, which is what makes a tick already queued do nothing. It
// may be called when no polling runs.
void SetupWindow::stopPolling() { pollTimer_.reset(); }

// Needs pollTimer_ to be set. Each call schedules a single tick, and the tick schedules the next
// one, so the chain ends as soon as the ticket is gone.
void SetupWindow::scheduleTick() {
    // The job holds the ticket weakly: stopping the timer frees the ticket,
    // and a tick already on its way finds nothing to run.
    std::weak_ptr<Ticket> ticket = pollTimer_->ticket;
    // The job takes the executor's address and not the window, since it may run after the window
    // is gone.
    Executor* main = &parts_.main;
    pollTimer_->next = parts_.scheduler.schedule(pollInterval, [ticket, main] {
        main->post([ticket] {
            const auto held = ticket.lock();
            if (!held) return;
            SetupWindow& window = *held->window;
            // Scheduled before the poll runs, because the window may no longer exist afterwards.
            // If the poll closes the window, stopPolling discards this new tick too.
            window.scheduleTick();
            // A copy: the poll may close or even free the window.
            if (const auto poll = window.poll_) poll();
        });
    });
}

void SetupWindow::done() { close(); }

// Refreshes before the window appears, so it opens with current content. Polling is not started
// here but by the activation that follows.
void SetupWindow::present() {
    observeTransparency();
    if (refresh_) refresh_();
    model_.refreshInstructions();
    presentWindow(*this);
}

void SetupWindow::becameActive() {
    observeTransparency();
    if (refresh_) refresh_();
    model_.refreshInstructions();
    startPolling();
}

// Only the polling stops: the window may still be visible behind others, so the transparency
// observer stays until it closes.
void SetupWindow::resignedActive() { stopPolling(); }

// Reacts to activation changes in passing; every event still goes on to QWidget.
bool SetupWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) becameActive();
    if (event->type() == QEvent::WindowDeactivate) resignedActive();
    return QWidget::event(event);
}

void SetupWindow::closeEvent(QCloseEvent* event) {
    stopWatching();
    event->accept();
}

}  // namespace quillbox
