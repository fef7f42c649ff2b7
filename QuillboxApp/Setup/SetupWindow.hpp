#pragma once

// The first-run setup window: one fixed window of 560 x 440 showing the
// setup view. While it is the active window it asks the application every 2
// seconds to re-read the permissions and the input state, so access granted
// in the desktop's settings moves the step on when the user comes back. It
// never closes by itself; its ×, Escape and Ctrl+W close it, closing only
// hides it, and the next opening shows the same window with a new view.
//
// Main thread only. The poll timer runs on the scheduler it is given, and
// each tick runs on the main queue; a tick that comes after the timer was
// stopped, or after the window is gone, does nothing.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QWidget>

#include "Platform/Appearance/Appearance.hpp"
#include "QuillboxApp/Setup/SetupActions.hpp"
#include "QuillboxApp/Setup/SetupView.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Async/Scheduler.hpp"

namespace quillbox {

class SetupWindow final : public QWidget {
public:
    static constexpr std::chrono::milliseconds pollInterval{2000};

    struct Parts {
        // The desktop's appearance: the colours, and its changes re-install
        // the content. Must outlive the window.
        Appearance& appearance;
        // Times the poll ticks. Must outlive the window.
        Scheduler& scheduler;
        // Where the ticks run: the main queue.
        Executor& main = MainQueue::shared();
        // Whether the desktop asks for opaque windows; by default the
        // appearance's reduce-transparency setting.
        std::function<bool()> reduceTransparency;
        // Whether a compositing manager draws translucent windows; asked once,
        // when the window is made. None: no compositor, always opaque.
        std::function<bool()> hasCompositor;
        // The picture of the card; by default the application's own.
        std::filesystem::path lipsFile = SetupLips::defaultFile();
    };

    // The model must outlive the window. `refresh` runs when the window
    // becomes active, `poll` at each tick; the actions go to the view, their
    // done replaced by one that closes this window.
    SetupWindow(SetupModel& model, std::function<void()> refresh, std::function<void()> poll, SetupActions actions,
                Parts parts);
    ~SetupWindow() override;

    // Puts a new view into the window, glass or solid as the desktop asks,
    // at 560 x 440. Not to be called from the view's own handlers.
    void installContent();
    // Re-installs the content after each appearance change from now on, and
    // installs it now; nothing when it already watches.
    void observeTransparency();
    // Stops polling and watching the appearance.
    void stopWatching();
    // Starts the 2-second poll timer unless one runs.
    void startPolling();
    void stopPolling();
    // Closes the window.
    void done();
    // What the application runs to open the setup: watch the appearance,
    // refresh, rebuild the ready step's text, show, raise and activate.
    void present();

    bool isPolling() const { return pollTimer_.has_value(); }
    bool isWatching() const { return transparencyObserver_.has_value(); }
    // The current view; nullptr before the first installation.
    SetupView* view() const { return view_; }
    bool solid() const { return view_ && view_->solid(); }
    bool translucent() const { return translucent_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Ticket {
        SetupWindow* window;
    };
    struct PollTimer {
        std::shared_ptr<Ticket> ticket;
        TimerHandle next;
    };

    void becameActive();
    void resignedActive();
    void scheduleTick();

    SetupModel& model_;
    std::function<void()> refresh_;
    std::function<void()> poll_;
    SetupActions actions_;
    Parts parts_;
    bool translucent_ = false;
    std::optional<PollTimer> pollTimer_;
    std::optional<Observation> transparencyObserver_;
    SetupView* view_ = nullptr;
    QWidget* glass_ = nullptr;
};

}  // namespace quillbox
