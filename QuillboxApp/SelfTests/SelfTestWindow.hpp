#pragma once

// The test window of a self-test, run in a process of its own so that every
// accessibility read crosses processes as with a real application (Qt
// answers those requests on its main thread, which the self-test itself
// occupies). It is commanded one line at a time on standard input and
// answers each with one line on standard output. Every window answers:
//   focus <control>    activates the window and focuses the control → "ok"
//   caret-end <view>   puts an empty selection at the end of the view → "ok"
//   text <view>        → "text " and the view's text, line feeds as "\n"
//   window             → "window " and the window's X11 id in decimal
//   pid                → "pid " and this process's id
//   state              → "state active <true|false> key <true|false>": the
//                        application is active, the window is the active one
// and the commands of its kind (answer()); any other line is "unknown".

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPlainTextEdit;
class QString;
class QWidget;

namespace quillbox {

class SelfTestWindow {
public:
    SelfTestWindow();
    virtual ~SelfTestWindow();
    SelfTestWindow(const SelfTestWindow&) = delete;
    SelfTestWindow& operator=(const SelfTestWindow&) = delete;

    std::string command(const std::string& line);
    QWidget& window() { return *window_; }

    // Line feeds as the two characters "\n", and back.
    static std::string escaped(const QString& text);
    static QString unescaped(const std::string& line);

protected:
    // The commands of this kind of window; none for a line it does not know.
    virtual std::optional<std::string> answer(const std::string& verb, const std::string& argument) {
        (void)verb;
        (void)argument;
        return std::nullopt;
    }
    // The focusable control of that name; the view of that name by default.
    virtual QWidget* control(const std::string& name) const;
    virtual QPlainTextEdit* view(const std::string& name) const = 0;
    // Titles the window and fixes its size, its bottom-left corner `left`
    // from the primary screen's left edge and `bottom` above its bottom edge.
    void place(const char* title, int left, int bottom, int width, int height);

    std::unique_ptr<QWidget> window_;
};

// A text view of a test window: 15-point text, editable or read-only.
QPlainTextEdit* makeSelfTestTextView(QWidget* parent, bool editable, const char* text);

// The child's whole run inside a QApplication: makes and shows the window,
// prints "ready <pid>", then answers the commands of standard input on
// standard output until the input ends. Answers the loop's exit status.
int runSelfTestWindow(const std::function<std::unique_ptr<SelfTestWindow>()>& make);

}  // namespace quillbox
