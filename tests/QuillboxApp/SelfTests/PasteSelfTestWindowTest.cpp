/*
 * Checks the paste self-test's window, built afresh in each test: its controls and their geometry,
 * then the text commands that drive it. A command is a string answered by a single line, and one
 * that is malformed or names a control it does not apply to gets "unknown". The last test changes
 * the editor directly and then goes through commands, so the widget and the answers must agree on
 * text and caret.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <string>

#include "QuillboxApp/SelfTests/PasteSelfTestWindow.hpp"

namespace quillbox {
namespace {

TEST(PasteSelfTestWindow, ThreeControlsInTheirPlaces) {
    PasteSelfTestWindow target;
    QWidget& window = target.window();
    EXPECT_EQ(window.windowTitle().toStdString(), "Quillbox paste self-test");
    EXPECT_EQ(window.size(), QSize(520, 330));
    const auto views = window.findChildren<QPlainTextEdit*>();
    ASSERT_EQ(views.size(), 2);
    // The read-only flag tells the views apart, so their order in the list does not matter; if
    // both had the same flag, one of the two checks below would fail.
    const auto* editable = views[0]->isReadOnly() ? views[1] : views[0];
    const auto* readOnly = views[0]->isReadOnly() ? views[0] : views[1];
    EXPECT_FALSE(editable->isReadOnly());
    EXPECT_TRUE(readOnly->isReadOnly());
    // Top-down rows of the 330-point-high window.
    EXPECT_EQ(editable->geometry(), QRect(10, 10, 500, 100));
    EXPECT_EQ(readOnly->geometry(), QRect(10, 120, 500, 100));
    const auto buttons = window.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text().toStdString(), "Not a text field");
    EXPECT_EQ(buttons[0]->geometry(), QRect(10, 238, 200, 32));
}

TEST(PasteSelfTestWindow, AnswersEachCommandWithOneLine) {
    PasteSelfTestWindow target;
    struct Case {
        std::string command;
        std::string answer;
    };
    const Case cases[] = {
        {"text editable", "text Start: "},
        {"text readonly", "text Read only text that ignores the paste."},
        {"text button", "unknown"},
        {"caret-end button", "unknown"},
        {"focus nowhere", "unknown"},
        {"pid", "pid " + std::to_string(::getpid())},
        {"pid 3", "unknown"},
        {"", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(target.command(c.command), c.answer) << c.command;
    // Only the first word is pinned; what follows it is left open.
    EXPECT_TRUE(target.command("window").starts_with("window ")) << target.command("window");
}

TEST(PasteSelfTestWindow, TextKeepsLineFeedsOnOneLineAndCaretEndGoesPastIt) {
    PasteSelfTestWindow target;
    QPlainTextEdit* editable = nullptr;
    for (auto* view : target.window().findChildren<QPlainTextEdit*>())
        if (!view->isReadOnly()) editable = view;
    ASSERT_NE(editable, nullptr);
    editable->setPlainText(QStringLiteral("Start: one\ntwo"));
    // Starting at 0 makes reaching the end the command's doing. "Start: one", the line feed and
    // "two" make 10 + 1 + 3 = 14 positions.
    editable->moveCursor(QTextCursor::Start);
    EXPECT_EQ(target.command("text editable"), "text Start: one\\ntwo");
    EXPECT_EQ(target.command("caret-end editable"), "ok");
    EXPECT_EQ(editable->textCursor().position(), 14);
    EXPECT_FALSE(editable->textCursor().hasSelection());
}

}  // namespace
}  // namespace quillbox
