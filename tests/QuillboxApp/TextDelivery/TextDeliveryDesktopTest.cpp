// Text delivery on a real desktop of the test's own: Xvfb, a window manager,
// a D-Bus session with the accessibility bus, and a Qt window of text fields
// in a child process (tests never ask our own process over AT-SPI).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "QuillboxCore/Learning/CorrectionLearner.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "Support/Async/Executor.hpp"
#include "TextFieldsDesktop.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/FocusTakingDock.hpp"
#include "support/TestClipboardManager.hpp"

#include <X11/Xatom.h>

using namespace quillbox;
using namespace std::chrono_literals;

namespace {

constexpr std::int64_t stamp = 0x51B0;

using test::eventually;
using test::hex;

class TextDeliveryDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(desktop.start(), "");
        workspace = desktop.workspace.get();
        reader = desktop.reader.get();
        child = desktop.startChild("Quillbox fields");
        ASSERT_TRUE(child);
    }

    std::unique_ptr<test::ChildProcess> startChild(const std::string& title) { return desktop.startChild(title); }
    // A GTK window with one entry holding the text, the caret after
    // `caret` code points, once it is frontmost; none when it did not start.
    std::unique_ptr<test::ChildProcess> startGtkEntry(const std::string& text, int caret) {
        return desktop.startGtkEntry({text, caret, false});
    }
    // The focused text field once the accessibility bus names it.
    std::optional<FocusSnapshot> focusedTextField() {
        FocusSnapshot snapshot;
        if (!eventually([&] {
                snapshot = reader->snapshot();
                return snapshot.element && snapshot.role == "AXTextField";
            }))
            return std::nullopt;
        return snapshot;
    }
    static std::string command(test::ChildProcess& to, const std::string& line) {
        return test::TextFieldsDesktop::command(to, line);
    }
    std::string fieldText(const std::string& field) { return command(*child, "text " + field); }
    FocusSnapshot focus(const std::string& field, const std::string& role) {
        return desktop.focus(*child, field, role);
    }

    // Ends the session's accessibility bus; whether the client told of its
    // loss (counted in `losses` once `lossQueue` is drained).
    bool restartAccessibilityBus() {
        lossWatch = desktop.accessibility->observeLoss(lossQueue, [this] { ++losses; });
        if (!desktop.bus->endAccessibilityBus()) return false;
        return eventually(
            [&] {
                lossQueue.drain();
                return losses == 1;
            },
            10s);
    }

    test::TextFieldsDesktop desktop;
    ManualExecutor lossQueue;
    int losses = 0;
    Observation lossWatch;
    test::Xvfb& xvfb = desktop.xvfb;
    X11Workspace* workspace = nullptr;
    AccessibilityFocusReader* reader = nullptr;
    std::unique_ptr<test::ChildProcess> child;
};

// Asked of the bus alone: the window of fields is on it, our own process
// never counts, and a process without a connection is not.
TEST_F(TextDeliveryDesktop, TheWindowOfFieldsIsConnectedToTheBus) {
    EXPECT_TRUE(eventually([&] { return reader->busPresence(child->pid()) == BusPresence::current; }));
    EXPECT_EQ(reader->busPresence(::getpid()), BusPresence::never);
    test::ChildProcess other({{"/bin/sleep", "30"}, desktop.bus->environment(), desktop.bus->folder() / "sleep.log"});
    EXPECT_EQ(reader->busPresence(other.pid()), BusPresence::never);
}

TEST_F(TextDeliveryDesktop, TheSnapshotNamesTheFocusedFieldAndItsWindow) {
    struct Case {
        const char* field;
        const char* role;
        bool secure;
    };
    for (const Case& c : {Case{"line", "AXTextField", false}, Case{"multi", "AXTextArea", false},
                          Case{"password", "AXTextField", true}, Case{"button", "AXButton", false}}) {
        const FocusSnapshot snapshot = focus(c.field, c.role);
        EXPECT_EQ(snapshot.role, c.role) << c.field;
        EXPECT_EQ(snapshot.isSecure, c.secure) << c.field;
        EXPECT_EQ(snapshot.subrole, c.secure ? std::optional<std::string>("AXSecureTextField") : std::nullopt);
        EXPECT_EQ(snapshot.pid, child->pid()) << c.field;
        EXPECT_EQ(snapshot.focusedOwnerPID, child->pid()) << c.field;
        EXPECT_EQ(snapshot.windowTitle, "Quillbox fields") << c.field;
        EXPECT_TRUE(snapshot.bundleID) << c.field;
    }
}

TEST_F(TextDeliveryDesktop, TextAroundTheCaretCountsUtf16UnitsNextToAnEmoji) {
    ASSERT_EQ(command(*child, "set line hi \xF0\x9F\x91\x8B there"), "ok");
    const FocusSnapshot snapshot = focus("line", "AXTextField");
    ASSERT_TRUE(snapshot.element);
    ASSERT_EQ(command(*child, "caret line 5"), "ok");  // just after the hand, in UTF-16 units
    const FocusedElement& field = *snapshot.element;
    EXPECT_TRUE(eventually([&] { return reader->selectedTextRange(field) == AccessibleTextRange{5, 0}; }));
    EXPECT_EQ(reader->characterCount(field), 11);
    EXPECT_EQ(reader->characterBeforeCaret(field), PrecedingCharacter::of("\xF0\x9F\x91\x8B"));
    EXPECT_EQ(reader->surroundingText(field), InsertionContext("hi \xF0\x9F\x91\x8B", " there"));
    EXPECT_EQ(reader->stringAttribute(field, "AXValue"), "hi \xF0\x9F\x91\x8B there");
}

TEST_F(TextDeliveryDesktop, APasteReachesTheFieldIsReceivedAndGivesTheUsersClipboardBack) {
    const std::string html = "<b>caf\xC3\xA9</b>", bytes("\x00\x01\xFE\xFF", 4);
    ASSERT_EQ(command(*child, "copy text/plain " + hex("user text") + " text/html " + hex(html) +
                                  " application/x-quillbox-test " + hex(bytes)),
              "ok");
    focus("line", "AXTextField");

    X11KeyboardEvents keyboard({xvfb.name(), std::nullopt});
    auto pasteboard = std::make_unique<X11Pasteboard>(X11Pasteboard::Configuration{xvfb.name()});
    SystemPasteEventPoster poster(stamp, std::nullopt, keyboard, *workspace, SystemClock::shared());
    SystemScheduler scheduler;
    ManualExecutor main;
    auto session = std::make_shared<PasteboardSession>(*pasteboard, poster, scheduler, main);
    const auto key = SystemPasteKeyResolver(keyboard).pasteKeyCode();
    ASSERT_EQ(key, 55);

    ASSERT_TRUE(session->paste("dictated words", *key, child->pid()));
    EXPECT_TRUE(eventually([&] { return fieldText("line") == "text dictated words"; }));
    EXPECT_TRUE(eventually([&] {
        main.drain();
        return session->receipts()->receiptMs().has_value();
    }));
    EXPECT_TRUE(eventually([&] {
        main.drain();
        return session->restoredGeneration() == session->generation();
    }));
    // The child sees the owner change when its toolkit has handled the notice.
    EXPECT_TRUE(eventually([&] { return command(*child, "clipboard text/plain") == "data " + hex("user text"); }));
    EXPECT_EQ(command(*child, "clipboard text/html"), "data " + hex(html));
    EXPECT_EQ(command(*child, "clipboard application/x-quillbox-test"), "data " + hex(bytes));

    // The user's clipboard outlives us through the clipboard manager.
    test::TestClipboardManager manager(xvfb.name());
    ASSERT_TRUE(manager.running());
    session->finish();
    EXPECT_EQ(manager.saves(), 1);
    session.reset();
    pasteboard.reset();  // we quit
    EXPECT_TRUE(eventually([&] { return command(*child, "clipboard text/html") == "data " + hex(html); }));
}

// A program that reads the clipboard all along, as clipboard managers do,
// is no paste target: its reads of the text are no receipt, so they neither
// hold the user's clipboard back nor give it back before the field has read.
TEST_F(TextDeliveryDesktop, AnotherProgramReadingTheClipboardAllAlongIsNoReceipt) {
    ASSERT_EQ(command(*child, "copy text/plain " + hex("user text")), "ok");
    test::ChildProcess poller(
        {{"/bin/sh", "-c", "while :; do xclip -o -display \"$0\" -selection clipboard; echo; sleep 0.05; done",
          xvfb.name()},
         {},
         desktop.bus->folder() / "poller.log"});
    auto pollerReads = [&](const std::string& text) {
        for (auto line = poller.readLine(); line; line = poller.readLine()) {
            if (*line == text) return true;
        }
        return false;
    };
    ASSERT_TRUE(pollerReads("user text"));

    X11KeyboardEvents keyboard({xvfb.name(), std::nullopt});
    X11Pasteboard pasteboard(X11Pasteboard::Configuration{xvfb.name()});
    SystemPasteEventPoster poster(stamp, std::nullopt, keyboard, *workspace, SystemClock::shared());
    SystemScheduler scheduler;
    ManualExecutor main;
    auto session = std::make_shared<PasteboardSession>(pasteboard, poster, scheduler, main);
    std::unique_ptr<test::ChildProcess> gtk;
    for (const std::string target : {"Qt", "GTK"}) {
        std::int32_t pid = child->pid();
        std::function<bool()> landed = [&] { return fieldText("line") == "text dictated words"; };
        if (target == "Qt") {
            focus("line", "AXTextField");
        } else {
            gtk = startGtkEntry("", 0);
            ASSERT_TRUE(gtk);
            const std::optional<FocusSnapshot> field = focusedTextField();
            ASSERT_TRUE(field);
            pid = gtk->pid();
            landed = [&, element = field->element] {
                return reader->stringAttribute(*element, "AXValue") == "dictated words";
            };
        }
        // Held, the text stays on the clipboard for the poller to read again and again.
        session->setHoldingRestore(true);
        ASSERT_TRUE(session->paste("dictated words", 55, pid)) << target;
        EXPECT_TRUE(eventually(landed)) << target;
        for (int read = 0; read < 5; ++read) ASSERT_TRUE(pollerReads("dictated words")) << target << read;
        main.drain();
        // The field's own read: one text target per paste.
        EXPECT_EQ(session->receipts()->reads(), 1) << target;
        EXPECT_EQ(session->receipts()->early(), 0) << target;

        session->endHold();
        EXPECT_TRUE(eventually([&] {
            main.drain();
            return session->restoredGeneration() == session->generation();
        })) << target;
        EXPECT_TRUE(pollerReads("user text")) << target;
    }
}

TEST_F(TextDeliveryDesktop, NoChordGoesOutOnceTheFocusMovedToAnotherProcess) {
    focus("line", "AXTextField");
    X11KeyboardEvents keyboard({xvfb.name(), std::nullopt});
    SystemPasteEventPoster poster(stamp, std::nullopt, keyboard, *workspace, SystemClock::shared());
    auto other = startChild("Another window");
    ASSERT_TRUE(other);
    ASSERT_EQ(command(*other, "focus line"), "ok");
    EXPECT_FALSE(poster.post(55, child->pid()));
    EXPECT_TRUE(poster.post(55, other->pid()));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(fieldText("line"), "text ");
}

TEST_F(TextDeliveryDesktop, AFocusInOurOwnWindowGivesOurProcessAndNoElement) {
    Display* display = XOpenDisplay(xvfb.name().c_str());
    ASSERT_TRUE(display);
    Window own = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    long pid = getpid();
    XChangeProperty(display, own, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(display, own);
    XSync(display, False);
    EXPECT_TRUE(eventually([&] { return workspace->frontmostProcessID() == getpid(); }));
    const FocusSnapshot snapshot = reader->snapshot();
    EXPECT_EQ(snapshot.pid, getpid());
    EXPECT_FALSE(snapshot.element);
    EXPECT_FALSE(reader->snapshotWithApplicationFallback().element);
    XCloseDisplay(display);
}

// A client that starts while a field has the focus (Quillbox started from a
// launcher, the editor active again) had no event of it; when a dock then
// takes the focus as a panel's open menu does, the application's focused
// element is still that field. A client that started only after the focus
// left finds none: the field no longer says it is focused.
TEST_F(TextDeliveryDesktop, AFieldFocusedBeforeTheClientStartedIsTheApplicationsWhileADockHasTheFocus) {
    const FocusSnapshot field = focus("line", "AXTextField");
    ASSERT_TRUE(field.element);
    AtspiAccessibility late(*workspace, desktop.bus->address());
    ASSERT_TRUE(late.requestAccess(2s).granted);

    test::FocusTakingDock dock(xvfb.name());
    ASSERT_TRUE(dock.takeFocus());
    AtspiAccessibility after(*workspace, desktop.bus->address());
    ASSERT_TRUE(after.requestAccess(2s).granted);
    const auto application = AccessibleElement::application(child->pid());
    ASSERT_TRUE(eventually([&] { return !after.elementAttribute(application, "AXFocusedUIElement", 250ms); }))
        << "the field still says it has the focus";

    const auto kept = late.elementAttribute(application, "AXFocusedUIElement", 250ms);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, field.element->ref());
}

// The session's accessibility bus ends: the client tells of it at once, and
// its next reads go to the bus that answers then, without a new request for
// access, where a password field opened after the restart reads as one.
TEST_F(TextDeliveryDesktop, AfterTheAccessibilityBusRestartsTheFieldsOfTheNewBusAreRead) {
    ASSERT_TRUE(restartAccessibilityBus());

    auto after = startChild("Fields after the restart");
    ASSERT_TRUE(after);
    ASSERT_EQ(command(*after, "focus password"), "ok");
    FocusSnapshot snapshot;
    EXPECT_TRUE(eventually(
        [&] {
            snapshot = reader->snapshot();
            return snapshot.isSecure;
        },
        20s));
    EXPECT_EQ(snapshot.pid, after->pid());
    EXPECT_EQ(snapshot.focusedOwnerPID, after->pid());
    EXPECT_TRUE(desktop.accessibility->isTrusted());
    lossQueue.drain();
    EXPECT_EQ(losses, 1) << "one bus went away";
}

// GTK joins only the bus it found at its start: after a restart, a password
// window opened before it can no longer be read, and gets nothing; the text
// stays with the inserter for a card.
TEST_F(TextDeliveryDesktop, AfterTheAccessibilityBusRestartsAGtkPasswordWindowOpenedBeforeGetsNothing) {
    const auto gtk = desktop.startGtkEntry({"", 0, true});
    ASSERT_TRUE(gtk);
    ASSERT_TRUE(eventually([&] { return reader->snapshot().isSecure; })) << "the password field is not read";

    ASSERT_TRUE(restartAccessibilityBus());
    ASSERT_TRUE(eventually([&] { return desktop.accessibility->isTrusted(); }, 30s)) << "no bus came back";
    ASSERT_EQ(workspace->frontmostProcessID(), gtk->pid());
    EXPECT_EQ(reader->busPresence(gtk->pid()), BusPresence::lost);

    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("my secret words");
    EXPECT_EQ(result.outcome, DeliveryResult::Outcome::unreadableField());
    EXPECT_EQ(result.method, DeliveryResult::Method::none);
    EXPECT_EQ(rig.inserter->lastText, "my secret words");
    EXPECT_EQ(rig.session->generation(), 0) << "the clipboard was borrowed for a paste";
    EXPECT_EQ(command(*gtk, "text"), "text ");
}

TEST_F(TextDeliveryDesktop, TheHotkeyTapsSeeTheChordStampedAsOurs) {
    focus("line", "AXTextField");
    X11KeyboardEvents keyboard({xvfb.name(), std::nullopt});
    auto loop = keyboard.startTapLoop("chord tap");
    ASSERT_TRUE(loop);
    std::mutex mutex;
    std::vector<KeyboardEvent> seen;
    auto tap = loop->addTap(TapOption::listenOnly,
                            {KeyboardEventType::keyDown, KeyboardEventType::keyUp, KeyboardEventType::flagsChanged}, {},
                            [&](const KeyboardEvent& event) {
                                std::lock_guard lock(mutex);
                                seen.push_back(event);
                                return true;
                            });
    ASSERT_TRUE(tap);
    SystemPasteEventPoster poster(stamp, std::nullopt, keyboard, *workspace, SystemClock::shared());
    ASSERT_TRUE(poster.post(55, child->pid()));
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return seen.size() >= 4;  // Control down and up, V down and up
    }));
    loop->stop();
    std::lock_guard lock(mutex);
    bool sawV = false;
    for (const auto& event : seen) {
        EXPECT_EQ(event.userData, stamp) << event.keyCode;
        sawV |= event.keyCode == 9;
    }
    EXPECT_TRUE(sawV);
}

TEST_F(TextDeliveryDesktop, ThePasteKeyFollowsTheLayoutAndACyrillicOneStillFindsV) {
    X11KeyboardEvents keyboard({xvfb.name(), std::nullopt});
    auto layout = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"/usr/bin/setxkbmap", "-display", xvfb.name()});
        test::ChildProcess run({arguments, {}, desktop.bus->folder() / "setxkbmap.log"});
        auto exit = run.wait();
        return exit && exit->succeeded();
    };
    ASSERT_TRUE(layout({"us"}));
    EXPECT_EQ(SystemPasteKeyResolver(keyboard).pasteKeyCode(), 55);
    ASSERT_TRUE(layout({"-layout", "ru,us"}));
    const auto russian = keyboard.keyboardLayout();
    ASSERT_TRUE(russian);
    ASSERT_EQ(russian->currentGroup, 0u);
    EXPECT_NE(russian->groups.at(0)[55], static_cast<std::uint32_t>('v'));
    EXPECT_EQ(SystemPasteKeyResolver(keyboard).pasteKeyCode(), 55);
    ASSERT_TRUE(layout({"fr"}));
    EXPECT_EQ(SystemPasteKeyResolver(keyboard).pasteKeyCode(), 55);  // v stays where it is on AZERTY
}

}  // namespace


TEST_F(TextDeliveryDesktop, ADeliveryIntoAnEditableFieldIsConfirmedAndTheClipboardComesBack) {
    ASSERT_EQ(command(*child, "copy text/plain " + hex("user text")), "ok");
    ASSERT_EQ(command(*child, "set line Dear Sam,"), "ok");
    focus("line", "AXTextField");
    ASSERT_EQ(command(*child, "caret line 9"), "ok");
    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("see you soon");
    EXPECT_EQ(result.method, DeliveryResult::Method::paste);
    EXPECT_EQ(result.finalText, " see you soon");
    const auto verification = rig.verification();
    ASSERT_TRUE(verification);
    EXPECT_EQ(verification->id, result.verificationID);
    EXPECT_EQ(verification->verdict, PasteVerdict::confirmed);
    EXPECT_TRUE(verification->receiptMs);
    EXPECT_EQ(fieldText("line"), "text Dear Sam, see you soon");
    EXPECT_TRUE(rig.restored());
    EXPECT_TRUE(eventually([&] { return command(*child, "clipboard text/plain") == "data " + hex("user text"); }));
}

TEST_F(TextDeliveryDesktop, AReadOnlyFieldGivesNotLanded) {
    ASSERT_EQ(command(*child, "set multi fixed text"), "ok");
    ASSERT_EQ(command(*child, "readonly multi"), "ok");
    focus("multi", "AXTextArea");
    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("will not land");
    EXPECT_EQ(result.method, DeliveryResult::Method::paste);
    const auto verification = rig.verification();
    ASSERT_TRUE(verification);
    EXPECT_EQ(verification->verdict, PasteVerdict::notLanded);
    EXPECT_EQ(fieldText("multi"), "text fixed text");
}

TEST_F(TextDeliveryDesktop, AButtonGetsTheTranscriptOnTheClipboardOnly) {
    FocusSnapshot button = focus("button", "AXButton");
    ASSERT_EQ(button.role, "AXButton");
    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("for the clipboard");
    EXPECT_EQ(result.method, DeliveryResult::Method::clipboardOnly);
    EXPECT_EQ(result.outcome, DeliveryResult::Outcome::unknown());
    EXPECT_TRUE(
        eventually([&] { return command(*child, "clipboard text/plain") == "data " + hex("for the clipboard"); }));
    EXPECT_EQ(command(*child, "lastkey"), "key ");
}

TEST_F(TextDeliveryDesktop, ATerminalGetsControlShiftV) {
    const auto data = desktop.bus->folder() / "data";
    std::filesystem::create_directories(data / "applications");
    {
        std::ofstream entry(data / "applications" / "text_fields_child.desktop");
        entry << "[Desktop Entry]\nType=Application\nName=Fields Terminal\nExec=text_fields_child\n"
                 "Categories=System;TerminalEmulator;\n";
    }
    ::setenv("XDG_DATA_DIRS", data.c_str(), 1);
    auto terminal = startChild("A terminal");
    ASSERT_TRUE(terminal);
    ASSERT_TRUE(workspace->frontmostApplication()->isTerminalEmulator);
    desktop.focus(*terminal, "line", "AXTextField");
    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("ls");
    ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(result.method, DeliveryResult::Method::paste);
    EXPECT_TRUE(eventually([&] { return command(*terminal, "lastkey") == "key ctrl+shift+V"; }));
}

// xterm binds no Control chord for pasting: Shift+Insert pastes the primary
// selection there, so the text is offered on both, and both come back.
TEST_F(TextDeliveryDesktop, AStockXtermGetsTheTextByShiftInsertAndBothSelectionsComeBack) {
    ASSERT_EQ(command(*child, "copy text/plain " + hex("user text")), "ok");
    X11Pasteboard selection(X11Pasteboard::Configuration{.display = xvfb.name(), .selection = "PRIMARY"});
    selection.restore({{{{"UTF8_STRING", "user selection"}}}});  // text the user selected elsewhere
    const auto typed = desktop.bus->folder() / "typed";
    // What reaches the terminal's program byte for byte, as it arrives.
    test::ChildProcess xterm({{"/usr/bin/xterm", "-display", xvfb.name(), "-fa", "DejaVu Sans Mono", "-e", "/bin/sh",
                               "-c", "stty raw -echo; exec cat > " + typed.string()},
                              desktop.bus->environment(),
                              desktop.bus->folder() / "xterm.log"});
    ASSERT_TRUE(eventually([&] { return workspace->frontmostProcessID() == xterm.pid(); }, 15000ms));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(typed); }));
    const auto frontmost = workspace->frontmostApplication();
    ASSERT_TRUE(frontmost);
    EXPECT_EQ(PasteSettings::pasteChord(frontmost->bundleID, frontmost->isTerminalEmulator),
              PasteSettings::PasteChord::shiftInsert)
        << frontmost->bundleID.value_or("no identifier");

    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("echo hello");
    EXPECT_EQ(result.method, DeliveryResult::Method::paste);
    EXPECT_EQ(result.outcome, DeliveryResult::Outcome::unknown());
    auto contents = [&] {
        std::ifstream in(typed, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(eventually([&] { return contents() == "echo hello"; })) << hex(contents());
    // Nothing can read a terminal's line back: the paste stays unconfirmed.
    const auto verification = rig.verification();
    ASSERT_TRUE(verification);
    EXPECT_EQ(verification->verdict, PasteVerdict::unknown);
    EXPECT_TRUE(rig.restored());
    EXPECT_TRUE(eventually([&] { return command(*child, "clipboard text/plain") == "data " + hex("user text"); }));
    X11Pasteboard reader(X11Pasteboard::Configuration{.display = xvfb.name(), .selection = "PRIMARY"});
    EXPECT_TRUE(eventually([&] { return reader.readString() == "user selection"; }));
    EXPECT_EQ(contents(), "echo hello") << "no stray key";
}

// A GTK entry counts its offsets in code points: with an emoji before the
// caret, dictating in front of existing text reads the character after the
// caret right and keeps the words apart from it.
TEST_F(TextDeliveryDesktop, DictatingIntoTheMiddleOfAGtkEntryKeepsTheWordsApart) {
    const std::string before = "Hi \xF0\x9F\x91\x8B ", after = "Start: here";
    const auto gtk = startGtkEntry(before + after, 5);  // 5 code points
    ASSERT_TRUE(gtk);
    const std::optional<FocusSnapshot> snapshot = focusedTextField();
    ASSERT_TRUE(snapshot);
    const FocusedElement& field = *snapshot->element;
    EXPECT_TRUE(eventually([&] { return reader->selectedTextRange(field) == AccessibleTextRange{6, 0}; }));
    EXPECT_EQ(reader->characterBeforeCaret(field), PrecedingCharacter::of(" "));
    EXPECT_EQ(reader->characterAfterCaret(field), "S");

    test::DesktopInserter rig(desktop, stamp);
    const DeliveryResult result = rig.deliver("young man");
    EXPECT_EQ(result.method, DeliveryResult::Method::paste);
    EXPECT_EQ(result.finalText, "young man ");
    const std::string landed = before + "young man " + after;
    EXPECT_TRUE(eventually([&] { return reader->stringAttribute(field, "AXValue") == landed; }))
        << reader->stringAttribute(field, "AXValue").value_or("unreadable");
    const auto verification = rig.verification();
    ASSERT_TRUE(verification);
    EXPECT_EQ(verification->verdict, PasteVerdict::confirmed);
    // What the correction watcher compares: the delivered text against the
    // field, where the boundary is no edit of the user's.
    EXPECT_TRUE(CorrectionLearner::proposals(result.finalText, landed).empty());
    EXPECT_TRUE(rig.restored());
}
