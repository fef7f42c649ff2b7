#include "QuillboxApp/TransformSelection/AccessibilitySelectionEditor.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "Support/Text/Text.hpp"

namespace quillbox {
namespace {

constexpr std::array<std::string_view, 3> textRoles = {"AXTextField", "AXTextArea", "AXComboBox"};

}  // namespace

AccessibilitySelectionEditor::AccessibilitySelectionEditor(std::shared_ptr<AccessibilityFocusReader> focus,
                                                           std::shared_ptr<Accessibility> accessibility,
                                                           const Clock& clock, std::function<bool()> secureInputEnabled,
                                                           WindowFocus windows)
    : focus_(std::move(focus)),
      accessibility_(std::move(accessibility)),
      clock_(clock),
      secureInputEnabled_(std::move(secureInputEnabled)),
      windows_(std::move(windows)) {}

bool AccessibilitySelectionEditor::deadlinePassed() const { return deadline_ && clock_.uptime() >= *deadline_; }

SelectedText AccessibilitySelectionEditor::readSelection(double within) {
    const auto budget = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(within));
    deadline_ = clock_.uptime() + budget;
    focus_->setDeadline(deadline_);
    struct Clear {
        AccessibilitySelectionEditor& editor;
        ~Clear() {
            editor.deadline_.reset();
            editor.focus_->setDeadline(std::nullopt);
        }
    } clear{*this};
    return readSelection();
}

SelectedText AccessibilitySelectionEditor::readSelection() {
    FocusSnapshot snapshot = focus_->snapshotWithApplicationFallback();
    if (deadlinePassed()) throw SelectionCleanupError::timedOut();
    // A panel's menu (or the panel) has the focus: the selection is the one
    // of the application the user was in, which keeps its focused field.
    std::optional<ApplicationWindow> working = windows_.working ? windows_.working() : std::nullopt;
    if (working && snapshot.pid != working->pid) {
        snapshot = focus_->snapshotOfApplication(working->pid);
        if (deadlinePassed()) throw SelectionCleanupError::timedOut();
    } else {
        working.reset();
    }
    const std::string role = snapshot.role.value_or("");
    const bool textRole = std::find(textRoles.begin(), textRoles.end(), role) != textRoles.end();
    if (snapshot.isSecure || (secureInputEnabled_ && secureInputEnabled_()) || !snapshot.pid ||
        !snapshot.focusedOwnerPID || *snapshot.focusedOwnerPID != *snapshot.pid || !snapshot.element || !textRole) {
        throw SelectionCleanupError::unavailable();
    }
    const std::optional<AccessibleTextRange> range = focus_->selectedTextRange(*snapshot.element);
    if (deadlinePassed()) throw SelectionCleanupError::timedOut();
    if (!range || range->location < 0 || range->length < 1 ||
        range->length > static_cast<std::int64_t>(maxSelectionUnits)) {
        throw SelectionCleanupError::unavailable();
    }
    std::optional<std::string> text = focus_->stringAttribute(*snapshot.element, "AXSelectedText");
    if (!text || text->empty() || static_cast<std::int64_t>(text::utf16Length(*text)) != range->length) {
        throw SelectionCleanupError::unavailable();
    }
    SelectedText selection{*snapshot.pid, snapshot.element->ref(), *range, std::move(*text), 0};
    if (working) selection.window = working->window;
    else if (windows_.active) selection.window = windows_.active();
    return selection;
}

bool AccessibilitySelectionEditor::reactivate(const SelectedText& selection) {
    if (!windows_.activate || selection.window == 0) return false;
    if (windows_.active && windows_.active() == selection.window) return true;
    return windows_.activate(selection.window, reactivationWait);
}

bool AccessibilitySelectionEditor::replace(const SelectedText& selection, std::string_view text) {
    if (text.empty() || text::utf16Length(text) > maxSelectionUnits) return false;
    SelectedText fresh;
    try {
        fresh = readSelection();
    } catch (const SelectionCleanupError&) {
        return false;
    }
    if (!(fresh == selection) || !selection.element) return false;
    return accessibility_->replaceText(*selection.element, selection.range, text, writeTimeout);
}

}  // namespace quillbox
