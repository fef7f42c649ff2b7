/*
 * Shows a dialog that records one key or combination and offers it to a callback for storing.
 * While a recording runs, a filter on the application takes the window's key events and passes
 * them through capture() and the sampler to the recorder; the recorder's onChange then leads to
 * refresh(), which redraws the texts and switches the filter on or off. Cancel, a successful save
 * and the loss of the parent window all end in finish(), which acts once.
 */
#include "QuillboxApp/Hotkeys/ShortcutRecorderSheet.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuillboxApp/Design/DesignFont.hpp"
#include "QuillboxApp/Design/DesignPalette.hpp"
#include "QuillboxApp/Design/PlainLabel.hpp"

namespace quillbox {

namespace texts {
constexpr const char* windowTitle = "Dictation Shortcut";
constexpr const char* heading = "Dictation shortcut";
constexpr const char* explanation = "Choose a key, a modifier key, or a key combination.";
constexpr const char* recordAccessibility = "Dictation shortcut. Click to record a new key or combination.";
constexpr const char* paused = "Dictation is paused while this is open.";
constexpr const char* useDefault = "Use F13";
constexpr const char* cancel = "Cancel";
constexpr const char* save = "Save";
constexpr const char* prompt = "Press a key or combination…";
constexpr const char* defaultKey = "F13";
constexpr const char* recordingHint =
    "Press a key or combination, then release all keys. Use Cancel to leave without saving.";
constexpr const char* capsLockHint =
    "Caps Lock is a toggle: press once to start and again to stop. Its system Caps Lock state may also change.";
constexpr const char* normalHint =
    "Hold to talk and release to insert. Double-tap for hands-free. This shortcut is reserved for Quillbox while it "
    "runs.";
}  // namespace texts

namespace {

bool isKeyEvent(const QEvent& event) {
    return event.type() == QEvent::KeyPress || event.type() == QEvent::KeyRelease ||
           event.type() == QEvent::ShortcutOverride;
}

}  // namespace

// Takes the key events of one window before anything else sees them.
class CaptureWindow::Filter final : public QObject {
public:
    explicit Filter(CaptureWindow& window) : window_(window) {}

    bool eventFilter(QObject* receiver, QEvent* event) override {
        // Returning false leaves the event to its usual path, so without a capture callback the
        // window behaves as an ordinary dialog.
        if (!isKeyEvent(*event) || !window_.capture) return false;
        auto* widget = qobject_cast<QWidget*>(receiver);
        // The filter sits on the application and sees the events of every window. A key event also
        // passes through Qt's QWindow object, which is not a widget; it is let through there and
        // taken when it reaches the widget.
        if (widget == nullptr || widget->window() != &window_) return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Accepting the override keeps every shortcut from acting: the
            // key press then comes here as an ordinary event.
            event->accept();
            return true;
        }
        // The event is consumed whatever capture answers, so a key being recorded cannot also
        // press a button.
        window_.capture(*event);
        return true;
    }

private:
    CaptureWindow& window_;
};

CaptureWindow::CaptureWindow(QWidget* parent) : QDialog(parent), filter_(std::make_unique<Filter>(*this)) {}

// Takes the filter off the application while the window it refers to still exists.
CaptureWindow::~CaptureWindow() { setCapturing(false); }

// May be called repeatedly with the same value, as refresh() does: Qt moves a filter that is
// already installed instead of adding it twice, and ignores the removal of one that is not there.
// Without an application object there is nothing to install on.
void CaptureWindow::setCapturing(bool capturing) {
    if (qApp == nullptr) return;
    if (capturing) {
        qApp->installEventFilter(filter_.get());
    } else {
        qApp->removeEventFilter(filter_.get());
    }
}

// QDialog's own reject() would hide the dialog at once. It is not called, so that the sheet ends
// through onCancel and its finish().
void CaptureWindow::reject() {
    if (onCancel) onCancel();
}

bool CaptureWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && onDeactivate) onDeactivate();
    return QDialog::event(event);
}

void CaptureWindow::closeEvent(QCloseEvent* event) {
    event->ignore();  // the sheet decides; a close from the window manager is Cancel
    if (onCancel) onCancel();
}

ShortcutRecorderSheet::ShortcutRecorderSheet(std::optional<DictationShortcut> current, Apply apply,
                                             std::function<void()> onClose)
    : ShortcutRecorderSheet(std::move(current), std::move(apply), std::move(onClose), Environment{}) {}

// The sampler copies its configuration from environment_, not from the parameter, which has been
// moved from by then. This relies on environment_ being declared before sampler_ in the class.
ShortcutRecorderSheet::ShortcutRecorderSheet(std::optional<DictationShortcut> current, Apply apply,
                                             std::function<void()> onClose, Environment environment)
    : recorder_(std::move(current)),
      apply_(std::move(apply)),
      onClose_(std::move(onClose)),
      environment_(std::move(environment)),
      sampler_(environment_.keys),
      window_(std::make_unique<CaptureWindow>()) {
    CaptureWindow& window = *window_;
    window.setWindowTitle(texts::windowTitle);
    // Customised hints with only the title set give a title bar without a close button.
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    window.setFixedWidth(sheetWidth);
    window.setAutoFillBackground(true);
    // The application's own typeface, as in its other windows; the labels
    // and buttons inherit it.
    using Weight = DesignFont::Weight;
    window.setFont(DesignFont::sans(Weight::regular, 13));

    // The callbacks hold this token weakly beside the plain pointer to the sheet. The destructor
    // drops it first, so a callback that fires during or after the teardown finds it expired and
    // leaves the sheet alone.
    std::weak_ptr<int> alive = alive_;
    window.capture = [this, alive](QEvent& event) { return !alive.expired() && capture(event); };
    window.onDeactivate = [this, alive] {
        if (!alive.expired()) windowDidResignKey();
    };
    window.onCancel = [this, alive] {
        if (!alive.expired()) cancel();
    };
    // Once attached, the window is a Qt child of the parent window, which
    // deletes it when it goes first.
    QObject::connect(&window, &QObject::destroyed, [this, alive] {
        if (!alive.expired()) windowDestroyed();
    });

    auto* stack = new QVBoxLayout(&window);
    stack->setSpacing(14);
    stack->setContentsMargins(26, 23, 26, 20);

    QLabel* heading = plainLabel(texts::heading);
    heading->setFont(DesignFont::sans(Weight::medium, 26));
    stack->addWidget(heading);
    QLabel* explanation = plainLabel(texts::explanation);
    explanation->setWordWrap(true);
    stack->addWidget(explanation);

    recordButton_ = new QPushButton;
    recordButton_->setFont(DesignFont::sans(Weight::medium, 22));
    recordButton_->setFixedHeight(58);
    // A push button in a dialog is auto-default unless told otherwise, and Return would then press
    // the focused one instead of Save. The other buttons switch it off for the same reason.
    recordButton_->setAutoDefault(false);
    recordButton_->setAccessibleName(texts::recordAccessibility);
    QObject::connect(recordButton_, &QPushButton::clicked, [this] { beginRecording(); });
    stack->addWidget(recordButton_);

    hint_ = plainLabel("");
    hint_->setWordWrap(true);
    hint_->setMinimumHeight(52);
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(hint_);

    pausedNote_ = plainLabel(texts::paused);
    pausedNote_->setFont(DesignFont::sans(Weight::regular, 12));
    stack->addWidget(pausedNote_);

    auto* buttons = new QHBoxLayout;
    auto* useDefaultButton = new QPushButton(texts::useDefault);
    useDefaultButton->setAutoDefault(false);
    QObject::connect(useDefaultButton, &QPushButton::clicked, [this] { useDefault(); });
    auto* cancelButton = new QPushButton(texts::cancel);
    cancelButton->setAutoDefault(false);
    QObject::connect(cancelButton, &QPushButton::clicked, [this] { cancel(); });
    saveButton_ = new QPushButton(texts::save);
    saveButton_->setDefault(true);  // Return, when enabled and nothing is being recorded
    QObject::connect(saveButton_, &QPushButton::clicked, [this] { save(); });
    buttons->addWidget(useDefaultButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton_);
    stack->addLayout(buttons);
    // As tall as its content: the hint keeps room for its longest text, so
    // the height holds while the texts change.
    stack->activate();
    // Wrapped labels make the height depend on the width, so it is worked out for the fixed width
    // of the sheet; the plain size hint serves only a layout without such a dependence.
    window.setFixedHeight(stack->hasHeightForWidth() ? stack->totalHeightForWidth(sheetWidth)
                                                     : stack->totalSizeHint().height());

    if (environment_.appearance != nullptr) {
        appearanceChanges_ =
            environment_.appearance->observe(MainQueue::shared(), [this, alive](const AppearanceSettings&) {
                if (!alive.expired()) refresh();
            });
    }
    // Connected only now that the widgets exist, since refresh() writes to them. The direct call
    // below fills in the texts for the initial draft.
    recorder_.onChange = [this, alive] {
        if (!alive.expired()) refresh();
    };
    refresh();
}

// Dropping the token first silences the destroyed signal that the deletion of window_ sends later.
// onClose_ is not called from here; only finish() does that.
ShortcutRecorderSheet::~ShortcutRecorderSheet() {
    alive_.reset();
    recorder_.onChange = nullptr;
    if (window_) window_->setCapturing(false);
}

// Qt is already deleting the window, so the pointer is released, not reset, which would delete it
// a second time. With window_ null, refresh() and finish() skip the widgets, and finish() can
// still report the end through onClose_.
void ShortcutRecorderSheet::windowDestroyed() {
    (void)window_.release();
    recordButton_ = nullptr;
    hint_ = nullptr;
    saveButton_ = nullptr;
    pausedNote_ = nullptr;
    finish();
}

// Without a parent the sheet ends straight away, and onClose_ is called from within this method.
void ShortcutRecorderSheet::present(QWidget* parentWindow) {
    if (!window_) return;
    if (parentWindow == nullptr) {
        close();
        return;
    }
    parent = parentWindow;
    // The flags are passed along because setParent() without them would clear the window type and
    // embed the dialog in the parent. The call also hides the window, so show() has to follow, and
    // the modality is set in between because it has no effect on a window that is already visible.
    window_->setParent(parentWindow, window_->windowFlags());
    window_->setWindowModality(Qt::WindowModal);
    window_->show();
    window_->activateWindow();
    // The sheet is there to take a key: it listens from the start.
    beginRecording();
}

void ShortcutRecorderSheet::close() { finish(); }

// finished_ is set before anything else: a refresh triggered by cancelRecording() then keeps the
// filter off, and a second call, as when the parent is destroyed after a Cancel, returns at once.
// So onClose_ runs at most once.
void ShortcutRecorderSheet::finish() {
    if (finished_) return;
    finished_ = true;
    recorder_.cancelRecording();
    if (window_) {
        window_->setCapturing(false);
        window_->hide();
    }
    if (onClose_) onClose_();
}

// Derives everything shown from the recorder's state, so it can be called at any time and as often
// as needed. After the window is gone it does nothing.
void ShortcutRecorderSheet::refresh() {
    if (!window_) return;
    if (recorder_.isRecording) {
        recordButton_->setText(texts::prompt);
    } else if (recorder_.draft) {
        // A button reads "&" as a mnemonic mark; a key may be named "&".
        recordButton_->setText(QString::fromStdString(recorder_.draft->displayName()).replace('&', "&&"));
    } else {
        recordButton_->setText(texts::defaultKey);
    }

    // The first match wins: an error hides the recording hint, and the note on Caps Lock, key code
    // 57, appears only for a draft that is not being recorded over.
    if (recorder_.error) {
        hint_->setText(QString::fromStdString(*recorder_.error));
    } else if (recorder_.isRecording) {
        hint_->setText(texts::recordingHint);
    } else if (recorder_.draft && recorder_.draft->keyCode == 57) {
        hint_->setText(texts::capsLockHint);
    } else {
        hint_->setText(texts::normalHint);
    }
    saveButton_->setEnabled(recorder_.canSave);
    // The filter is on only during a recording. Once a key has been taken, Tab, Return and Escape
    // work the dialog again.
    window_->setCapturing(recorder_.isRecording && !finished_);

    if (environment_.appearance != nullptr) {
        // The window draws in the design palette, so that it follows the
        // appearance even where Qt's own palette does not.
        const AppearanceSettings now = environment_.appearance->current();
        QPalette windowPalette = window_->palette();
        windowPalette.setColor(QPalette::Window, DesignPalette::canvas.resolve(now));
        windowPalette.setColor(QPalette::WindowText, DesignPalette::textPrimary.resolve(now));
        windowPalette.setColor(QPalette::Button, DesignPalette::surface.resolve(now));
        windowPalette.setColor(QPalette::ButtonText, DesignPalette::textPrimary.resolve(now));
        // Setting a colour without naming a group sets it for all groups, so the disabled text
        // colour has to come after the general one or it would be overwritten.
        windowPalette.setColor(QPalette::Disabled, QPalette::ButtonText, DesignPalette::textTertiary.resolve(now));
        window_->setPalette(windowPalette);
        const QColor secondary = DesignPalette::textSecondary.resolve(now);
        // These two labels get a palette of their own; inheriting the window's would give them the
        // primary text colour.
        for (QLabel* label : {hint_, pausedNote_}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, secondary);
            label->setPalette(palette);
        }
    }
}

// Does nothing while a recording runs. A message from apply_ becomes the recorder's error,
// onChange is called by hand so that the hint shows it, and the sheet stays open for another try.
// Without an apply_ the save counts as successful and the sheet closes.
void ShortcutRecorderSheet::saveShortcut() {
    if (!recorder_.canSave || recorder_.isRecording) return;
    recorder_.error = apply_ ? apply_(recorder_.draft) : std::nullopt;
    if (recorder_.onChange) recorder_.onChange();
    if (!recorder_.error) close();
}

// The type check comes first because the cast is unchecked. A key the sampler gives no sample for
// is still reported as taken, but does not reach the recorder.
bool ShortcutRecorderSheet::capture(QEvent& event) {
    if (!recorder_.isRecording) return false;
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return false;
    const auto sampled = sampler_.sample(static_cast<const QKeyEvent&>(event));
    if (sampled) recorder_.handle(sampled->sample, sampled->characters);
    return true;
}

}  // namespace quillbox
