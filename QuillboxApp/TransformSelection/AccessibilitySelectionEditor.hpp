#pragma once

// Reads the selected text of the focused field of another application and
// replaces it, over the accessibility services. Everything that is not a
// plain, non-secret text selection of 1 to 16,000 UTF-16 units is refused;
// a replacement is written only while the very same selection is still
// there. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TransformSelection/SelectedText.hpp"

namespace quillbox {

class AccessibilitySelectionEditor final : public SelectionEditing {
public:
    // The window that has the focus now (0 when unknown), a request that
    // gives the focus to a window, answering whether it arrived in time, and
    // the window of the application the user works in, which differs from
    // the focused one while a panel or its menu holds the focus (empty: the
    // frontmost application is read).
    struct WindowFocus {
        std::function<std::uint64_t()> active;
        std::function<bool(std::uint64_t window, std::chrono::milliseconds within)> activate;
        std::function<std::optional<ApplicationWindow>()> working = {};
    };

    AccessibilitySelectionEditor(std::shared_ptr<AccessibilityFocusReader> focus,
                                 std::shared_ptr<Accessibility> accessibility, const Clock& clock,
                                 std::function<bool()> secureInputEnabled, WindowFocus windows);

    // The longest one write call may wait for the application.
    static constexpr std::chrono::seconds writeTimeout{2};
    // The longest the focus may take to come back before a replacement.
    static constexpr std::chrono::milliseconds reactivationWait{500};

    SelectedText readSelection(double within) override;
    // The selection of the frontmost application's focused field; while a
    // panel or a menu holds the focus, that of the application it left.
    SelectedText readSelection() override;
    bool reactivate(const SelectedText& selection) override;
    bool replace(const SelectedText& selection, std::string_view text) override;

private:
    bool deadlinePassed() const;

    std::shared_ptr<AccessibilityFocusReader> focus_;
    std::shared_ptr<Accessibility> accessibility_;
    const Clock& clock_;
    std::function<bool()> secureInputEnabled_;
    WindowFocus windows_;
    std::optional<Clock::SteadyTime> deadline_;
};

}  // namespace quillbox
