/*
 * Drives a small window with one editable text view that another process can steer through text
 * commands. The constructor places the window and fills it with the view, and answer() then
 * handles the two commands of its own: set-text writes straight to the view, while insert() checks
 * a range, selects it and sends the new text as an input event. A verb it does not know gives no
 * value rather than an error text.
 */
#include "QuillboxApp/SelfTests/CorrectionSelfTestWindow.hpp"

#include <QApplication>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>
#include <charconv>

namespace quillbox {

namespace {

constexpr int width = 520;
constexpr int height = 200;
constexpr int left = 200;
constexpr int bottom = 400;  // above the primary screen's bottom edge

// from_chars stops at the first character that is not part of the number, so the end is compared
// too: "12" gives 12, while "12a", "" and "-3" give none.
std::optional<int> number(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

CorrectionSelfTestWindow::CorrectionSelfTestWindow() {
    place(title, left, bottom, width, height);
    text_ = makeSelfTestTextView(window_.get(), true, "");
    text_->setGeometry(0, 0, width, height);
    text_->setAccessibleName(QStringLiteral("editable"));
}

QPlainTextEdit* CorrectionSelfTestWindow::view(const std::string& name) const {
    return name == "editable" ? text_ : nullptr;
}

std::optional<std::string> CorrectionSelfTestWindow::answer(const std::string& verb, const std::string& argument) {
    if (verb == "set-text") {
        text_->setPlainText(unescaped(argument));
        return "ok";
    }
    if (verb == "insert") return insert(argument);
    return std::nullopt;
}

std::string CorrectionSelfTestWindow::insert(const std::string& argument) {
    const auto first = argument.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : argument.find(' ', first + 1);
    if (second == std::string::npos) return "error insert takes <from> <length> <text>";
    const auto from = number(argument.substr(0, first));
    const auto length = number(argument.substr(first + 1, second - first - 1));
    if (!from || !length) return "error the range is not two numbers";
    const int size = static_cast<int>(text_->toPlainText().size());
    // The subtraction cannot overflow, as from + length could with two large numbers. With 10
    // units of text and from 3, a length of 7 passes and 8 is refused.
    if (*from > size || *length > size - *from) return "error the range is outside the text";
    QTextCursor cursor = text_->textCursor();
    // The first call drops the old selection and sets the anchor; the second moves only the caret,
    // which leaves exactly the range selected.
    cursor.setPosition(*from);
    cursor.setPosition(*from + *length, QTextCursor::KeepAnchor);
    text_->setTextCursor(cursor);
    // A committed input-method string: the text replaces the selection the
    // way a typed text would, with the view's own change notices.
    QInputMethodEvent event;
    event.setCommitString(unescaped(argument.substr(second + 1)));
    QCoreApplication::sendEvent(text_, &event);
    return "ok";
}

int runCorrectionSelfTestWindow() {
    return runSelfTestWindow([] { return std::make_unique<CorrectionSelfTestWindow>(); });
}

}  // namespace quillbox
