// The selection editor on a real desktop of the test's own: Xvfb, a window
// manager, the accessibility bus and a Qt window of fields in a child process.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "QuillboxApp/TransformSelection/AccessibilitySelectionEditor.hpp"
#include "QuillboxApp/TextDelivery/TextFieldsDesktop.hpp"

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Every test gets a fresh desktop, child window and editor. The editor's callbacks go through this
// fixture to `desktop`, which is declared first and so destroyed last, after the editor and the
// child that depend on it.
class SelectionEditorDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion here returns before `child` and `editor` are set, and gtest
        // then leaves the test body out, so the bodies use both without a null check.
        if (!desktop.xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(desktop.start(), "");
        child = desktop.startChild("Selection fields");
        ASSERT_TRUE(child);
        editor = std::make_unique<AccessibilitySelectionEditor>(
            std::make_shared<AccessibilityFocusReader>(desktop.accessibility, *desktop.workspace,
                                                       SystemClock::shared()),
            desktop.accessibility, SystemClock::shared(), [] { return false; },
            AccessibilitySelectionEditor::WindowFocus{
                [this] { return desktop.workspace->focusedWindow(); },
                [this](std::uint64_t window, std::chrono::milliseconds within) {
                    return desktop.workspace->activate(window, within);
                }});
    }

    std::string command(const std::string& line) { return test::TextFieldsDesktop::command(*child, line); }

    // The field holds `text` with `length` units selected from `start`, and
    // has the focus.
    void prepare(const std::string& field, const std::string& text, int start, int length) {
        // A failed assertion returns from this helper only, not from the test that called it. The
        // order matters: the text has to be in place before a range of it can be selected.
        ASSERT_EQ(command("set " + field + " " + text), "ok");
        ASSERT_EQ(command("select " + field + " " + std::to_string(start) + " " + std::to_string(length)), "ok");
        // The line edit is announced under a different role from the multi-line field, so the role
        // to wait for depends on the field's name.
        ASSERT_TRUE(desktop.focus(*child, field, field == "line" ? "AXTextField" : "AXTextArea").element);
    }

    // The selection once the editor reads `length` units, or the last error.
    std::optional<SelectedText> readUntil(std::int64_t length) {
        // When the time runs out, the last attempt decides the result: nothing if it threw, but a
        // selection of another length if it read one. A result alone therefore doesn't prove the
        // length.
        std::optional<SelectedText> read;
        test::eventually([&] {
            try {
                read = editor->readSelection();
            } catch (const SelectionCleanupError&) {
                // Without the reset, a selection read by an earlier attempt would survive a later
                // failure and be returned as if it were current.
                read.reset();
            }
            return read && read->range.length == length;
        });
        return read;
    }

    test::TextFieldsDesktop desktop;
    std::unique_ptr<test::ChildProcess> child;
    std::unique_ptr<AccessibilitySelectionEditor> editor;
};

TEST_F(SelectionEditorDesktop, ReadsUpTo16000UnitsAndCountsAnAstralEmojiAsTwo) {
    prepare("line", std::string(16000, 'a'), 0, 16000);
    auto read = readUntil(16000);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, std::string(16000, 'a'));

    prepare("line", std::string(16001, 'a'), 0, 16001);
    // One unit over the limit is refused whole, not cut to 16000. No attempt can succeed, so this
    // polls for its full time, and the next line confirms that the refusal is an error.
    EXPECT_FALSE(readUntil(16001));
    EXPECT_THROW(editor->readSelection(), SelectionCleanupError);

    // In UTF-16, x is unit 0, the emoji is the surrogate pair at units 1 and 2, and y is unit 3.
    // Selecting two units from 1 therefore takes exactly the emoji.
    prepare("multi", "x\U0001F600y", 1, 2);
    read = readUntil(2);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "\U0001F600");
    EXPECT_EQ(read->range.location, 1);

    // A bare caret is a selection of length 0, which counts as unavailable and not as empty text.
    // The read is repeated because the editor may still see the old selection at first.
    ASSERT_EQ(command("caret multi 1"), "ok");
    EXPECT_TRUE(test::eventually([&] {
        try {
            editor->readSelection();
            return false;
        } catch (const SelectionCleanupError& error) {
            return error.kind() == SelectionCleanupError::Kind::unavailable;
        }
    }));
}

TEST_F(SelectionEditorDesktop, ReplacesAnUnchangedSelectionOnly) {
    // "say " fills units 0 to 3, so five units from 4 are "hello".
    prepare("multi", "say hello there", 4, 5);
    auto read = readUntil(5);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->text, "hello");
    EXPECT_TRUE(editor->replace(*read, "goodbye \U0001F600"));
    EXPECT_TRUE(test::eventually([&] { return command("text multi") == "text say goodbye \U0001F600 there"; }));

    prepare("multi", "say hello there", 4, 5);
    read = readUntil(5);
    ASSERT_TRUE(read);
    ASSERT_EQ(command("caret multi 2"), "ok");
    // Waits until the moved caret is visible through the accessibility bus. Otherwise the
    // replacement could still find the old range {4, 5} and go ahead.
    test::eventually([&] { return desktop.reader->selectedTextRange(FocusedElement(nullptr, *read->element)) ==
                                  AccessibleTextRange{2, 0}; });
    EXPECT_FALSE(editor->replace(*read, "goodbye"));
    EXPECT_EQ(command("text multi"), "text say hello there");
}

TEST_F(SelectionEditorDesktop, AReadOnlyFieldKeepsItsText) {
    prepare("line", "keep this text", 5, 4);
    // Made read-only after the selection is set: reading "this" still works, and only the write is
    // refused.
    ASSERT_EQ(command("readonly line"), "ok");
    auto read = readUntil(4);
    ASSERT_TRUE(read);
    EXPECT_FALSE(editor->replace(*read, "that"));
    EXPECT_EQ(command("text line"), "text keep this text");
}

// The write is a deletion and then an insertion; a field that refuses the
// insertion gets the deleted text back where it was.
TEST_F(SelectionEditorDesktop, AFieldThatRefusesTheInsertionKeepsItsText) {
    test::ChildProcess refusing(test::ChildProcess::Options{
        {QB_REFUSING_FIELD_CHILD}, desktop.bus->environment(), desktop.bus->folder() / "refusing.log"});
    const auto ready = refusing.readLine();
    ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("no answer");
    // "ready " is six characters long; what follows it is the child's name on the accessibility
    // bus, which together with the path addresses the field.
    const AccessibleElement field = AccessibleElement::object(ready->substr(6), "/field");
    const std::optional<std::string> original("say hello there");
    ASSERT_EQ(desktop.accessibility->stringAttribute(field, "AXValue", 250ms), original);

    // Calls the accessibility layer directly, without the editor's check of the selection, so that
    // only the write itself is tested.
    EXPECT_FALSE(desktop.accessibility->replaceText(field, {4, 5}, "goodbye", AccessibilitySelectionEditor::writeTimeout));
    // The child reports start and end offsets: five units from 4 end at 9. The lines are read in
    // the order they were written, so they also prove that the restoring insertion came last.
    EXPECT_EQ(refusing.readLine(5s), std::optional<std::string>("deleted 4 9"));
    EXPECT_EQ(refusing.readLine(5s), std::optional<std::string>("refused goodbye"));
    EXPECT_EQ(refusing.readLine(5s), std::optional<std::string>("inserted 4 hello"));
    EXPECT_EQ(desktop.accessibility->stringAttribute(field, "AXValue", 250ms), original);
}

// An insertion answered after its time-out may still have landed: the field
// is read back before the deleted text would go in again.
TEST_F(SelectionEditorDesktop, AnInsertionThatLandsAfterItsTimeOutIsNotFollowedByTheDeletedText) {
    test::ChildProcess slow(test::ChildProcess::Options{
        {QB_REFUSING_FIELD_CHILD, "late"}, desktop.bus->environment(), desktop.bus->folder() / "late.log"});
    const auto ready = slow.readLine();
    ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("no answer");
    const AccessibleElement field = AccessibleElement::object(ready->substr(6), "/field");

    // The result is true although the insertion outlasts the 300 ms, because the text read back
    // already holds the new words.
    EXPECT_TRUE(desktop.accessibility->replaceText(field, {4, 5}, "goodbye", 300ms));
    EXPECT_EQ(slow.readLine(5s), std::optional<std::string>("deleted 4 9"));
    EXPECT_EQ(slow.readLine(5s), std::optional<std::string>("inserted 4 goodbye"));
    // Had the deleted text been put back as well, the field would read "say hellogoodbye there".
    EXPECT_EQ(desktop.accessibility->stringAttribute(field, "AXValue", 2s),
              std::optional<std::string>("say goodbye there"));
}

TEST_F(SelectionEditorDesktop, TheFocusGoesBackToTheSelectionsWindowBeforeTheReplacement) {
    prepare("multi", "say hello there", 4, 5);
    auto read = readUntil(5);
    ASSERT_TRUE(read);
    ASSERT_NE(read->window, 0u);
    // Another window takes the focus, as our review window does when clicked.
    auto other = desktop.startChild("Other fields");
    ASSERT_TRUE(other);
    // While another window has the focus, reading fails and replacing is refused. The captured
    // selection stays usable, and `reactivate` brings its window back.
    EXPECT_THROW(editor->readSelection(), SelectionCleanupError);
    EXPECT_FALSE(editor->replace(*read, "goodbye"));
    ASSERT_TRUE(editor->reactivate(*read));
    EXPECT_EQ(desktop.workspace->frontmostProcessID(), read->pid);
    // Retried because the field may not be ready as soon as its window is active. A refused
    // attempt changes nothing and the first success ends the polling, so the text goes in once.
    EXPECT_TRUE(test::eventually([&] { return editor->replace(*read, "goodbye"); }, 3000ms));
    EXPECT_EQ(command("text multi"), "text say goodbye there");
}

}  // namespace
