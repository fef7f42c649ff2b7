#pragma once

// The target window of the paste self-test, run in a process of its own so
// that every focus read and every paste crosses processes as with a real
// application: an editable text view, a read-only text view and a button in
// a window titled "Quillbox paste self-test". It is commanded one line at a
// time and answers each with one line:
//   focus <control>    activates the window and focuses the control → "ok"
//   caret-end <view>   puts an empty selection at the end of the view → "ok"
//   text <view>        → "text " and the view's text, line feeds as "\n"
//   window             → "window " and the window's X11 id in decimal
//   pid                → "pid " and this process's id
// Controls: "editable", "readonly", "button" (views: the first two). Any other
// line is answered "unknown".

#include <memory>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace quillbox {

// The internal launch switch that makes the program this window.
inline constexpr const char* pasteSelfTestWindowSwitch = "--paste-selftest-window";

class PasteSelfTestWindow {
public:
    static constexpr const char* title = "Quillbox paste self-test";
    static constexpr const char* editableText = "Start: ";
    static constexpr const char* readOnlyText = "Read only text that ignores the paste.";
    static constexpr const char* buttonText = "Not a text field";

    PasteSelfTestWindow();
    ~PasteSelfTestWindow();
    PasteSelfTestWindow(const PasteSelfTestWindow&) = delete;
    PasteSelfTestWindow& operator=(const PasteSelfTestWindow&) = delete;

    std::string command(const std::string& line);
    QWidget& window() { return *window_; }

private:
    QWidget* control(const std::string& name) const;
    QPlainTextEdit* view(const std::string& name) const;

    std::unique_ptr<QWidget> window_;
    QPlainTextEdit* editable_;
    QPlainTextEdit* readOnly_;
    QPushButton* button_;
};

// The child's whole run inside a QApplication: shows the window, prints
// "ready <pid>", then answers the commands of standard input on standard
// output until the input ends. Answers the loop's exit status.
int runPasteSelfTestWindow();

}  // namespace quillbox
