// The keys that close a window: Ctrl+W alone on every window, Escape alone
// on a dialog, each only when no control of the window took the key first.

#include "QuillboxApp/QtSupport/WindowCloseKeys.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace quillbox {
namespace {

// Asks the rule itself, with no window: each row hands closesWindow one key press and states
// whether it closes.
TEST(WindowCloseKeys, CtrlWAloneAndForADialogEscapeAlone) {
    struct Case {
        CloseKeys keys;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Caps Lock stops Ctrl+W but not Escape, as the rows with true here show.
        bool capsLock;
        bool closes;
    };
    // Refused rows change a closing press a little, such as Shift added to Ctrl+W. Escape marked
    // with KeypadModifier still closes, while Shift or Alt stops it.
    const Case cases[] = {
        {CloseKeys::controlW, Qt::Key_W, Qt::ControlModifier, false, true},
        {CloseKeys::controlWOrEscape, Qt::Key_W, Qt::ControlModifier, false, true},
        {CloseKeys::controlW, Qt::Key_W, Qt::ControlModifier, true, false},
        {CloseKeys::controlW, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false, false},
        {CloseKeys::controlW, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier, false, false},
        {CloseKeys::controlW, Qt::Key_W, Qt::MetaModifier, false, false},
        {CloseKeys::controlW, Qt::Key_W, Qt::NoModifier, false, false},
        {CloseKeys::controlW, Qt::Key_Q, Qt::ControlModifier, false, false},
        {CloseKeys::controlW, Qt::Key_Escape, Qt::NoModifier, false, false},
        {CloseKeys::controlWOrEscape, Qt::Key_Escape, Qt::NoModifier, false, true},
        {CloseKeys::controlWOrEscape, Qt::Key_Escape, Qt::NoModifier, true, true},
        {CloseKeys::controlWOrEscape, Qt::Key_Escape, Qt::KeypadModifier, false, true},
        {CloseKeys::controlWOrEscape, Qt::Key_Escape, Qt::ShiftModifier, false, false},
        {CloseKeys::controlWOrEscape, Qt::Key_Escape, Qt::AltModifier, false, false},
    };
    // A failed row prints its numbers: Ctrl+W without Caps Lock reads 87 67108864 caps 0.
    for (const Case& c : cases)
        EXPECT_EQ(closesWindow(c.keys, c.key, c.modifiers, c.capsLock), c.closes)
            << c.key << " " << c.modifiers.toInt() << " caps " << c.capsLock;
}

// A field that keeps Escape for itself, as a recorder of shortcuts does.
class EscapeTakingField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // An accepted key press is not passed on to the parent widget, so Escape ends here; other
        // keys go to QLineEdit and still type.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// Sends key events to a field in a shown window, so the path from control to window is exercised
// along with the rule.
TEST(WindowCloseKeys, AKeyTheFocusedControlPassesOnClosesTheWindow) {
    struct Case {
        CloseKeys keys;
        bool escapeTakingField;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    };
    const Case cases[] = {
        {CloseKeys::controlWOrEscape, false, Qt::Key_Escape, Qt::NoModifier, true},
        {CloseKeys::controlWOrEscape, false, Qt::Key_W, Qt::ControlModifier, true},
        {CloseKeys::controlWOrEscape, false, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier, false},
        {CloseKeys::controlW, false, Qt::Key_Escape, Qt::NoModifier, false},
        {CloseKeys::controlW, false, Qt::Key_W, Qt::ControlModifier, true},
        {CloseKeys::controlWOrEscape, true, Qt::Key_Escape, Qt::NoModifier, false},
        {CloseKeys::controlWOrEscape, true, Qt::Key_W, Qt::ControlModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.modifiers.toInt()) +
                     (c.escapeTakingField ? " into a field that takes Escape" : ""));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QLineEdit* field = c.escapeTakingField ? new EscapeTakingField(&window) : new QLineEdit(&window);
        layout->addWidget(field);
        closeOnKeys(window, c.keys);
        window.show();
        // setFocus takes effect only in an active window; before that Qt merely remembers the
        // request.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        // Typing first shows that the field takes text, and gives the last check a value the
        // closing key must leave unchanged.
        QTest::keyClicks(field, "ab");
        // The cast picks the Qt::Key overload; a plain int would convert to char, too small for
        // Key_Escape (0x01000000).
        QTest::keyClick(field, static_cast<Qt::Key>(c.key), c.modifiers);
        // Lets a close that was queued rather than made at once take effect before the check.
        QApplication::processEvents();
        // window lives on the stack, so a closed one is only hidden and can still be asked, as can
        // its field.
        EXPECT_EQ(window.isVisible(), !c.closes);
        EXPECT_EQ(field->text(), "ab") << "the key typed nothing";
    }
}

}  // namespace
}  // namespace quillbox
