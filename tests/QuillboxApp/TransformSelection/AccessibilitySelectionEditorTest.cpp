/*
 * Drives AccessibilitySelectionEditor against fakes for the accessibility tree, the workspace and
 * the clock, so reads, deadlines and replacements run without a desktop. A rig stores a focused
 * field in the fake, the editor reads its selection into a SelectedText, and that value is later
 * handed back to reactivate() and replace(). The tests change the focus, selection, window or
 * clock between those calls and check what the editor returns, throws or leaves in the field.
 * Reactivation comes before replacement when another window has taken the focus.
 */
#include "QuillboxApp/TransformSelection/AccessibilitySelectionEditor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Kind = SelectionCleanupError::Kind;

// The focus entry and the field's attributes are stored under separate keys in the fake, so a test
// can swap what this element holds without moving the focus.
const auto field = AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/12");

// The lambdas given to the editor capture this, so a test changes the editor's surroundings by
// assigning to secureInput, activeWindow or working between calls. A copied rig would hold an
// editor that still looks at the first one.
struct EditorRig {
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    FakeWorkspace workspace;
    ManualClock clock;
    bool secureInput = false;
    std::uint64_t activeWindow = 7;
    std::vector<std::uint64_t> activations;
    // The application window the user works in, as the workspace tells it.
    std::optional<ApplicationWindow> working;
    // Declared last because members are constructed in declaration order and this initializer uses
    // accessibility, workspace and clock. The focus reader and the editor share one fake, so both
    // see the same elements.
    AccessibilitySelectionEditor editor{
        std::make_shared<AccessibilityFocusReader>(accessibility, workspace, clock), accessibility, clock,
        [this] { return secureInput; },
        {[this] { return activeWindow; },
         [this](std::uint64_t window, std::chrono::milliseconds) {
             // Activation succeeds at once and ignores its time limit. It changes activeWindow but
             // not the workspace's frontmost application or the focused element; a test that needs
             // those moved must do so itself.
             activations.push_back(window);
             activeWindow = window;
             return true;
         },
         [this] { return working; }}};

    // Process 400 is also the default owner in focus(), so a field is foreign to the frontmost
    // application unless a test keeps the two in step.
    EditorRig() { workspace.setFrontmost(RunningApplication{400, "org.example.editor", "Editor", false}); }

    // A focused field of process 400 holding `value` with `selected` selected at `location`.
    void focus(std::string value, std::int64_t location, std::string selected, std::string role = "AXTextField",
               std::int32_t owner = 400) {
        accessibility->set(AccessibleElement::systemWide(), {.elements = {{"AXFocusedUIElement", field}}});
        // Measured before selected is moved from below. Ranges count UTF-16 units, not bytes: the
        // emoji U+1F600 takes four bytes in UTF-8 but has length 2 here.
        const auto length = static_cast<std::int64_t>(text::utf16Length(selected));
        FakeAccessibleElement attributes{
            .strings = {{"AXRole", role}, {"AXValue", std::move(value)}, {"AXSelectedText", std::move(selected)}},
            .ranges = {{"AXSelectedTextRange", {location, length}}},
            .pid = owner};
        attributes.editable = true;
        accessibility->set(field, std::move(attributes));
    }

    // Turns a read into a comparable value: nullopt when it succeeds, otherwise the kind of error.
    // The selection itself is dropped, so a test that needs it reads again. Exceptions of other
    // types pass through and fail the test.
    std::optional<Kind> failure() {
        try {
            editor.readSelection();
            return std::nullopt;
        } catch (const SelectionCleanupError& error) {
            return error.kind();
        }
    }
};

TEST(AccessibilitySelectionEditor, ReadsOnlyPlainTextSelectionsOfBoundedSize) {
    const std::string emoji = "\U0001F600";
    struct Case {
        std::string name;
        std::string selected;
        std::string role;
        std::int32_t owner;
        bool secureInput;
        bool readable;
    };
    const std::vector<Case> cases{
        {"16,000 units", std::string(16000, 'a'), "AXTextField", 400, false, true},
        {"16,001 units", std::string(16001, 'a'), "AXTextField", 400, false, false},
        {"a bare caret", "", "AXTextArea", 400, false, false},
        {"an astral emoji counts two", emoji, "AXTextArea", 400, false, true},
        {"a combo box's text", "choice", "AXComboBox", 400, false, true},
        {"static text", "label", "AXStaticText", 400, false, false},
        {"a web area", "page", "AXWebArea", 400, false, false},
        {"another process's element", "text", "AXTextField", 401, false, false},
        {"secure input on", "text", "AXTextField", 400, true, false},
    };
    for (const Case& c : cases) {
        // A new rig for each case keeps the secure input flag and field of one row from reaching
        // the next.
        EditorRig rig;
        rig.secureInput = c.secureInput;
        // Two characters on either side put the selection at offset 2, so a range that wrongly
        // started at 0 or covered the whole value would show. For the emoji the expected range is
        // {2, 2}.
        rig.focus("ab" + c.selected + "cd", 2, c.selected, c.role, c.owner);
        EXPECT_EQ(rig.failure(), c.readable ? std::nullopt : std::optional(Kind::unavailable)) << c.name;
        if (!c.readable) continue;
        const SelectedText selection = rig.editor.readSelection();
        EXPECT_EQ(selection.pid, 400);
        EXPECT_EQ(selection.element, field);
        EXPECT_EQ(selection.range, (AccessibleTextRange{2, static_cast<std::int64_t>(text::utf16Length(c.selected))}));
        EXPECT_EQ(selection.text, c.selected);
        EXPECT_EQ(selection.window, 7u);
    }
    EditorRig rig;
    rig.focus("abcd", 1, "bc");
    // The focus entry stored by focus() still leads to this element; its role stays AXTextField
    // and the subrole marks it as secure.
    rig.accessibility->set(field, {.strings = {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"},
                                               {"AXSelectedText", "bc"}},
                                   .ranges = {{"AXSelectedTextRange", {1, 2}}},
                                   .pid = 400});
    EXPECT_EQ(rig.failure(), Kind::unavailable);
}

// A panel's menu holds the focus (the panel is frontmost, its menu item
// focused): the selection is the one the application it left still holds,
// and the replacement gives the focus back to that application's window.
TEST(AccessibilitySelectionEditor, WhileAPanelsMenuHasTheFocusTheApplicationItLeftIsRead) {
    EditorRig rig;
    rig.focus("say hello there", 4, "hello");
    const RunningApplication editorApp{400, "org.example.editor", "Editor", false};
    rig.workspace.setRunning({editorApp});
    rig.workspace.setFrontmost(RunningApplication{900, "xfce4-panel", "Panel", false});
    const auto menuItem = AccessibleElement::object(":1.9", "/org/a11y/atspi/accessible/3");
    rig.accessibility->set(AccessibleElement::systemWide(), {.elements = {{"AXFocusedUIElement", menuItem}}});
    rig.accessibility->set(menuItem, {.strings = {{"AXRole", "AXMenuItem"}}, .pid = 900});
    // The application keeps its own focus entry, apart from the system-wide one that now names the
    // menu item. This is the way back to the field.
    rig.accessibility->set(AccessibleElement::application(400), {.elements = {{"AXFocusedUIElement", field}}});
    rig.activeWindow = 0;  // the focus is in the panel's menu
    EXPECT_EQ(rig.failure(), Kind::unavailable) << "the panel's menu item is no text";

    // With activeWindow at 0, the 77 expected in the selection can come only from here, and
    // process 400 leads to the entry set above.
    rig.working = ApplicationWindow{77, 400};
    const SelectedText selection = rig.editor.readSelection(0.15);
    EXPECT_EQ(selection.pid, 400);
    EXPECT_EQ(selection.element, field);
    EXPECT_EQ(selection.text, "hello");
    EXPECT_EQ(selection.window, 77u);

    // The menu closed and the panel's click left the focus with it: the
    // replacement brings the application back first.
    EXPECT_TRUE(rig.editor.reactivate(selection));
    EXPECT_EQ(rig.activations, (std::vector<std::uint64_t>{77}));
    // The fake activation moved just the window number, so the frontmost application and the
    // system-wide focus are put back by hand before the replacement.
    rig.workspace.setFrontmost(editorApp);
    rig.accessibility->set(AccessibleElement::systemWide(), {.elements = {{"AXFocusedUIElement", field}}});
    EXPECT_TRUE(rig.editor.replace(selection, "goodbye"));
    EXPECT_EQ(rig.accessibility->stringAttribute(field, "AXValue", 1s), "say goodbye there");
}

TEST(AccessibilitySelectionEditor, ABoundedReadTimesOutAndClearsItsDeadline) {
    EditorRig rig;
    rig.focus("abcd", 1, "bc");
    // Each request for the range moves the manual clock on by 200 ms, past the 0.15 s (150 ms)
    // allowed, without any real waiting.
    rig.accessibility->setBeforeCall([&](std::string_view name) {
        if (name == "AXSelectedTextRange") rig.clock.advance(200ms);
    });
    EXPECT_THROW(
        {
            try {
                rig.editor.readSelection(0.15);
            } catch (const SelectionCleanupError& error) {
                EXPECT_EQ(error.kind(), Kind::timedOut);
                // EXPECT_THROW checks the type alone, so the kind is checked inside and the error
                // is thrown on for the macro to see.
                throw;
            }
        },
        SelectionCleanupError);
    // Without the deadline the same slow read succeeds, at the full timeout.
    rig.accessibility->clearCalls();
    // The hook still adds its 200 ms here. A deadline left over from the failed read would make
    // this one throw or shorten the 250 ms timeouts checked next.
    EXPECT_EQ(rig.editor.readSelection().text, "bc");
    for (const auto& call : rig.accessibility->calls()) EXPECT_EQ(call.timeout, 250ms) << call.name;
}

TEST(AccessibilitySelectionEditor, ReplacesOnlyTheSelectionReadBefore) {
    EditorRig rig;
    rig.focus("say hello there", 4, "hello");
    const SelectedText selection = rig.editor.readSelection();
    // An empty replacement and one a unit over the 16,000 limit are both turned down with false,
    // not an exception.
    EXPECT_FALSE(rig.editor.replace(selection, ""));
    EXPECT_FALSE(rig.editor.replace(selection, std::string(16001, 'x')));

    // The value is unchanged, but the selection is now at 5 with four units instead of at 4 with
    // five, so the earlier SelectedText no longer matches.
    rig.focus("say hello there", 5, "ello");  // the user moved the selection
    EXPECT_FALSE(rig.editor.replace(selection, "goodbye"));

    rig.focus("say hello there", 4, "hello");
    rig.activeWindow = 9;  // our own window took the focus
    EXPECT_TRUE(rig.editor.reactivate(selection));
    // Exactly one activation, of the window stored in the selection; the refused replacements
    // above added none.
    EXPECT_EQ(rig.activations, (std::vector<std::uint64_t>{7}));
    ASSERT_TRUE(rig.editor.replace(selection, "goodbye"));
    // The edit must be the last call made, with the write timeout. This is checked before the
    // value is fetched below, since that goes through the same fake.
    EXPECT_EQ(rig.accessibility->calls().back().name, "replaceText");
    EXPECT_EQ(rig.accessibility->calls().back().timeout, AccessibilitySelectionEditor::writeTimeout);
    EXPECT_EQ(rig.accessibility->stringAttribute(field, "AXValue", 1s), "say goodbye there");

    // An application that refuses the edit: nothing is claimed.
    rig.focus("say hello there", 4, "hello");
    // Text, range and owner match the selection again, so the selection has not moved; unlike
    // focus(), this leaves editable at its default.
    auto refusing = FakeAccessibleElement{.strings = {{"AXRole", "AXTextField"}, {"AXValue", "say hello there"},
                                                       {"AXSelectedText", "hello"}},
                                          .ranges = {{"AXSelectedTextRange", {4, 5}}},
                                          .pid = 400};
    rig.accessibility->set(field, refusing);
    EXPECT_FALSE(rig.editor.replace(selection, "goodbye"));
    EXPECT_EQ(rig.accessibility->stringAttribute(field, "AXValue", 1s), "say hello there");
}

}  // namespace
}  // namespace quillbox
