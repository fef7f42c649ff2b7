#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QWidget>
#include <cstdio>
#include <iostream>

namespace quillbox {

namespace {

// The window's content is 520 by 330; the rows are placed from its top.
constexpr int width = 520;
constexpr int height = 330;

QPlainTextEdit* makeTextView(QWidget* parent, bool editable, const char* text, int top) {
    auto* view = new QPlainTextEdit(QString::fromUtf8(text), parent);
    view->setReadOnly(!editable);
    view->setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::TextSelectableByMouse |
                                                                             Qt::TextSelectableByKeyboard);
    QFont font = view->font();
    font.setPointSizeF(15);
    view->setFont(font);
    view->setGeometry(10, top, 500, 100);
    return view;
}

std::string escaped(const QString& text) {
    QString copy = text;
    return copy.replace(QStringLiteral("\n"), QStringLiteral("\\n")).toStdString();
}

}  // namespace

PasteSelfTestWindow::PasteSelfTestWindow() : window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(QString::fromUtf8(title));
    window_->setGeometry(200, 300, width, height);
    window_->setFixedSize(width, height);
    editable_ = makeTextView(window_.get(), true, editableText, height - 220 - 100);
    readOnly_ = makeTextView(window_.get(), false, readOnlyText, height - 110 - 100);
    button_ = new QPushButton(QString::fromUtf8(buttonText), window_.get());
    button_->setGeometry(10, height - 60 - 32, 200, 32);
    editable_->setAccessibleName(QStringLiteral("editable"));
    readOnly_->setAccessibleName(QStringLiteral("readonly"));
}

PasteSelfTestWindow::~PasteSelfTestWindow() = default;

QWidget* PasteSelfTestWindow::control(const std::string& name) const {
    if (name == "button") return button_;
    return view(name);
}

QPlainTextEdit* PasteSelfTestWindow::view(const std::string& name) const {
    if (name == "editable") return editable_;
    if (name == "readonly") return readOnly_;
    return nullptr;
}

std::string PasteSelfTestWindow::command(const std::string& line) {
    const auto space = line.find(' ');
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
    return "unknown";
}

int runPasteSelfTestWindow() {
    int argc = 1;
    char name[] = "quillbox";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    PasteSelfTestWindow target;
    target.window().show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            application.quit();
            return;
        }
        std::cout << target.command(line) << std::endl;
    });
    std::cout << "ready " << ::getpid() << std::endl;
    return application.exec();
}

}  // namespace quillbox
