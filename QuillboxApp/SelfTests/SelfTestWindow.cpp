/*
 * Runs a small Qt window as a child process driven by text lines. runSelfTestWindow() sets up the
 * application, has the caller's factory build the window, and hands each line from standard input
 * to command(), whose result goes back as one line. command() deals with the shared verbs by
 * looking up controls and views through virtual methods, then passes the rest to the subclass.
 * Line feeds in view text are escaped so that an answer stays on one line.
 */
#include "QuillboxApp/SelfTests/SelfTestWindow.hpp"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QWidget>
#include <iostream>

namespace quillbox {

SelfTestWindow::SelfTestWindow() : window_(std::make_unique<QWidget>()) {}

SelfTestWindow::~SelfTestWindow() = default;

QWidget* SelfTestWindow::control(const std::string& name) const { return view(name); }

void SelfTestWindow::place(const char* title, int left, int bottom, int width, int height) {
    window_->setWindowTitle(QString::fromUtf8(title));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen this height makes the top edge below come out at 0.
    const int screenHeight = screen ? screen->geometry().height() : height + bottom;
    // Qt measures y downwards from the top: on a screen 1080 high, bottom 300 and height 200 give
    // 1080 - 300 - 200 = 580.
    window_->setGeometry(left, screenHeight - bottom - height, width, height);
    window_->setFixedSize(width, height);
}

std::string SelfTestWindow::escaped(const QString& text) {
    QString copy = text;
    return copy.replace(QStringLiteral("\n"), QStringLiteral("\\n")).toStdString();
}

QString SelfTestWindow::unescaped(const std::string& line) {
    return QString::fromStdString(line).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}

std::string SelfTestWindow::command(const std::string& line) {
    const auto space = line.find(' ');
    // Only the first space splits the line, so "set-text a b" gives the verb "set-text" and the
    // argument "a b". Without a space, find() returns npos and substr() takes the whole line as
    // the verb.
    const std::string verb = line.substr(0, space);
    const std::string name = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "focus" && control(name)) {
        window_->raise();
        window_->activateWindow();
        control(name)->setFocus(Qt::OtherFocusReason);
        return "ok";
    }
    if (verb == "caret-end" && view(name)) {
        QTextCursor cursor = view(name)->textCursor();
        cursor.movePosition(QTextCursor::End);
        view(name)->setTextCursor(cursor);
        return "ok";
    }
    if (verb == "text" && view(name)) return "text " + escaped(view(name)->toPlainText());
    if (verb == "window" && name.empty()) return "window " + std::to_string(window_->winId());
    if (verb == "pid" && name.empty()) return "pid " + std::to_string(::getpid());
    if (verb == "state" && name.empty()) {
        const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        const bool key = QApplication::activeWindow() == window_.get();
        return std::string("state active ") + (active ? "true" : "false") + " key " + (key ? "true" : "false");
    }
    return answer(verb, name).value_or("unknown");
}

QPlainTextEdit* makeSelfTestTextView(QWidget* parent, bool editable, const char* text) {
    auto* view = new QPlainTextEdit(QString::fromUtf8(text), parent);
    view->setReadOnly(!editable);
    // The | binds tighter than the ?:, so a read-only view gets both selection flags and can still
    // be selected by mouse and keyboard.
    view->setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse |
                                                                             Qt::TextSelectableByKeyboard);
    QFont font = view->font();
    font.setPointSizeF(15);
    view->setFont(font);
    return view;
}

int runSelfTestWindow(const std::function<std::unique_ptr<SelfTestWindow>()>& make) {
    // QApplication keeps references to argc and argv, so these locals must outlive it; it must
    // also exist before make() creates a widget.
    int argc = 1;
    char name[] = "quillbox";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    std::unique_ptr<SelfTestWindow> target = make();
    target->window().show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        // Every line already read into the stream's buffer is answered now:
        // the descriptor will not wake us for those again.
        do {
            std::string line;
            if (!std::getline(std::cin, line)) {
                application.quit();
                return;
            }
            std::cout << target->command(line) << std::endl;
        } while (std::cin.rdbuf()->in_avail() > 0);
    });
    // Sent once the window is shown and the notifier connected. A command that arrives before
    // exec() starts waits in the pipe.
    std::cout << "ready " << ::getpid() << std::endl;
    return application.exec();
}

}  // namespace quillbox
