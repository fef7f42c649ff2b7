/*
 * Shows a fixed-size window with one editable text view and pushes that view's text to standard
 * output whenever it changes. runSelfTestWindow() creates the object and feeds it command lines;
 * the base class handles the shared ones first, and what it does not recognise reaches answer().
 */
#include "QuillboxApp/SelfTests/RecoverySelfTestWindow.hpp"

#include <QFont>
#include <QPlainTextEdit>
#include <QWidget>
#include <iostream>

namespace quillbox {

namespace {

constexpr int width = 520;
constexpr int height = 200;
constexpr int left = 200;
constexpr int bottom = 300;  // above the primary screen's bottom edge
constexpr int inset = 10;

}  // namespace

RecoverySelfTestWindow::RecoverySelfTestWindow() {
    place(title, left, bottom, width, height);
    text_ = makeSelfTestTextView(window_.get(), true, startText);
    QFont font = text_->font();
    // Replaces the 15-point size set by makeSelfTestTextView(), since a pixel size does not vary
    // with the screen's resolution.
    font.setPixelSize(15);
    text_->setFont(font);
    text_->setGeometry(inset, inset, width - 2 * inset, height - 2 * inset);
    text_->setAccessibleName(QStringLiteral("editable"));
    QObject::connect(text_, &QPlainTextEdit::textChanged, [this] { report(); });
    report();
}

void RecoverySelfTestWindow::report() const { std::cout << "report " << escaped(text_->toPlainText()) << std::endl; }

QPlainTextEdit* RecoverySelfTestWindow::view(const std::string& name) const {
    return name == "editable" ? text_ : nullptr;
}

std::optional<std::string> RecoverySelfTestWindow::answer(const std::string& verb, const std::string& argument) {
    if (verb == "set-text") {
        // setPlainText() emits textChanged before it returns, so the report line is written ahead
        // of this command's "ok".
        text_->setPlainText(unescaped(argument));
        return "ok";
    }
    if (verb == "raise" && argument.empty()) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return "ok";
    }
    if (verb == "close" && argument.empty()) {
        window_->close();
        return "ok";
    }
    return std::nullopt;
}

int runRecoverySelfTestWindow() {
    return runSelfTestWindow([] { return std::make_unique<RecoverySelfTestWindow>(); });
}

}  // namespace quillbox
