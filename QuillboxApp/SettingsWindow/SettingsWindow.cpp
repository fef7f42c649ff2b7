/*
 * Lets Qt events on the frame drive the model through the controller, and lets the controller
 * replace the frame's content. The frame turns Tab, Ctrl+W, activation and close requests into
 * calls on its owner, and asks it which sheet is open before walking the focus. The controller
 * builds the frame first, settles translucency, then installs a view; showing and activation both
 * refresh the diagnostics, reload the model and then update which page models run. The view and
 * the glass are raw pointers owned by the frame as Qt children, so they must be reset whenever the
 * content is replaced.
 */
#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"

#include <algorithm>
#include <set>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Platform/KeyboardEvents/KeyboardEvents.hpp"
#include "QuillboxApp/Design/DesignEnvironment.hpp"
#include "QuillboxApp/Design/DesignLayout.hpp"
#include "QuillboxApp/Design/DesignSidebarBackground.hpp"
#include "QuillboxApp/QtSupport/PresentWindow.hpp"
#include "QuillboxApp/Settings/SettingsModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowModel.hpp"
#include "QuillboxApp/SettingsWindow/SettingsWindowTexts.hpp"
#include "QuillboxApp/Support/AppInfo.hpp"
#include "QuillboxCore/Gestures/EventFlags.hpp"

namespace quillbox {

namespace Layout = SettingsWindowLayout;

namespace {

// A widget with a focus proxy is left out because focus given to it lands on the proxy, which
// would make the walk stop at a control that never holds the focus itself.
bool isValidKeyView(const QWidget& widget) {
    return widget.isVisible() && widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) != 0 &&
           widget.focusProxy() == nullptr;
}

// The key of a letter, lower case; 0 for other keys.
char32_t letterOf(int key) {
    // Qt numbers its letter keys in alphabetical order, so Key_W lies 22 past Key_A and gives 'a'
    // + 22 = 'w', whether or not Shift is held.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char32_t>(U'a' + (key - Qt::Key_A));
    return 0;
}

// The settings that make the content be installed again.
bool sameDisplayOptions(const AppearanceSettings& a, const AppearanceSettings& b) {
    // Only these three count: a change of, say, the keyboard navigation setting alone compares as
    // the same and leaves the view standing.
    return a.reduceTransparency == b.reduceTransparency && a.increaseContrast == b.increaseContrast &&
           a.reduceMotion == b.reduceMotion;
}

// Restores a flag to what it was when the scope ends.
class FlagScope {
public:
    // The old value is saved before the body overwrites it, so a scope nested in another hands
    // back true, not false, when it ends.
    FlagScope(bool& flag, bool value) : flag_(flag), before_(flag) { flag_ = value; }
    ~FlagScope() { flag_ = before_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& flag_;
    bool before_;
};

}  // namespace

// --- The frame -----------------------------------------------------------------

SettingsFrame::SettingsFrame(SettingsWindow& owner) : QWidget(nullptr, Qt::Window), owner_(owner) {
    setWindowTitle(designString(SettingsWindowTexts::windowTitle));
    // Closing must only hide the frame, since the controller's unique_ptr owns it and shows it
    // again later.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setMinimumSize(Layout::minimumWidth, Layout::minimumHeight);
    bareLayout(new QVBoxLayout(this), 0);
    // Ctrl+W is the window's before any control sees it.
    qApp->installEventFilter(this);
}

// The filter sits on the application, so it is taken off as the frame goes.
SettingsFrame::~SettingsFrame() { qApp->removeEventFilter(this); }

std::vector<QWidget*> SettingsFrame::keyViewLoop() const {
    // While the sheet is open the keyboard stays inside it.
    const QWidget* sheet = owner_.openSheet();
    std::vector<QWidget*> loop;
    std::set<const QWidget*> seen;
    // The chain is a ring that includes the frame itself; coming back to it ends the walk.
    for (QWidget* next = nextInFocusChain(); next != nullptr && next != this; next = next->nextInFocusChain()) {
        // A ring that repeats without passing through the frame would otherwise loop for ever.
        if (!seen.insert(next).second) break;
        if (next->window() == this && isValidKeyView(*next) && (!sheet || sheet->isAncestorOf(next)))
            loop.push_back(next);
    }
    return loop;
}

QWidget* SettingsFrame::keyViewBefore(QWidget* view) const {
    // The loop is computed afresh on each call, so controls that were hidden, disabled or rebuilt
    // since the last move are taken into account.
    return quillbox::keyViewBefore<QWidget*>(keyViewLoop(), view).value_or(nullptr);
}

void SettingsFrame::revealFocusedView(QWidget* view) {
    if (view == nullptr) return;
    QScrollArea* scroll = nullptr;
    // Climbs from the view towards the frame and stops at the nearest scroll area whose content
    // holds it; the area's own parts outside that content, such as its scroll bars, don't qualify.
    for (QWidget* above = view->parentWidget(); above != nullptr && above != this; above = above->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(above); area && area->widget() && area->widget()->isAncestorOf(view)) {
            scroll = area;
            break;
        }
    const double left = view->mapTo(this, QPoint(0, 0)).x();
    // Also the null check for the next line: without a scroll area the answer is false.
    if (!revealsFocusedControl(left, scroll != nullptr)) return;
    scroll->ensureWidgetVisible(view, 0, Layout::revealMargin);
}

bool SettingsFrame::focusNextPrevChild(bool next) {
    // Backwards always, and forwards while the sheet is open (Qt's own walk
    // would leave it), the window walks its own loop.
    const bool sheetOpen = owner_.openSheet() != nullptr;
    // Qt passes a Tab press from the focused child up to its window, so this override decides for
    // every control in the frame. Plain forward Tab without a sheet goes on to Qt's own walk
    // below.
    if (!next || sheetOpen) {
        const std::vector<QWidget*> loop = keyViewLoop();
        std::optional<QWidget*> target = quillbox::keyViewBeside<QWidget*>(loop, focusWidget(), next ? 1 : -1);
        // A focus outside the sheet's loop enters it at its near end.
        if (!target && sheetOpen && !loop.empty()) target = next ? loop.front() : loop.back();
        if (target) {
            // Raised before setFocus, because focus handlers run inside that call and may ask
            // whether the keyboard is moving the focus.
            FlagScope moving(movingFocusByKeyboard_, true);
            (*target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            // A focus handler may have sent the focus elsewhere, so the target is scrolled to only
            // if it really holds it.
            if ((*target)->hasFocus() && movingFocusByKeyboard_) revealFocusedView(*target);
            return true;
        }
    }
    FlagScope moving(movingFocusByKeyboard_, true);
    const bool moved = QWidget::focusNextPrevChild(next);
    if (moved && movingFocusByKeyboard_) revealFocusedView(focusWidget());
    return moved;
}

bool SettingsFrame::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate) owner_.becameKey();
    return QWidget::event(event);
}

void SettingsFrame::closeEvent(QCloseEvent* event) {
    // The draft question comes before anything is put to sleep; a refusal ignores the event, and
    // the window stays open with its models still running.
    if (!owner_.windowShouldClose()) {
        event->ignore();
        return;
    }
    owner_.windowWillClose();
    event->accept();
}

bool SettingsFrame::eventFilter(QObject* watched, QEvent* event) {
    // The application-wide filter sees events for every object, including ones that aren't
    // widgets; this check is what makes the cast below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // Key presses in other windows pass through untouched.
    if (static_cast<QWidget*>(watched)->window() != this) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    const WindowKeyPress press{.key = letterOf(key.key()),
                               .control = modifiers.testFlag(Qt::ControlModifier),
                               .shift = modifiers.testFlag(Qt::ShiftModifier),
                               .alt = modifiers.testFlag(Qt::AltModifier),
                               .super = modifiers.testFlag(Qt::MetaModifier),
                               .capsLock = owner_.capsLockOn()};
    if (!closesSettingsWindow(press)) return false;
    // Goes through closeEvent, so a pending draft is still asked about. The key press is consumed
    // even if the close is refused.
    close();
    return true;
}

// --- The controller ------------------------------------------------------------

SettingsWindow::SettingsWindow(SettingsModel& model, std::function<void()> refreshDiagnostics,
                               SettingsActions actions, Parts parts)
    : model_(model),
      refreshDiagnostics_(std::move(refreshDiagnostics)),
      actions_(std::move(actions)),
      parts_(std::move(parts)) {
    Appearance& appearance = parts_.appearance;
    // The defaults read the appearance at each call rather than copying its value now, which is
    // why it must outlive the window.
    if (!parts_.reduceTransparency)
        parts_.reduceTransparency = [&appearance] { return appearance.current().reduceTransparency; };
    if (!parts_.fullKeyboardAccess)
        parts_.fullKeyboardAccess = [&appearance] { return appearance.current().fullKeyboardAccess; };
    if (parts_.version.empty()) parts_.version = AppInfo::version();
    // The baseline that later appearance changes are compared with.
    displayOptions_ = appearance.current();

    frame_ = std::make_unique<SettingsFrame>(*this);
    // A translucent window needs its visual chosen before it is created, and
    // only a compositing manager draws one; the content may still be solid.
    translucent_ = parts_.hasCompositor && parts_.hasCompositor();
    frame_->setAttribute(Qt::WA_TranslucentBackground, translucent_);
    DesignEnvironment::setAppearance(*frame_, appearance);
    // Needs the frame and the translucency decision above, both of which it reads.
    installContent();
    // Sized before it is centred, as the offset is taken from the frame's own rectangle.
    frame_->resize(Layout::width, Layout::height);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frame_->move(screen->availableGeometry().center() - frame_->rect().center());
}

SettingsWindow::~SettingsWindow() {
    // The observation goes first, so no appearance change can reach a controller whose frame is
    // being destroyed. The frame then deletes the view and any glass.
    transparencyObserver_.reset();
    frame_.reset();
}

void SettingsWindow::installContent() {
    if (!frame_) return;
    // The reduce-transparency answer is read at each installation, but translucency was fixed with
    // the window: without it the content is solid whatever the desktop says.
    const bool solid = !translucent_ || parts_.reduceTransparency();
    // The glass holds the old view: one of the two goes, with what it holds.
    delete (glass_ ? glass_ : static_cast<QWidget*>(view_));
    // Cleared because a solid installation makes no new glass, and the next call would delete the
    // old pointer again.
    glass_ = nullptr;
    view_ = new SettingsView(model_, actions_, solid,
                             SettingsView::Parts{.appearance = parts_.appearance,
                                                 .fullKeyboardAccess = parts_.fullKeyboardAccess,
                                                 .brandFile = parts_.brandFile,
                                                 .version = parts_.version,
                                                 .pages = parts_.pages});
    QLayout* layout = frame_->layout();
    if (solid) {
        view_->setParent(frame_.get());
        layout->addWidget(view_);
    } else {
        glass_ = new DesignGlass(frame_.get());
        auto* inside = bareLayout(new QVBoxLayout(glass_), 0);
        view_->setParent(glass_);
        inside->addWidget(view_);
        layout->addWidget(glass_);
        glass_->show();
    }
    // Children added to a window that is already visible stay hidden until shown, and content can
    // be replaced while the window is open.
    view_->show();
}

void SettingsWindow::observeTransparency() {
    // Called at each showing and activation, yet observes just once.
    if (transparencyObserver_) return;
    QPointer<SettingsFrame> frame(frame_.get());
    transparencyObserver_ =
        parts_.appearance.observe(parts_.main, [this, frame](const AppearanceSettings& settings) {
            if (!frame) return;
            if (sameDisplayOptions(settings, displayOptions_)) return;
            // Stored before installing, so a repeated notice with the same settings doesn't build
            // the view again.
            displayOptions_ = settings;
            // Content with other size hints could change the window's size, so the size the user
            // chose is put back afterwards.
            const QSize size = frame->size();
            installContent();
            frame->resize(size);
        });
}

void SettingsWindow::updatePageActivity() { updateSettingsPageActivity(model_); }

void SettingsWindow::show(const std::optional<SettingsDestination>& destination) {
    // Returns before anything touches this window: it is neither observed, reloaded nor presented.
    if (destination && std::holds_alternative<SettingsDestination::Transcribe>(destination->value)) {
        model_.navigate(*destination);
        return;
    }
    observeTransparency();
    // A refused page change leaves the current page; the window shows all the same.
    if (destination) model_.navigate(*destination);
    if (refreshDiagnostics_) refreshDiagnostics_();
    model_.reload();
    updatePageActivity();
    // Read before presenting, since the frame is visible afterwards. A window already open, or one
    // that remembers a focused control, keeps its focus.
    const bool first = !frame_->isVisible();
    presentWindow(*frame_);
    if (first && frame_->focusWidget() == nullptr) view_->focusSidebar();
}

bool SettingsWindow::shouldQuit() {
    if (!model_.pendingDraft()) return true;
    // Comes forward first, so the question appears with the window holding the draft in sight,
    // even if it was closed.
    presentWindow(*frame_);
    return model_.confirmLeavingDraft(SettingsModel::DraftExit::quitting);
}

void SettingsWindow::becameKey() {
    observeTransparency();
    if (refreshDiagnostics_) refreshDiagnostics_();
    model_.reload();
    updatePageActivity();
}

bool SettingsWindow::windowShouldClose() { return model_.confirmLeavingDraft(SettingsModel::DraftExit::closing); }

void SettingsWindow::windowWillClose() { settingsWindowClosed(model_); }

QWidget* SettingsWindow::openSheet() const {
    // isVisible is also false while the window itself is hidden, so a sheet left open in a closed
    // window counts as none. The view is null until the first installation.
    if (view_ == nullptr || !view_->sheet().isVisible()) return nullptr;
    return &view_->sheet().sheet();
}

bool SettingsWindow::capsLockOn() const {
    return parts_.keyboard != nullptr && (parts_.keyboard->currentFlags() & EventFlags::capsLock) != 0;
}

}  // namespace quillbox
