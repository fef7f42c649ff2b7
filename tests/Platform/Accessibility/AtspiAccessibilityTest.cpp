#include <gtest/gtest.h>

#include <memory>

#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

TEST(AtspiRoles, TextRolesFollowTheMultiLineStateAndTheRestTheTable) {
    struct Case {
        std::uint32_t role;
        bool multiLine;
        const char* expected;
    };
    // AT-SPI role numbers: entry 79, text 61, password text 40, combo box 11,
    // label 29, push button 43, document web 95, menu item 35, check box 7,
    // slider 51, filler 20, and one past the table.
    for (const Case& c : {Case{79, false, "AXTextField"}, Case{79, true, "AXTextArea"}, Case{61, false, "AXTextField"},
                          Case{61, true, "AXTextArea"}, Case{40, false, "AXTextField"}, Case{11, false, "AXComboBox"},
                          Case{29, false, "AXStaticText"}, Case{43, false, "AXButton"}, Case{95, false, "AXWebArea"},
                          Case{35, false, "AXMenuItem"}, Case{7, false, "AXCheckBox"}, Case{51, false, "AXSlider"},
                          Case{20, false, "AXGroup"}, Case{250, false, "AXUnknown"}}) {
        EXPECT_EQ(AtspiAccessibility::roleFor(c.role, c.multiLine), c.expected) << c.role;
    }
}

TEST(AtspiAccessibility, WithoutASessionBusItIsNotTrustedAndReadsNothing) {
    test::TempDir folder;
    FakeWorkspace workspace;
    workspace.setFrontmost(RunningApplication{4242, "org.example.editor", "Editor", false});
    AtspiAccessibility accessibility(workspace, "unix:path=" + (folder / "no-bus").string());
    EXPECT_FALSE(accessibility.isTrusted());
    using namespace std::chrono_literals;
    EXPECT_EQ(accessibility.elementAttribute(AccessibleElement::systemWide(), "AXFocusedUIElement", 250ms),
              std::nullopt);
    EXPECT_EQ(accessibility.stringAttribute(AccessibleElement::object(":1.9", "/a"), "AXRole", 250ms), std::nullopt);
    EXPECT_EQ(accessibility.ownerPID(AccessibleElement::application(77), 250ms), 77);
}

// Work on the thread pool can hold the layer past the desktop's end (a
// quit during the start): once the session ended, nothing asks the
// workspace, which is gone, and a request for access ends at once.
TEST(AtspiAccessibility, AfterTheSessionEndedTheWorkspaceIsNeverAskedAgain) {
    test::TempDir folder;
    auto workspace = std::make_unique<FakeWorkspace>();
    workspace->setFrontmost(RunningApplication{4242, "org.example.editor", "Editor", false});
    AtspiAccessibility accessibility(*workspace, "unix:path=" + (folder / "no-bus").string());
    accessibility.endSession();
    workspace.reset();
    using namespace std::chrono_literals;
    EXPECT_EQ(accessibility.elementAttribute(AccessibleElement::systemWide(), "AXFocusedUIElement", 250ms),
              std::nullopt);
    const AccessibilityTrust trust = accessibility.requestAccess(std::chrono::hours(1));
    EXPECT_FALSE(trust.granted);
    EXPECT_EQ(trust.reason, AtspiAccessibility::sessionEndedReason);
}

}  // namespace
}  // namespace quillbox
