// The delivery port over a real text inserter, focus reader and clipboard
// session, on the fake accessibility, workspace and clipboard.

#include <gtest/gtest.h>

#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"
#include "Platform/Pasteboard/Fake/FakePasteboard.hpp"
#include "Platform/Workspace/Fake/FakeWorkspace.hpp"
#include "QuillboxApp/Dictation/TextInserterPort.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "Support/Async/Spawn.hpp"

namespace quillbox {
namespace {

const RunningApplication editor{400, "org.example.editor", "Editor", false};
const PasteboardSnapshot userItems{{{{pasteboardPlainTextType, "user text"}}}};
const auto systemWide = AccessibleElement::systemWide();
const auto field = AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/12");
const auto window = AccessibleElement::object(":1.7", "/org/a11y/atspi/accessible/3");

using namespace std::chrono_literals;

// The chord reaches the focused field, which reads the clipboard at once and
// takes the text at its caret.
class FieldPoster final : public PasteEventPosting {
public:
    FieldPoster(FakePasteboard& pasteboard, FakeAccessibility& accessibility)
        : pasteboard_(pasteboard), accessibility_(accessibility) {}

    // The callback runs before the clipboard is read, in the order a real key press would have it.
    // The result is true even if the field takes nothing, because it speaks for the posting of the
    // keys and not for the text's arrival.
    bool post(std::uint16_t, std::optional<std::int32_t>, const std::function<void()>& keysGoingOut) override {
        if (keysGoingOut) keysGoingOut();
        const auto text = pasteboard_.readFromElsewhere();
        // The caret is asked for at the moment of the paste, so the text goes where the selection
        // is then; a selected range would be replaced.
        const auto caret = accessibility_.rangeAttribute(field, "AXSelectedTextRange", 250ms);
        if (text && caret && lands) accessibility_.replaceText(field, *caret, *text, 250ms);
        return true;
    }
    // When false, the clipboard is still read but the field stays as it was: a paste that was sent
    // and had no effect.
    bool lands = true;

private:
    FakePasteboard& pasteboard_;
    FakeAccessibility& accessibility_;
};

class FixedKey final : public PasteKeyResolving {
public:
    std::optional<std::uint16_t> pasteKeyCode() override { return 55; }
};

// The slot is shared and held by the coroutine itself, so it stays valid even if deliver() gives
// up and throws while the task is still waiting.
Task<void> storeInto(Task<DeliveryResult> task, std::shared_ptr<std::optional<DeliveryResult>> slot) {
    DeliveryResult result = co_await std::move(task);
    *slot = std::move(result);
}

// Members are built in the order they are declared, and the later ones hold references to the
// earlier: reader, poster and session need the fakes and the executors, the inserter needs the
// session, and the port needs both. Keep that order when adding one. The lambdas capture this, so
// a rig must stay where it was built.
struct PortRig {
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    FakeWorkspace workspace;
    FakePasteboard pasteboard;
    ManualScheduler scheduler;
    ManualExecutor main;
    AccessibilityFocusReader reader{accessibility, workspace, scheduler.clock()};
    FieldPoster poster{pasteboard, *accessibility};
    FixedKey keys;
    // Read through a lambda at each check, so a test can switch secure input on after the port has
    // been built.
    bool secureInput = false;
    std::shared_ptr<PasteboardSession> session = std::make_shared<PasteboardSession>(pasteboard, poster, scheduler, main);
    std::shared_ptr<TextInserter> inserter = std::make_shared<TextInserter>(TextInserter::Parts{
        reader, session, keys, scheduler, main, [] { return std::optional<std::uint64_t>(1); },
        [this] { return secureInput; }, std::nullopt, {}});
    TextInserterPort port{{inserter, session, accessibility, workspace, [this] { return secureInput; }}};

    PortRig() {
        pasteboard.copyFromElsewhere(userItems);
        focus(editor, "AXTextArea");
        accessibility->set(window, {.strings = {{"AXTitle", "notes.txt"}}});
    }
    // The application is frontmost with its text field focused, holding "Dear team," with the caret at its end.
    void focus(const RunningApplication& application, std::string role) {
        workspace.setFrontmost(application);
        accessibility->set(systemWide, {.elements = {{"AXFocusedUIElement", field}}});
        // "Dear team," is ten characters long, so the range {10, 0} is an empty selection right
        // behind the comma. Pasting " hello" there gives "Dear team, hello".
        accessibility->set(field, {.elements = {{"AXWindow", window}},
                                   .strings = {{"AXRole", std::move(role)}, {"AXValue", "Dear team,"}},
                                   .ranges = {{"AXSelectedTextRange", {10, 0}}},
                                   .pid = application.pid,
                                   .editable = true});
    }
    // Moves time on in small steps until the condition holds (at most 20 s).
    template <class Condition>
    bool runUntil(Condition condition) {
        // The queue is drained before the condition is looked at, and time moves only if it does
        // not hold yet. 20000 steps of 1 ms make the 20 s, all on the manual scheduler, so no real
        // waiting is involved.
        for (int ms = 0; ms < 20000; ++ms) {
            main.drain();
            if (condition()) return true;
            scheduler.advance(1ms);
        }
        return false;
    }
    DeliveryResult deliver(std::string text) {
        auto slot = std::make_shared<std::optional<DeliveryResult>>();
        // The focus is taken just before the delivery begins, as the target the text is meant for.
        // The task makes progress only while runUntil() drains the queue and moves time on.
        spawn(main, storeInto(port.deliver(std::move(text), port.snapshotFocus()), slot));
        // Ends a stuck delivery with an exception; reading the empty slot below would be
        // undefined.
        if (!runUntil([&] { return slot->has_value(); })) throw std::runtime_error("the delivery never ended");
        return **slot;
    }
    std::optional<std::string> fieldValue() { return accessibility->stringAttribute(field, "AXValue", 250ms); }
};

TEST(TextInserterPort, FocusReadsAndTheSecureInputCheck) {
    PortRig rig;
    // Forgets the calls made so far, so that the empty list checked below speaks for
    // frontmostApplication() alone.
    rig.accessibility->clearCalls();
    const FocusSnapshot frontmost = rig.port.frontmostApplication();
    EXPECT_EQ(frontmost.pid, 400);
    EXPECT_EQ(frontmost.bundleID, "org.example.editor");
    EXPECT_EQ(frontmost.appName, "Editor");
    EXPECT_FALSE(frontmost.element);
    EXPECT_TRUE(rig.accessibility->calls().empty()) << "the frontmost application takes no accessibility call";

    const FocusSnapshot full = rig.port.snapshotFocus();
    ASSERT_TRUE(full.element);
    EXPECT_EQ(full.element->ref(), field);
    EXPECT_EQ(full.windowTitle, "notes.txt");
    // The caret stands at the end of the field, so all of its text comes before it and nothing
    // after.
    EXPECT_EQ(rig.port.insertionContext(), InsertionContext("Dear team,", ""));
    EXPECT_FALSE(rig.port.isSecureInputEnabled());

    rig.secureInput = true;
    EXPECT_TRUE(rig.port.isSecureInputEnabled());
    // The field still holds its text and caret; secure input alone withholds the context.
    EXPECT_EQ(rig.port.insertionContext(), std::nullopt);
}

TEST(TextInserterPort, TheWebsiteReaderNormalisesHostsAsTheSiteStylesDo) {
    const RunningApplication chrome{400, "com.google.Chrome", "Google Chrome", false};
    struct Case {
        std::string document;
        std::optional<std::string> domain;
    };
    const std::vector<Case> cases = {
        {"https://Docs.Example.COM/page?q=1", "docs.example.com"},
        {"https://mail.example.org./inbox", "mail.example.org"},
        {"http://localhost:8080/", std::nullopt},  // one label is no site a style can name
        {"file:///home/user/page.html", std::nullopt},
    };
    for (const auto& c : cases) {
        // A new rig for each case, since every round ends with secure input switched on.
        PortRig rig;
        rig.focus(chrome, "AXWebArea");
        rig.accessibility->set(window, {.strings = {{"AXTitle", "Page"}, {"AXDocument", c.document}}});
        const auto reader = rig.port.websiteReader(rig.port.snapshotFocus());
        // A browser gets a reader even when its page has no usable site. For the file page the
        // reader exists and returns nothing, whereas under secure input there is no reader at all.
        ASSERT_TRUE(reader) << c.document;
        EXPECT_EQ(reader(), c.domain) << c.document;
        rig.secureInput = true;
        EXPECT_FALSE(rig.port.websiteReader(rig.port.snapshotFocus())) << "none under secure input";
    }
    PortRig rig;
    EXPECT_FALSE(rig.port.websiteReader(rig.port.snapshotFocus())) << "an editor is no browser";
}

TEST(TextInserterPort, VerdictsReachTheInstalledHandlerAndTheClipboardTextIsTheUsers) {
    PortRig rig;
    std::vector<PasteVerification> verified;
    rig.port.setOnVerified([&](const PasteVerification& verification) { verified.push_back(verification); });

    const DeliveryResult result = rig.deliver(" hello");
    EXPECT_EQ(result.method, DeliveryResult::Method::paste);
    ASSERT_TRUE(result.verificationID);
    EXPECT_EQ(rig.fieldValue(), "Dear team, hello");
    // deliver() returns once the paste is sent, before the verdict is in and before the user's
    // clipboard is put back. The next check depends on this in-between state.
    EXPECT_TRUE(rig.session->pastePending());
    EXPECT_EQ(rig.port.clipboardText(), "user text") << "the user's text while our paste is on the clipboard";

    // The verdict comes later on the same queue, so time has to be moved on for it. Its id ties it
    // to the delivery that returned the same one.
    ASSERT_TRUE(rig.runUntil([&] { return !verified.empty(); }));
    EXPECT_EQ(verified.front().id, *result.verificationID);
    EXPECT_EQ(verified.front().verdict, PasteVerdict::confirmed);
    // Once the clipboard is no longer borrowed, the same text has to come from the clipboard
    // itself.
    ASSERT_TRUE(rig.runUntil([&] { return !rig.session->isBorrowed(); }));
    EXPECT_EQ(rig.port.clipboardText(), "user text");

    // A cancelled verification never reports.
    verified.clear();
    // The text no longer reaches the field, yet the delivery still returns a verification id, so
    // there is a pending check to cancel.
    rig.poster.lands = false;
    const DeliveryResult second = rig.deliver(" again");
    ASSERT_TRUE(second.verificationID);
    rig.port.cancelVerification();
    // Here false is the good outcome: the full 20 s of manual time pass without a report, where
    // the first delivery's verdict arrived within the same limit.
    EXPECT_FALSE(rig.runUntil([&] { return !verified.empty(); }));
}

}  // namespace
}  // namespace quillbox
