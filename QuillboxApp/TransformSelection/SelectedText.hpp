#pragma once

// The values that pass between the selection editor, the Transform Selection
// model and the menu: one selection read from another application, why a
// read found nothing, and what the menu's capture found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Accessibility/Accessibility.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// One selection as read from another application. The range counts UTF-16
// code units of the element's text; an editor's answer always has an
// element, a length of 1 to 16,000 and a text of exactly that length.
struct SelectedText {
    std::int32_t pid = 0;
    std::optional<AccessibleElement> element;
    AccessibleTextRange range;
    std::string text;
    // The X window that had the focus when the selection was read (0 when
    // unknown): the window the replacement gives the focus back to. Not part
    // of the selection's identity.
    std::uint64_t window = 0;

    bool operator==(const SelectedText& other) const {
        return pid == other.pid && element == other.element && range == other.range && text == other.text;
    }
};

// The most a selection may hold, in UTF-16 code units.
inline constexpr std::size_t maxSelectionUnits = 16000;

class SelectionCleanupError : public QuillboxError {
public:
    enum class Kind { unavailable, timedOut };

    // No readable selection: a wrong or secure field, nothing or too much
    // selected, text that cannot be read.
    static SelectionCleanupError unavailable() { return SelectionCleanupError(Kind::unavailable); }
    // The read ran past its deadline.
    static SelectionCleanupError timedOut() { return SelectionCleanupError(Kind::timedOut); }

    Kind kind() const { return kind_; }
    bool operator==(const SelectionCleanupError& other) const { return kind_ == other.kind_; }

private:
    explicit SelectionCleanupError(Kind kind) : QuillboxError(""), kind_(kind) {}
    Kind kind_;
};

// What reading the selection found when the menu opened.
enum class MenuCapture { ready, unavailable, timedOut };

// How the model reaches the selection. Main thread only; every call blocks
// while the other application answers.
class SelectionEditing {
public:
    virtual ~SelectionEditing() = default;

    // The current selection, read within a budget in seconds (the read stops
    // with timedOut once it is spent). Throws SelectionCleanupError.
    virtual SelectedText readSelection(double within) = 0;
    // The same without a budget.
    virtual SelectedText readSelection() = 0;
    // Gives the focus back to the selection's window, waiting a short while
    // for it to arrive; whether it did.
    virtual bool reactivate(const SelectedText& selection) = 0;
    // Replaces the selection with the text when the very same selection is
    // still there; whether the application took the write. Never throws.
    virtual bool replace(const SelectedText& selection, std::string_view text) = 0;
};

}  // namespace quillbox
