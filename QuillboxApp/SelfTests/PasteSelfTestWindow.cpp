/*
 * Lays out three controls at fixed places in a fixed-size window and finds them by name. The
 * constructor makes them with the window as parent and keeps plain pointers, which control() and
 * view() hand out without giving up ownership.
 */
#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

namespace quillbox {

namespace {

// The window's content is 520 by 330; the rows are placed from its top.
constexpr int windowWidth = 520;
constexpr int windowHeight = 330;

}  // namespace

PasteSelfTestWindow::PasteSelfTestWindow() {
    window_->setWindowTitle(QString::fromUtf8(title));
    window_->setGeometry(200, 300, windowWidth, windowHeight);
    window_->setFixedSize(windowWidth, windowHeight);
    editable_ = makeSelfTestTextView(window_.get(), true, editableText);
    // Each y is the window height less a bottom offset and the control's own height: 330 - 220 -
    // 100 = 10, then 120 and 238 for the other two.
    editable_->setGeometry(10, windowHeight - 220 - 100, 500, 100);
    readOnly_ = makeSelfTestTextView(window_.get(), false, readOnlyText);
    readOnly_->setGeometry(10, windowHeight - 110 - 100, 500, 100);
    button_ = new QPushButton(QString::fromUtf8(buttonText), window_.get());
    button_->setGeometry(10, windowHeight - 60 - 32, 200, 32);
    editable_->setAccessibleName(QStringLiteral("editable"));
    readOnly_->setAccessibleName(QStringLiteral("readonly"));
}

QWidget* PasteSelfTestWindow::control(const std::string& name) const {
    if (name == "button") return button_;
    // An unknown name ends as null through view().
    return view(name);
}

QPlainTextEdit* PasteSelfTestWindow::view(const std::string& name) const {
    if (name == "editable") return editable_;
    if (name == "readonly") return readOnly_;
    return nullptr;
}

int runPasteSelfTestWindow() {
    return runSelfTestWindow([] { return std::make_unique<PasteSelfTestWindow>(); });
}

}  // namespace quillbox
