// Ctrl+Super+V with the real `quillbox`, however the chord comes: all its
// keys down and up within a millisecond (as key-macro tools send it), as a
// person types it, and with its modifiers held a second after the key. The
// remembered take lands once, in a GTK entry and in xterm, and the user's
// clipboard is back soon after.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/History/TranscriptStore.hpp"
#include "Support/Uuid/Uuid.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::TextFieldsDesktop;
using test::hex;

constexpr const char* rememberedTake = "Remembered words";
constexpr const char* usersClipboard = "what the user copied";

// A GTK window with one entry; it answers each line on its standard input
// with the entry's text ("clear" empties the entry first).
constexpr const char* entryWindow =
    "import sys\n"
    "import gi\n"
    "gi.require_version('Gtk', '3.0')\n"
    "from gi.repository import GLib, Gtk\n"
    "window = Gtk.Window(title='GTK entry')\n"
    "entry = Gtk.Entry()\n"
    "window.add(entry)\n"
    "window.show_all()\n"
    "def answer(source, condition):\n"
    "    line = sys.stdin.readline()\n"
    "    if not line:\n"
    "        Gtk.main_quit()\n"
    "        return False\n"
    "    if line.strip() == 'clear':\n"
    "        entry.set_text('')\n"
    "    print('text ' + entry.get_text(), flush=True)\n"
    "    return True\n"
    "def ready():\n"
    "    if not (window.is_active() and entry.has_focus()):\n"
    "        return True\n"
    "    print('ready', flush=True)\n"
    "    GLib.io_add_watch(sys.stdin, GLib.IO_IN, answer)\n"
    "    return False\n"
    "GLib.timeout_add(20, ready)\n"
    "Gtk.main()\n";

// How the user's keys come, by XTest on a connection of their own.
enum class Chord { instant, typed, modifiersHeld };

const char* chordName(Chord chord) {
    switch (chord) {
        case Chord::instant: return "instant chord";
        case Chord::typed: return "typed chord";
        case Chord::modifiersHeld: return "modifiers held a second";
    }
    return "";
}

void pressControlSuperV(const std::string& name, Chord chord) {
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr);
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L), super = XKeysymToKeycode(display, XK_Super_L),
                  v = XKeysymToKeycode(display, XK_v);
    auto send = [&](KeyCode key, bool press, std::chrono::milliseconds after) {
        XTestFakeKeyEvent(display, key, press ? True : False, CurrentTime);
        if (after.count() == 0) return;
        XSync(display, False);
        std::this_thread::sleep_for(after);
    };
    const auto gap = chord == Chord::instant ? 0ms : 40ms;
    send(control, true, gap);
    send(super, true, gap);
    send(v, true, chord == Chord::instant ? 0ms : 60ms);
    send(v, false, chord == Chord::modifiersHeld ? 1000ms : gap);
    send(super, false, gap);
    send(control, false, 0ms);
    XSync(display, False);
    XCloseDisplay(display);
}

class DesktopPasteLastTake : public test::QuillboxDesktop {
protected:
    DesktopPasteLastTake() { windowManager = {"/usr/bin/openbox", "--sm-disable"}; }

    void SetUp() override {
        if (!std::filesystem::exists(windowManager.front())) GTEST_SKIP() << "openbox is not installed";
        QuillboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        log = desktop.bus->folder() / "quillbox.log";
        rememberTake();
        // The user's clipboard is held by the window of fields.
        fields = desktop.startChild("Quillbox fields");
        ASSERT_TRUE(fields);
        ASSERT_EQ(TextFieldsDesktop::command(*fields, "copy text/plain " + hex(usersClipboard)), "ok");
        quillbox = startQuillbox(log);
    }

    // A finished take in the history, which the program remembers at its start.
    void rememberTake() const {
        std::filesystem::create_directories(dataFolder());
        TranscriptStore store(dataFolder() / "quillbox.sqlite");
        const std::string id = newUUIDString();
        store.begin(DictationStart{id, std::chrono::system_clock::now() - 1min, TimeZone::utc(), DictationMode::hold,
                                   DictationTrigger::fn, {}, std::nullopt, std::nullopt, std::nullopt});
        InsertionRecord insertion;
        insertion.finalText = rememberedTake;
        store.recordInsertion(id, insertion);
        store.close();
    }

    std::string clipboard() const { return TextFieldsDesktop::command(*fields, "clipboard text/plain"); }

    // Sends the chord and waits until the clipboard has changed hands twice
    // (the paste's text, then the user's items back), which must come well
    // before the 8 s a paste that nobody reads keeps it; then the window of
    // fields reads it, once its toolkit has seen the last owner change (a
    // request dated before it is refused). Then `landed` says whether the
    // take arrived.
    template <class Landed>
    void pasteBy(Chord chord, Landed landed) {
        SCOPED_TRACE(chordName(chord));
        const std::size_t pastesBefore = test::countIn(log, "paste boundary:");
        Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
        ASSERT_NE(display, nullptr);
        int fixesEvent = 0, fixesError = 0;
        ASSERT_TRUE(XFixesQueryExtension(display, &fixesEvent, &fixesError));
        XFixesSelectSelectionInput(display, DefaultRootWindow(display), XInternAtom(display, "CLIPBOARD", False),
                                   XFixesSetSelectionOwnerNotifyMask);
        XSync(display, False);

        const auto start = std::chrono::steady_clock::now();
        pressControlSuperV(desktop.xvfb.name(), chord);
        int changes = 0;
        const bool back = test::eventually(
            [&] {
                while (XPending(display)) {
                    XEvent event;
                    XNextEvent(display, &event);
                    if (event.type == fixesEvent + XFixesSelectionNotify) ++changes;
                }
                return changes >= 2;
            },
            15s);
        const auto held = std::chrono::steady_clock::now() - start;
        XCloseDisplay(display);
        EXPECT_TRUE(back) << changes << " changes of the clipboard\n" << test::readText(log);
        EXPECT_LT(held, chord == Chord::modifiersHeld ? 5s : 4s)
            << "the clipboard was held " << std::chrono::duration<double>(held).count() << " s";
        EXPECT_TRUE(test::eventually([&] { return clipboard() == "data " + hex(usersClipboard); }, 5s)) << clipboard();
        EXPECT_TRUE(landed()) << test::readText(log);
        EXPECT_EQ(test::countIn(log, "paste boundary:"), pastesBefore + 1) << "one paste per chord";
    }

    std::filesystem::path log;
    // The GTK entry window, once it is the active one; none when it did not get there.
    std::unique_ptr<test::ChildProcess> startEntryWindow() const {
        const auto script = desktop.bus->folder() / "entry.py";
        std::ofstream(script) << entryWindow;
        auto window = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
            {"/usr/bin/python3", script.string()}, desktop.bus->environment(), desktop.bus->folder() / "entry.log"});
        if (window->readLine() != "ready") return nullptr;
        if (!test::eventually([&] { return desktop.workspace->frontmostProcessID() == window->pid(); })) return nullptr;
        return window;
    }

    std::unique_ptr<test::ChildProcess> fields;
    std::unique_ptr<test::ChildProcess> quillbox;
};

TEST_F(DesktopPasteLastTake, EveryChordPastesTheTakeOnceIntoAGtkEntry) {
    const auto entry = startEntryWindow();
    ASSERT_TRUE(entry) << test::readText(desktop.bus->folder() / "entry.log");
    test::ChildProcess& window = *entry;
    auto text = [&](const char* line) {
        window.writeLine(line);
        return window.readLine().value_or("no answer");
    };

    for (const Chord chord : {Chord::instant, Chord::typed, Chord::modifiersHeld}) {
        ASSERT_EQ(text("clear"), "text ");
        pasteBy(chord, [&] {
            return test::eventually([&] { return text("text") == std::string("text ") + rememberedTake; }, 5s);
        });
        EXPECT_EQ(text("text"), std::string("text ") + rememberedTake) << chordName(chord);
    }
}

TEST_F(DesktopPasteLastTake, EveryChordPastesTheTakeOnceIntoXterm) {
    if (!std::filesystem::exists("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
    const auto typed = desktop.bus->folder() / "typed";
    const auto xterm = startCatTerminal(typed);
    ASSERT_TRUE(xterm) << test::readText(desktop.bus->folder() / "xterm.log");

    std::string expected;
    for (const Chord chord : {Chord::instant, Chord::typed, Chord::modifiersHeld}) {
        // The line is handed on once the terminal has the text and Return.
        pasteBy(chord, [&] {
            test::typeKey(desktop.xvfb.name(), XK_Return);
            expected += std::string(rememberedTake) + "\n";
            return test::eventually([&] { return test::readText(typed) == expected; }, 5s);
        });
        EXPECT_EQ(test::readText(typed), expected) << chordName(chord);
    }
}

// GTK stays with the bus it found at its start: once the session's
// accessibility bus has restarted, a GTK entry opened before cannot be read,
// and the chord leaves it (and the user's clipboard) alone, saying why in the
// log; xterm, which never speaks the bus, gets the take as before.
TEST_F(DesktopPasteLastTake, AfterTheAccessibilityBusRestartsAGtkEntryOpenedBeforeGetsNothingAndXtermStillDoes) {
    if (!std::filesystem::exists("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
    const auto entry = startEntryWindow();
    ASSERT_TRUE(entry) << test::readText(desktop.bus->folder() / "entry.log");
    test::ChildProcess& window = *entry;

    ASSERT_TRUE(desktop.bus->endAccessibilityBus());
    ASSERT_TRUE(test::waitForText(log, "accessibility access missing: the accessibility bus went away", 5s))
        << test::readText(log);
    ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "accessibility access: granted") >= 2; }, 30s))
        << test::readText(log);
    ASSERT_EQ(desktop.workspace->frontmostProcessID(), window.pid());

    pressControlSuperV(desktop.xvfb.name(), Chord::typed);
    EXPECT_TRUE(test::waitForText(log, "speaks the accessibility bus but is not on the current one; nothing pasted",
                                  10s))
        << test::readText(log);
    window.writeLine("text");
    EXPECT_EQ(window.readLine().value_or("no answer"), "text ");
    EXPECT_EQ(test::countIn(log, "paste boundary:"), 0u) << "no paste";
    EXPECT_EQ(clipboard(), "data " + hex(usersClipboard));

    const auto typed = desktop.bus->folder() / "typed";
    const auto xterm = startCatTerminal(typed);
    ASSERT_TRUE(xterm) << test::readText(desktop.bus->folder() / "xterm.log");
    pasteBy(Chord::typed, [&] {
        test::typeKey(desktop.xvfb.name(), XK_Return);
        return test::eventually([&] { return test::readText(typed) == std::string(rememberedTake) + "\n"; }, 5s);
    });
}

}  // namespace
}  // namespace quillbox
