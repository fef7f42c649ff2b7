#pragma once

// A desktop of a test's own for text delivery: Xvfb, a window manager, a
// D-Bus session with the accessibility bus, the workspace and accessibility
// layers on them, and the window of text fields (TextFieldsChild) started in
// child processes, and the text inserter over the real layers. Shared by the
// desktop tests and the benchmark.

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Accessibility/Linux/AtspiAccessibility.hpp"
#include "Platform/Accessibility/Linux/MappedAccessibilityBridges.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "Platform/Workspace/X11/X11Workspace.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"
#include "QuillboxApp/TextDelivery/PasteEventPoster.hpp"
#include "QuillboxApp/TextDelivery/PasteKeyResolver.hpp"
#include "QuillboxApp/TextDelivery/PasteboardSession.hpp"
#include "QuillboxApp/TextDelivery/TextInserter.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/ChildProcess.hpp"
#include "support/GtkEntryScripts.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"

namespace quillbox::test {

// Polls until the predicate holds (the desktop answers asynchronously).
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

// The bytes as lower-case hex digits, as the window of fields takes and gives
// clipboard data.
inline std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct TextFieldsDesktop {
    Xvfb xvfb;
    std::unique_ptr<AccessibilityBus> bus;
    std::unique_ptr<X11Workspace> workspace;
    std::shared_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<AccessibilityFocusReader> reader;
    // Whether the desktop starts with accessibility on: the accessibility
    // bus launched and switched on, and the children's Qt bridge forced on.
    // False is a fresh session: the launcher starts when a client first asks
    // for it (D-Bus activation), switched off, and Qt's bridge follows the
    // switch it finds when that launcher appears.
    bool accessibilityOn = true;

    // Why the desktop could not start; empty once it runs. A window manager
    // command replaces the bus's default one.
    std::string start(std::vector<std::string> windowManager = {}) {
        if (!xvfb.running()) return "Xvfb could not be started";
        if (windowManager.empty()) windowManager = AccessibilityBus::defaultWindowManager();
        bus = std::make_unique<AccessibilityBus>(xvfb.name(), std::move(windowManager), accessibilityOn);
        if (!bus->running()) return "the accessibility bus did not start";
        workspace = std::make_unique<X11Workspace>(xvfb.name());
        accessibility = std::make_shared<AtspiAccessibility>(*workspace, bus->address());
        // The registry is started on the bus's first call and answers a ping
        // within 250 ms only once it runs: under load that takes seconds.
        if (accessibilityOn && !eventually([&] { return accessibility->isTrusted(); }, std::chrono::seconds(30)))
            return "accessibility is not trusted";
        reader = std::make_unique<AccessibilityFocusReader>(accessibility, *workspace, SystemClock::shared(), nullptr,
                                                            std::make_shared<MappedAccessibilityBridges>());
        return {};
    }

    // A window of fields with this title, once it is the active window.
    std::unique_ptr<ChildProcess> startChild(const std::string& title) {
        auto environment = bus->environment();
        environment["QT_QPA_PLATFORM"] = "xcb";
        if (accessibilityOn) environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        auto started = std::make_unique<ChildProcess>(
            ChildProcess::Options{{QB_TEXT_FIELDS_CHILD, title}, environment, bus->folder() / "child.log"});
        auto ready = started->readLine();
        if (!ready || !ready->starts_with("ready ")) return nullptr;
        const pid_t pid = started->pid();
        if (!eventually([&] { return workspace->frontmostProcessID() == pid; })) return nullptr;
        return started;
    }

    // A GTK window of another process with one focused entry holding the
    // text: all of it selected, or the caret after `caret` code points; the
    // text hidden with `password`.
    struct GtkEntry {
        std::string text;
        std::optional<int> caret;
        bool password = false;
    };
    // The entry's window once it is the active one; none when it did not
    // start (its log is entry.log in the bus's folder). A line to its input is
    // answered with "text " and what the entry holds.
    std::unique_ptr<ChildProcess> startGtkEntry(const GtkEntry& entry) {
        const auto script = bus->folder() / "entry.py";
        std::ofstream(script) << gtkScriptStart
                              << "text, placement, visibility = sys.argv[1:4]\n"
                                 "window = Gtk.Window(title='GTK entry')\n"
                                 "entry = Gtk.Entry()\n"
                                 "entry.set_text(text)\n"
                                 "entry.set_visibility(visibility != 'password')\n"
                                 "window.add(entry)\n"
                                 "window.show_all()\n"
                                 "def place():\n"
                                 "    entry.grab_focus()\n"
                                 "    if placement == 'all':\n"
                                 "        entry.select_region(0, -1)\n"
                                 "    else:\n"
                                 "        entry.set_position(int(placement))\n"
                                 "    print('ready', os.getpid(), flush=True)\n"
                                 "    return False\n"
                              << gtkEntryAnswer
                              << "GLib.idle_add(place)\n"
                                 "GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, answer)\n"
                                 "Gtk.main()\n";
        auto gtk = std::make_unique<ChildProcess>(ChildProcess::Options{
            {"/usr/bin/python3", script.string(), entry.text, entry.caret ? std::to_string(*entry.caret) : "all",
             entry.password ? "password" : "plain"},
            bus->environment(), bus->folder() / "entry.log"});
        const auto ready = gtk->readLine();
        if (!ready || !ready->starts_with("ready ")) return nullptr;
        if (!eventually([&] { return workspace->frontmostProcessID() == gtk->pid(); })) return nullptr;
        return gtk;
    }

    static std::string command(ChildProcess& to, const std::string& line) {
        to.writeLine(line);
        return to.readLine().value_or("");
    }

    // Focuses a field of the child and waits until the snapshot sees it with this role.
    FocusSnapshot focus(ChildProcess& child, const std::string& field, const std::string& role) {
        FocusSnapshot snapshot;
        if (command(child, "focus " + field) != "ok") return snapshot;
        eventually([&] {
            snapshot = reader->snapshot();
            return snapshot.role == role && snapshot.element;
        });
        return snapshot;
    }
};

// The text inserter over the real layers, its main queue drained by the test.
struct DesktopInserter {
    DesktopInserter(TextFieldsDesktop& desktop, std::int64_t stamp,
                    std::optional<std::int32_t> restrictedTo = std::nullopt)
        : keyboard({desktop.xvfb.name(), std::nullopt}),
          pasteboard(X11Pasteboard::Configuration{desktop.xvfb.name()}),
          primary(X11Pasteboard::Configuration{.display = desktop.xvfb.name(), .selection = "PRIMARY"}),
          poster(stamp, restrictedTo, keyboard, *desktop.workspace, SystemClock::shared()),
          session(std::make_shared<PasteboardSession>(pasteboard, poster, scheduler, main, &primary)),
          keys(keyboard),
          inserter(std::make_shared<TextInserter>(TextInserter::Parts{
              *desktop.reader, session, keys, scheduler, main, [] { return std::optional<std::uint64_t>(1); },
              [this] { return keyboard.isSecureInputEnabled(); }, restrictedTo,
              [this] { return SystemPasteEventPoster::modifiersHeld(keyboard); }})) {
        inserter->onVerified = [this](const PasteVerification& verification) { verified.push_back(verification); };
    }

    DeliveryResult deliver(const std::string& text) {
        auto slot = std::make_shared<std::optional<DeliveryResult>>();
        spawn(main, store(inserter->deliver(text, std::nullopt), slot));
        eventually([&] {
            main.drain();
            return slot->has_value();
        });
        if (!*slot) throw std::runtime_error("the delivery did not end");
        return **slot;
    }
    std::optional<PasteVerification> verification() {
        eventually([&] {
            main.drain();
            return !verified.empty();
        }, std::chrono::milliseconds(4000));
        if (verified.empty()) return std::nullopt;
        return verified.front();
    }
    bool restored() {
        return eventually([&] {
            main.drain();
            return session->restoredGeneration() == session->generation();
        });
    }
    static Task<void> store(Task<DeliveryResult> task, std::shared_ptr<std::optional<DeliveryResult>> slot) {
        *slot = co_await std::move(task);
    }

    // First made, last gone: timers may post to the main queue until the scheduler stops.
    ManualExecutor main;
    SystemScheduler scheduler;
    X11KeyboardEvents keyboard;
    X11Pasteboard pasteboard;
    X11Pasteboard primary;
    SystemPasteEventPoster poster;
    std::shared_ptr<PasteboardSession> session;
    SystemPasteKeyResolver keys;
    std::shared_ptr<TextInserter> inserter;
    std::vector<PasteVerification> verified;
};


}  // namespace quillbox::test
