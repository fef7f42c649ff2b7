#include <gtest/gtest.h>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Accessibility/Fake/FakeAccessibilityBridges.hpp"
#include "Platform/Terminals/Fake/FakeTerminalEcho.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

const auto systemWide = AccessibleElement::systemWide();
const auto field = AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/12");
const auto window = AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/3");
const auto application = AccessibleElement::application(400);

struct ReaderRig {
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    FakeWorkspace workspace;
    ManualClock clock;
    AccessibilityFocusReader reader{accessibility, workspace, clock};

    ReaderRig() { workspace.setFrontmost(RunningApplication{400, "org.example.editor", "Editor", false}); }
    // A focused field of process 400 in a window with this title.
    void focus(FakeAccessibleElement attributes, std::string title = "notes.txt") {
        accessibility->set(systemWide, {.elements = {{"AXFocusedUIElement", field}}});
        attributes.elements.emplace("AXWindow", window);
        if (!attributes.pid) attributes.pid = 400;
        accessibility->set(field, std::move(attributes));
        accessibility->set(window, {.strings = {{"AXTitle", std::move(title)}}});
    }
    // A text field holding `value` with the caret (or selection) at `range`.
    void focusText(std::string value, AccessibleTextRange range, bool answersRanges = true) {
        FakeAccessibleElement attributes{.strings = {{"AXRole", "AXTextField"}, {"AXValue", std::move(value)}},
                                         .ranges = {{"AXSelectedTextRange", range}}};
        attributes.answersStringForRange = answersRanges;
        focus(std::move(attributes));
    }
    FocusedElement element() { return FocusedElement(nullptr, field); }
};

TEST(FocusSnapshot, NothingFrontmostAndNothingFocusedGivesAnEmptySnapshot) {
    ReaderRig rig;
    rig.workspace.setFrontmost(std::nullopt);
    const FocusSnapshot snapshot = rig.reader.snapshot();
    EXPECT_EQ(snapshot, FocusSnapshot{});
    EXPECT_FALSE(snapshot.isSecure);
    EXPECT_EQ(FocusSnapshot::frontmostApplication(rig.workspace), FocusSnapshot{});
}

TEST(FocusSnapshot, CompletesFromTheFocusedElement) {
    ReaderRig rig;
    rig.focus({.strings = {{"AXRole", "AXTextArea"}}});
    const FocusSnapshot snapshot = rig.reader.snapshot();
    EXPECT_EQ(snapshot.pid, 400);
    EXPECT_EQ(snapshot.bundleID, "org.example.editor");
    EXPECT_EQ(snapshot.appName, "Editor");
    EXPECT_EQ(snapshot.role, "AXTextArea");
    EXPECT_EQ(snapshot.subrole, std::nullopt);
    EXPECT_EQ(snapshot.focusedOwnerPID, 400);
    EXPECT_EQ(snapshot.windowTitle, "notes.txt");
    EXPECT_EQ(snapshot.isTextSettable, std::nullopt);
    ASSERT_TRUE(snapshot.element);
    EXPECT_EQ(snapshot.element->ref(), field);
    EXPECT_EQ(snapshot.target(), (DictationTarget{"org.example.editor", "Editor", std::nullopt, "notes.txt",
                                                  std::nullopt, "AXTextArea", false}));

    rig.focus({.strings = {{"AXRole", "AXTextArea"}}, .pid = 0}, "");
    const FocusSnapshot untitled = rig.reader.snapshot();
    EXPECT_EQ(untitled.windowTitle, std::nullopt);  // an empty title counts as none
    EXPECT_EQ(untitled.focusedOwnerPID, std::nullopt);  // below 1
}

TEST(FocusSnapshot, TextSettableIsAskedOnlyOfStaticText) {
    struct Case {
        const char* name;
        std::string role;
        std::map<std::string, bool, std::less<>> settable;
        std::optional<bool> expected;
    };
    const std::vector<Case> cases{
        {"a text field", "AXTextField", {{"AXValue", true}}, std::nullopt},
        {"static text with a settable selection", "AXStaticText", {{"AXValue", false}, {"AXSelectedText", true}}, true},
        {"static text, value settable", "AXStaticText", {{"AXValue", true}}, true},
        {"static text, one answer, not settable", "AXStaticText", {{"AXSelectedText", false}}, false},
        {"static text, both questions fail", "AXStaticText", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        ReaderRig rig;
        rig.focus({.strings = {{"AXRole", c.role}}, .settable = c.settable});
        EXPECT_EQ(rig.reader.snapshot().isTextSettable, c.expected) << c.name;
    }
}

TEST(FocusSnapshot, SecureFieldsBySubroleOrProtectedContent) {
    ReaderRig rig;
    rig.focus({.strings = {{"AXRole", "AXTextField"}, {"AXSubrole", "AXSecureTextField"}},
               .bools = {{"AXContainsProtectedContent", false}}});
    EXPECT_TRUE(rig.reader.snapshot().isSecure);
    for (const auto& call : rig.accessibility->calls()) EXPECT_NE(call.name, "AXContainsProtectedContent");

    rig.focus({.strings = {{"AXRole", "AXTextField"}}, .bools = {{"AXContainsProtectedContent", true}}});
    EXPECT_TRUE(rig.reader.snapshot().isSecure);
    const auto read = rig.reader.focusedElement();
    EXPECT_EQ(read.pid, 400);
    EXPECT_TRUE(read.isSecure);
    ASSERT_TRUE(read.element);

    rig.accessibility->remove(systemWide);
    const auto none = rig.reader.focusedElement();
    EXPECT_EQ(none.pid, 400);
    EXPECT_FALSE(none.element);
    EXPECT_FALSE(none.isSecure);
}

// A terminal whose program reads a line with echo off is a secure field in
// every kind of snapshot, whether its toolkit shows a field (VTE) or none
// (xterm); another application's echo is never read.
TEST(FocusSnapshot, ATerminalAtAPasswordPromptIsSecure) {
    using State = TerminalEchoReading::State;
    struct Case {
        const char* name;
        RunningApplication application;
        bool field;
        State echo;
        bool secure;
        int reads;
    };
    const std::vector<Case> cases = {
        {"xterm at a prompt", {400, "xterm", "XTerm", false}, false, State::hidden, true, 1},
        {"a terminal by its entry", {400, "org.example.term", "Term", true}, true, State::hidden, true, 1},
        {"GNOME Terminal echoing", {400, "com.apple.Terminal", "Terminal", false}, true, State::shown, false, 1},
        {"an editor", {400, "org.example.editor", "Editor", false}, true, State::hidden, false, 0},
    };
    for (const Case& c : cases) {
        auto terminals = std::make_shared<FakeTerminalEcho>();
        terminals->set(400, {c.echo, {}});
        ReaderRig rig;
        AccessibilityFocusReader reader{rig.accessibility, rig.workspace, rig.clock, terminals};
        rig.workspace.setFrontmost(c.application);
        if (c.field) rig.focus({.strings = {{"AXRole", "AXTextArea"}}});
        const FocusSnapshot snapshot = reader.snapshot();
        EXPECT_EQ(snapshot.isSecure, c.secure) << c.name;
        EXPECT_EQ(snapshot.target().isSecure, c.secure) << c.name;
        EXPECT_EQ(reader.snapshotWithApplicationFallback().isSecure, c.secure) << c.name;
        EXPECT_EQ(reader.snapshotOfApplication(400).isSecure, c.secure) << c.name;
        EXPECT_EQ(terminals->reads(), 3 * c.reads) << c.name;
    }
}

// Whether an application's fields can be read: a toolkit joins only the bus
// it found at its start, so one that was on an earlier bus, or that carries
// its toolkit's bridge and is not on the current bus, is lost to it; a
// terminal is told by its echo, and a program without a bridge never speaks it.
TEST(FocusSnapshot, AnApplicationTheBusLostIsToldFromOneThatNeverSpeaksIt) {
    struct Case {
        const char* name;
        RunningApplication application;
        bool onBus, earlierBus, bridge;
        BusPresence presence;
    };
    const RunningApplication editor{400, "org.example.editor", "Editor", false};
    const RunningApplication terminal{400, "org.example.term", "Term", true};
    const std::vector<Case> cases = {
        {"on the bus", editor, true, true, true, BusPresence::current},
        {"its bridge loaded, not on the bus", editor, false, false, true, BusPresence::lost},
        {"seen on an earlier bus", editor, false, true, false, BusPresence::lost},
        {"never speaks the bus", editor, false, false, false, BusPresence::never},
        {"a terminal with a bridge, off the bus", terminal, false, true, true, BusPresence::never},
        {"a terminal on the bus", terminal, true, false, true, BusPresence::current},
    };
    for (const Case& c : cases) {
        ReaderRig rig;
        auto bridges = std::make_shared<FakeAccessibilityBridges>();
        AccessibilityFocusReader reader{rig.accessibility, rig.workspace, rig.clock, nullptr, bridges};
        rig.workspace.setFrontmost(std::nullopt);
        rig.workspace.setRunning({c.application});
        if (c.onBus) rig.accessibility->set(application, {});
        if (c.earlierBus) rig.accessibility->setConnectedEarlier(400);
        if (c.bridge) bridges->setLoadsBridge(400);
        EXPECT_EQ(reader.busPresence(400), c.presence) << c.name;
    }
    // Without a look at the bridges, only an earlier bus tells.
    ReaderRig rig;
    EXPECT_EQ(rig.reader.busPresence(400), BusPresence::never);
    rig.accessibility->setConnectedEarlier(400);
    EXPECT_EQ(rig.reader.busPresence(400), BusPresence::lost);
}

// An echo that cannot be read leaves the terminal as it was, said once.
TEST(FocusSnapshot, ATerminalWhoseEchoCannotBeReadIsSaidOnce) {
    LogCapture log;
    auto terminals = std::make_shared<FakeTerminalEcho>();
    ReaderRig rig;
    AccessibilityFocusReader reader{rig.accessibility, rig.workspace, rig.clock, terminals};
    rig.workspace.setFrontmost(RunningApplication{400, "xterm", "XTerm", false});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(reader.snapshot().isSecure);
    std::size_t said = 0;
    for (const LogLine& line : log.lines()) {
        if (line.message.find("a terminal's echo cannot be read (no terminal 400)") != std::string::npos) ++said;
    }
    EXPECT_EQ(said, 1u);
}

TEST(FocusSnapshot, ADeadlineShortensTimeoutsAndCutsTheSnapshotShort) {
    ReaderRig rig;
    EXPECT_EQ(rig.reader.messagingTimeout(), 250ms);
    rig.reader.setDeadline(rig.clock.uptime() + 2s);
    EXPECT_EQ(rig.reader.messagingTimeout(), 250ms);
    rig.reader.setDeadline(rig.clock.uptime() + 40ms);
    EXPECT_EQ(rig.reader.messagingTimeout(), 40ms);
    rig.reader.setDeadline(rig.clock.uptime() + 1ms);
    EXPECT_EQ(rig.reader.messagingTimeout(), 5ms);
    rig.reader.setDeadline(rig.clock.uptime() - 1s);
    EXPECT_EQ(rig.reader.messagingTimeout(), 5ms);

    // The deadline passes while the role is read.
    rig.reader.setDeadline(rig.clock.uptime() + 100ms);
    rig.focus({.strings = {{"AXRole", "AXStaticText"}, {"AXSubrole", "AXSecureTextField"}},
               .settable = {{"AXValue", true}}});
    rig.accessibility->setBeforeCall([&](std::string_view name) {
        if (name == "AXRole") rig.clock.advance(200ms);
    });
    const FocusSnapshot snapshot = rig.reader.snapshot();
    EXPECT_TRUE(snapshot.element);
    EXPECT_EQ(snapshot.focusedOwnerPID, 400);
    EXPECT_EQ(snapshot.role, "AXStaticText");
    EXPECT_EQ(snapshot.subrole, std::nullopt);
    EXPECT_FALSE(snapshot.isSecure);
    EXPECT_EQ(snapshot.isTextSettable, std::nullopt);
    EXPECT_EQ(snapshot.windowTitle, std::nullopt);
}

TEST(FocusSnapshot, WithoutAFocusedElementTheApplicationsWindowGivesTheTitle) {
    ReaderRig rig;
    rig.accessibility->set(application, {.elements = {{"AXFocusedWindow", window}, {"AXFocusedUIElement", field}}});
    rig.accessibility->set(window, {.strings = {{"AXTitle", "Inbox"}}});
    rig.accessibility->set(field, {.strings = {{"AXRole", "AXTextField"}}, .pid = 400});
    const FocusSnapshot plain = rig.reader.snapshot();
    EXPECT_EQ(plain.windowTitle, "Inbox");
    EXPECT_FALSE(plain.element);

    const FocusSnapshot fallback = rig.reader.snapshotWithApplicationFallback();
    ASSERT_TRUE(fallback.element);
    EXPECT_EQ(fallback.role, "AXTextField");
    rig.reader.setDeadline(rig.clock.uptime() - 1ms);
    EXPECT_FALSE(rig.reader.snapshotWithApplicationFallback().element);
}

TEST(FocusSnapshot, DiffersOnlyOnAnotherProcessOrAnotherElement) {
    auto snapshot = [](std::optional<std::int32_t> pid, std::optional<std::string> path) {
        FocusSnapshot made;
        made.pid = pid;
        if (path) made.element = std::make_shared<const FocusedElement>(nullptr, AccessibleElement::object(":1.7", *path));
        return made;
    };
    const FocusSnapshot a = snapshot(400, "/a"), sameElsewhere = snapshot(400, "/a"), noElement = snapshot(400, {}),
                        otherElement = snapshot(400, "/b"), otherProcess = snapshot(401, "/a");
    FocusSnapshot noProcess{};
    EXPECT_FALSE(a.differs(sameElsewhere));
    EXPECT_EQ(a, sameElsewhere);
    EXPECT_FALSE(a.differs(noElement));
    EXPECT_FALSE(noElement.differs(a));
    EXPECT_TRUE(a.differs(otherElement));
    EXPECT_TRUE(a.differs(otherProcess));
    EXPECT_TRUE(a.differs(noProcess));
    EXPECT_FALSE(noProcess.differs(FocusSnapshot{}));
}

TEST(FocusSnapshot, SurroundingTextAndTheCharacterBeforeTheCaret) {
    ReaderRig rig;
    rig.focusText("", {0, 0});
    EXPECT_EQ(rig.reader.surroundingText(rig.element()), InsertionContext("", ""));
    EXPECT_EQ(rig.reader.characterBeforeCaret(rig.element()), PrecedingCharacter::start());

    rig.focusText("words", {0, 0});
    EXPECT_EQ(rig.reader.surroundingText(rig.element()), std::nullopt);
    EXPECT_EQ(rig.reader.characterBeforeCaret(rig.element()), PrecedingCharacter::unknown());

    std::string long1020;
    for (int i = 0; i < 1020; ++i) long1020 += static_cast<char>('a' + i % 26);
    rig.focusText(long1020, {1000, 0});
    auto around = rig.reader.surroundingText(rig.element());
    ASSERT_TRUE(around);
    EXPECT_EQ(around->before, long1020.substr(700, 300));
    EXPECT_EQ(around->after, long1020.substr(1000, 20));
    EXPECT_EQ(rig.reader.characterCount(rig.element()), 1020);

    // A selection: the text after starts at its end, at most 40 units.
    rig.focusText(long1020, {10, 5});
    around = rig.reader.surroundingText(rig.element());
    ASSERT_TRUE(around);
    EXPECT_EQ(around->before, long1020.substr(0, 10));
    EXPECT_EQ(around->after, long1020.substr(15, 40));
    EXPECT_EQ(rig.reader.selectedTextRange(rig.element()), (AccessibleTextRange{10, 5}));
}

TEST(FocusSnapshot, AnEmojiBeforeTheCaretIsOneCharacterAlsoFromTheValue) {
    const std::string value = "hi \U0001F44B there";  // the hand is two UTF-16 units, at 3 and 4
    for (bool answersRanges : {true, false}) {
        ReaderRig rig;
        rig.focusText(value, {5, 0}, answersRanges);
        EXPECT_EQ(rig.reader.characterBeforeCaret(rig.element()), PrecedingCharacter::of("\U0001F44B"))
            << answersRanges;
        auto around = rig.reader.surroundingText(rig.element());
        ASSERT_TRUE(around);
        EXPECT_EQ(around->before, "hi \U0001F44B");
        EXPECT_EQ(around->after, " there");

        // The space after the hand: two units before the caret would cut the pair.
        rig.focusText(value, {6, 0}, answersRanges);
        EXPECT_EQ(rig.reader.characterBeforeCaret(rig.element()), PrecedingCharacter::of(" ")) << answersRanges;
        EXPECT_EQ(rig.reader.characterAfterCaret(rig.element()), "t") << answersRanges;
        rig.focusText(value, {2, 3}, answersRanges);  // the hand selected: the character after the selection
        EXPECT_EQ(rig.reader.characterAfterCaret(rig.element()), " ") << answersRanges;
        rig.focusText(value, {11, 0}, answersRanges);
        EXPECT_EQ(rig.reader.characterAfterCaret(rig.element()), std::nullopt) << "at the end";

        rig.focusText(value, {4, 0}, answersRanges);  // inside the pair
        EXPECT_EQ(rig.reader.surroundingText(rig.element()), std::nullopt);
        EXPECT_EQ(rig.reader.characterBeforeCaret(rig.element()), PrecedingCharacter::unknown());
    }
    ReaderRig rig;
    rig.focus({.strings = {{"AXRole", "AXTextField"}}});  // no range
    EXPECT_EQ(rig.reader.characterBeforeCaret(rig.element()), PrecedingCharacter::unknown());
    EXPECT_EQ(rig.reader.surroundingText(rig.element()), std::nullopt);
}

TEST(FocusSnapshot, WebsiteDomainOfKnownBrowsersOnly) {
    auto normalized = [](std::string_view host) -> std::optional<std::string> {
        if (host.empty()) return std::nullopt;
        std::string lower(host);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.starts_with("www.")) lower.erase(0, 4);
        return lower;
    };
    struct Case {
        std::optional<std::string> url;
        std::string bundleID;
        std::optional<std::string> domain;
    };
    const std::vector<Case> cases{
        {"HTTPS://www.Example.com/page?q=1", "com.google.Chrome", "example.com"},
        {"http://docs.example.org:8080/", "com.brave.Browser", "docs.example.org"},
        {"https://user@example.com/", "com.google.Chrome", std::nullopt},
        {"https://user:secret@example.com/", "com.google.Chrome", std::nullopt},
        {"file:///home/user/page.html", "com.google.Chrome", std::nullopt},
        {"https://example.com/", "org.mozilla.firefox", std::nullopt},
        {std::nullopt, "com.google.Chrome", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AccessibilityFocusReader::websiteDomain(c.url, c.bundleID, normalized), c.domain)
            << c.url.value_or("none");
    }
}

TEST(FocusSnapshot, TheWebsiteReaderNeedsTheBrowsersOwnFrontmostElement) {
    ReaderRig rig;
    rig.workspace.setFrontmost(RunningApplication{400, "com.google.Chrome", "Google Chrome", false});
    rig.focus({.strings = {{"AXRole", "AXWebArea"}}});
    rig.accessibility->set(window, {.strings = {{"AXTitle", "Example"}, {"AXDocument", "https://example.com/a"}}});
    auto identity = [](std::string_view host) { return std::optional<std::string>(host); };
    const FocusSnapshot snapshot = rig.reader.snapshot();
    auto reader = AccessibilityFocusReader::websiteReader(snapshot, rig.accessibility, rig.workspace, false, identity);
    ASSERT_TRUE(reader);
    rig.accessibility->clearCalls();
    EXPECT_EQ(reader(), "example.com");
    for (const auto& call : rig.accessibility->calls()) EXPECT_EQ(call.timeout, 150ms);

    EXPECT_FALSE(AccessibilityFocusReader::websiteReader(snapshot, rig.accessibility, rig.workspace, true, identity));
    FocusSnapshot secure = snapshot;
    secure.isSecure = true;
    EXPECT_FALSE(AccessibilityFocusReader::websiteReader(secure, rig.accessibility, rig.workspace, false, identity));
    FocusSnapshot foreign = snapshot;
    foreign.focusedOwnerPID = 401;
    EXPECT_FALSE(AccessibilityFocusReader::websiteReader(foreign, rig.accessibility, rig.workspace, false, identity));
    rig.workspace.setFrontmost(RunningApplication{401, "com.google.Chrome", "Google Chrome", false});
    EXPECT_FALSE(AccessibilityFocusReader::websiteReader(snapshot, rig.accessibility, rig.workspace, false, identity));
}

}  // namespace
}  // namespace quillbox
