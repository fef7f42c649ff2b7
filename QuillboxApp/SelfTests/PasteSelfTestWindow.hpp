#pragma once

// The target window of the paste self-test (a SelfTestWindow): an editable
// text view, a read-only text view and a button in a window titled
// "Quillbox paste self-test". Controls: "editable", "readonly", "button"
// (views: the first two).

#include <string>

#include "QuillboxApp/SelfTests/SelfTestWindow.hpp"

class QPushButton;

namespace quillbox {

// The internal launch switch that makes the program this window.
inline constexpr const char* pasteSelfTestWindowSwitch = "--paste-selftest-window";

class PasteSelfTestWindow final : public SelfTestWindow {
public:
    static constexpr const char* title = "Quillbox paste self-test";
    static constexpr const char* editableText = "Start: ";
    static constexpr const char* readOnlyText = "Read only text that ignores the paste.";
    static constexpr const char* buttonText = "Not a text field";

    PasteSelfTestWindow();

private:
    QWidget* control(const std::string& name) const override;
    QPlainTextEdit* view(const std::string& name) const override;

    QPlainTextEdit* editable_;
    QPlainTextEdit* readOnly_;
    QPushButton* button_;
};

// The paste test window's process (runSelfTestWindow).
int runPasteSelfTestWindow();

}  // namespace quillbox
