// The correction self-test's window as its commands see it, offscreen.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QWidget>
#include <string>

#include "QuillboxApp/SelfTests/CorrectionSelfTestWindow.hpp"

namespace quillbox {
namespace {

// findChild gives null when nothing matches, so this counts on the window owning an editor; the
// first test asserts that there is exactly one before it calls here.
QPlainTextEdit& textView(CorrectionSelfTestWindow& target) {
    return *target.window().findChild<QPlainTextEdit*>();
}

TEST(CorrectionSelfTestWindow, OneEditableViewFillingTheWindow) {
    CorrectionSelfTestWindow target;
    QWidget& window = target.window();
    EXPECT_EQ(window.windowTitle().toStdString(), "Quillbox correction self-test");
    EXPECT_EQ(window.size(), QSize(520, 200));
    ASSERT_EQ(window.findChildren<QPlainTextEdit*>().size(), 1);
    EXPECT_FALSE(textView(target).isReadOnly());
    EXPECT_EQ(textView(target).geometry(), QRect(0, 0, 520, 200));
    EXPECT_EQ(textView(target).font().pointSizeF(), 15);
}

TEST(CorrectionSelfTestWindow, SetsTextAndReplacesRangesAsTypedText) {
    CorrectionSelfTestWindow target;
    struct Case {
        std::string command;
        std::string answer;
        std::string text;  // the view's text afterwards
    };
    // The rows run in order on one window, so each starts from the text the row above left, and a
    // refused row repeats that text. On "é😀 said", insert 1 2 replaces units 1 and 2, the whole
    // emoji, which leaves "éx said"; that is 7 units long, so insert 7 0 appends. "Whole" has 5
    // units, so 3 + 3 and a start of 6 both fall outside.
    const Case cases[] = {
        {"set-text Annika said the new build", "ok", "Annika said the new build"},
        {"insert 0 6 Anika", "ok", "Anika said the new build"},
        // Offsets are UTF-16 units: "é" is one, "😀" two.
        {"set-text é😀 said", "ok", "é😀 said"},
        {"insert 1 2 x", "ok", "éx said"},
        {"insert 7 0 !", "ok", "éx said!"},
        {"insert 0 8 Whole", "ok", "Whole"},
        {"insert 3 3 y", "error the range is outside the text", "Whole"},
        {"insert 6 0 y", "error the range is outside the text", "Whole"},
        {"insert a 1 y", "error the range is not two numbers", "Whole"},
        {"insert -1 1 y", "error the range is not two numbers", "Whole"},
        {"insert 1", "error insert takes <from> <length> <text>", "Whole"},
        {"set-text one\\ntwo", "ok", "one\ntwo"},
        {"text editable", "text one\\ntwo", "one\ntwo"},
        {"state now", "unknown", "one\ntwo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target.command(c.command), c.answer) << c.command;
        EXPECT_EQ(textView(target).toPlainText().toStdString(), c.text) << c.command;
    }
}

TEST(CorrectionSelfTestWindow, StateTellsAHiddenWindowIsNotTheActiveOne) {
    CorrectionSelfTestWindow target;
    const std::string state = target.command("state");
    // Only the two ends are pinned, and the value after "active" is left open. The test never
    // shows the window, hence "key false".
    EXPECT_TRUE(state.starts_with("state active ")) << state;
    EXPECT_TRUE(state.ends_with(" key false")) << state;
}

}  // namespace
}  // namespace quillbox
