#pragma once

// The settings window: one top-level window "Quillbox Settings" of 900 x 620
// (at least 860 x 600) holding the settings view, built once by the
// application and kept for the life of the process; closing only hides it.
// It opens on a page or a sheet page, decides which page models are awake,
// guards an unsaved spelling or phrase at closing and quitting, takes Ctrl+W,
// walks the focus chain backwards itself (both ways while the sheet is open,
// keeping the keyboard inside it), scrolls a control the keyboard moved to
// into view, and puts the content on glass or an opaque background.
//
// Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "QuillboxApp/SettingsWindow/SettingsView.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

class KeyboardEvents;
class SettingsModel;
class SettingsWindow;

// The top-level window itself.
class SettingsFrame final : public QWidget {
public:
    explicit SettingsFrame(SettingsWindow& owner);
    ~SettingsFrame() override;

    // True only while the keyboard moves the focus.
    bool isMovingFocusByKeyboard() const { return movingFocusByKeyboard_; }

    // The focus chain from the window round to it again: each control that
    // takes the focus by Tab, once, in chain order; only the sheet's while
    // the sheet is open.
    std::vector<QWidget*> keyViewLoop() const;
    // The control before `view` in that loop, the last before the first;
    // nullptr when the view is not in it.
    QWidget* keyViewBefore(QWidget* view) const;
    // Scrolls `view` into view with 12 points above and below, when it lies
    // in a scrolling view of the page area.
    void revealFocusedView(QWidget* view);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SettingsWindow& owner_;
    bool movingFocusByKeyboard_ = false;
};

class SettingsWindow {
public:
    struct Parts {
        // The desktop's appearance: colours, reduce transparency, keyboard
        // navigation. Must outlive the window.
        Appearance& appearance;
        // Where the appearance's changes are heard: the main queue.
        Executor& main = MainQueue::shared();
        // Whether the desktop asks for opaque windows; by default the
        // appearance's reduce-transparency setting.
        std::function<bool()> reduceTransparency = {};
        // Whether the desktop's keyboard navigation is on; by default the
        // appearance's.
        std::function<bool()> fullKeyboardAccess = {};
        // Whether a compositing manager draws translucent windows; asked once,
        // when the window is made. None: always opaque.
        std::function<bool()> hasCompositor = {};
        // Where Caps Lock is read from (its XKB state); none: Caps Lock off.
        // Must outlive the window.
        KeyboardEvents* keyboard = nullptr;
        std::filesystem::path brandFile = settingsBrandFile();
        // The version under the sidebar; this build's by default.
        std::string version = {};
        // What the pages need of the application beyond the model and the actions.
        SettingsPageServices pages = {};
    };

    // The model must outlive the window. `refreshDiagnostics` re-reads the
    // permission and library states before each showing and activation.
    SettingsWindow(SettingsModel& model, std::function<void()> refreshDiagnostics, SettingsActions actions,
                   Parts parts);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    // Opens the window, on `destination` when given: a page through the
    // draft question (a refusal shows the window on the current page), a
    // sheet page in the sheet; the transcription destination opens that
    // window instead and leaves this one as it is.
    void show(const std::optional<SettingsDestination>& destination);
    // Asked before the application quits: true without a pending draft;
    // otherwise the window comes forward and the user decides.
    bool shouldQuit();
    // Wakes the visible page's models and puts the others to sleep.
    void updatePageActivity();
    // Puts a new view into the window, on glass or opaque as the desktop
    // asks; the model keeps the page, the sheet and the drafts.
    void installContent();
    // From now on a change of the desktop's reduce-transparency, contrast or
    // motion setting installs the content again at the same window size.
    void observeTransparency();

    SettingsFrame& window() const { return *frame_; }
    // The actions the pages run.
    const SettingsActions& actions() const { return actions_; }
    SettingsModel& model() const { return model_; }
    SettingsView& view() const { return *view_; }
    bool solid() const { return view_->solid(); }
    bool translucent() const { return translucent_; }
    bool observesTransparency() const { return transparencyObserver_.has_value(); }

private:
    friend class SettingsFrame;

    // The window became active.
    void becameKey();
    // Whether the window may close, and what follows when it does.
    bool windowShouldClose();
    void windowWillClose();
    bool capsLockOn() const;
    // The sheet while it is shown over the view; nullptr while it is closed.
    QWidget* openSheet() const;

    SettingsModel& model_;
    std::function<void()> refreshDiagnostics_;
    SettingsActions actions_;
    Parts parts_;
    bool translucent_ = false;
    AppearanceSettings displayOptions_;
    std::optional<Observation> transparencyObserver_;
    std::unique_ptr<SettingsFrame> frame_;
    SettingsView* view_ = nullptr;
    QWidget* glass_ = nullptr;
};

}  // namespace quillbox
