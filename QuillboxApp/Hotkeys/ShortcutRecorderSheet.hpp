#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Hotkeys/KeyEventSampler.hpp"
#include "QuillboxCore/Gestures/ShortcutRecorder.hpp"

class QLabel;
class QPushButton;

namespace quillbox {

// The sheet's window: offers every key event meant for it to `capture`
// before any other handling (buttons, shortcuts, menus of the parent). Losing
// activation and a close from the window manager are reported.
class CaptureWindow final : public QDialog {
public:
    explicit CaptureWindow(QWidget* parent = nullptr);
    ~CaptureWindow() override;

    std::function<bool(QEvent&)> capture;
    std::function<void()> onDeactivate;
    // A close from the window manager, or Escape while nothing is recorded.
    std::function<void()> onCancel;

    // While set, an application-wide filter takes the key events of this
    // window (presses, releases and shortcut overrides) for `capture`.
    void setCapturing(bool capturing);

    void reject() override;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Filter;
    std::unique_ptr<Filter> filter_;
};

// The "Dictation Shortcut" sheet: a window-modal dialog over the settings
// window that records a key or chord and hands it to `apply` on Save.
class ShortcutRecorderSheet {
public:
    static constexpr int sheetWidth = 520;

    // Returns a message to show, or none when the shortcut was stored.
    using Apply = std::function<std::optional<std::string>(const std::optional<DictationShortcut>&)>;

    struct Environment {
        Appearance* appearance = nullptr;
        KeyEventSampler::Configuration keys;
    };

    ShortcutRecorderSheet(std::optional<DictationShortcut> current, Apply apply, std::function<void()> onClose);
    ShortcutRecorderSheet(std::optional<DictationShortcut> current, Apply apply, std::function<void()> onClose,
                          Environment environment);
    ~ShortcutRecorderSheet();
    ShortcutRecorderSheet(const ShortcutRecorderSheet&) = delete;
    ShortcutRecorderSheet& operator=(const ShortcutRecorderSheet&) = delete;

    // Valid until the sheet ends because its parent window was destroyed.
    CaptureWindow& window() { return *window_; }
    // The window the sheet is attached to, set by the presenter.
    QPointer<QWidget> parent;

    // Attaches the sheet to `parentWindow` (window-modal, transient for it),
    // shows it and begins a recording; without a window it closes at once.
    void present(QWidget* parentWindow);
    void close();
    // Ends the sheet once: cancels a recording, hides the window, calls onClose.
    void finish();
    void refresh();
    void saveShortcut();

    // The actions of the controls.
    void beginRecording() {
        if (!recorder_.isRecording) sampler_.reset();
        recorder_.beginRecording();
    }
    void useDefault() { recorder_.useDefault(); }
    void cancel() { close(); }
    void save() { saveShortcut(); }
    // The window stopped being the active one.
    void windowDidResignKey() { recorder_.cancelRecording(); }

    ShortcutRecorder& recorder() { return recorder_; }
    QPushButton& recordButton() { return *recordButton_; }
    QLabel& hint() { return *hint_; }
    QPushButton& saveButton() { return *saveButton_; }
    bool finished() const { return finished_; }

private:
    bool capture(QEvent& event);
    // The parent window took the sheet's window with it: the sheet ends
    // without touching the widgets.
    void windowDestroyed();

    ShortcutRecorder recorder_;
    Apply apply_;
    std::function<void()> onClose_;
    Environment environment_;
    KeyEventSampler sampler_;
    std::unique_ptr<CaptureWindow> window_;
    QPushButton* recordButton_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QLabel* pausedNote_ = nullptr;
    bool finished_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Observation appearanceChanges_;
};

}  // namespace quillbox
