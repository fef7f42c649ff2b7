#pragma once

// The real `quillbox` with no switch on a desktop of the test's own: Xvfb,
// matchbox, a D-Bus session with the accessibility bus, a PulseAudio server
// whose "mic" the test speaks into, and the window of text fields in a child
// process. The program's data, config, cache and temporary folders are the
// test's.

#include <X11/extensions/XTest.h>
#include <sqlite3.h>

#include <X11/Xatom.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Processes/Process.hpp"
#include "QuillboxApp/TextDelivery/TextFieldsDesktop.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "support/ChildProcess.hpp"
#include "support/LibriVox.hpp"
#include "support/PulseServer.hpp"
#include "support/StatusNotifierWatcher.hpp"

namespace quillbox::test {

inline constexpr int standInFn = 191;  // the X key that plays Fn

// The recording the desktop tests speak into the microphone.
inline const std::filesystem::path dictationSample =
    librivoxFolder / "sense_and_sensibility_01_austen_64kb-0880.wav";

// How many times the file says the text.
inline std::size_t countIn(const std::filesystem::path& file, const std::string& text) {
    const std::string read = readText(file);
    std::size_t count = 0;
    for (auto at = read.find(text); at != std::string::npos; at = read.find(text, at + 1)) ++count;
    return count;
}

// Waits until the file holds the text; false after the deadline.
inline bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (readText(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// The whole screen as a PNG for a person to look at, through ffmpeg's X11
// grabber when it is there: <build>/screenshots/desktop/<name>.png.
inline void screenshot(const std::string& display, const std::string& name) {
    const auto folder = std::filesystem::path(QB_QUILLBOX).parent_path().parent_path() / "screenshots" / "desktop";
    std::filesystem::create_directories(folder);
    ProcessRequest request;
    request.executable = "/usr/bin/ffmpeg";
    request.arguments = {"-loglevel", "error", "-y", "-f", "x11grab", "-i", display, "-frames:v", "1",
                         (folder / (name + ".png")).string()};
    request.timeout = std::chrono::seconds(20);
    try {
        runProcess(request);
    } catch (const std::exception&) {
        // No screenshot; the checks stand on their own.
    }
}

// Presses the key with the modifiers held, and lets go of all (XTest).
inline void typeKey(const std::string& display, KeySym key, const std::vector<KeySym>& held = {}) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    std::vector<KeyCode> codes;
    for (const KeySym modifier : held) codes.push_back(XKeysymToKeycode(connection, modifier));
    codes.push_back(XKeysymToKeycode(connection, key));
    for (const KeyCode down : codes) XTestFakeKeyEvent(connection, down, True, CurrentTime);
    for (auto up = codes.rbegin(); up != codes.rend(); ++up) XTestFakeKeyEvent(connection, *up, False, CurrentTime);
    XFlush(connection);
    XCloseDisplay(connection);
}

// xfce4-panel's settings for one bar across the top of the screen, 32
// pixels high, holding only its status tray.
inline constexpr const char* trayOnlyPanel = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)xml";

// The width of the delivery card's panel: the card and its margins.
inline constexpr int cardPanelWidth = 224 + 2 * 16;

class QuillboxDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        ASSERT_EQ(desktop.start(windowManager), "");
        ASSERT_TRUE(pulse.pactl({"set-default-source", "mic"}));
        ASSERT_TRUE(pulse.pactl({"set-default-sink", "out1"}));
        environment = desktop.bus->environment();
        for (const char* sub : {"tmp", "cache"}) std::filesystem::create_directories(desktop.bus->folder() / sub);
        environment["TMPDIR"] = (desktop.bus->folder() / "tmp").string();
        environment["XDG_CACHE_HOME"] = (desktop.bus->folder() / "cache").string();
    }

    // xfce4-panel as the desktop's tray, with only its status tray on a bar
    // across the top (trayOnlyPanel, written to the test's settings), once
    // the tray's watcher is on the bus; its standard error into `log`. Null
    // when it did not come up, with the reason added to `why`.
    std::unique_ptr<ChildProcess> startTrayPanel(const std::filesystem::path& log, std::string& why) const {
        return startPanel(trayOnlyPanel, log, why);
    }
    // The same with the panels of `layout` (xfce4-panel's settings).
    std::unique_ptr<ChildProcess> startPanel(const std::string& layout, const std::filesystem::path& log,
                                             std::string& why) const {
        const auto settings =
            std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "xfce4" / "xfconf" / "xfce-perchannel-xml";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "xfce4-panel.xml") << layout;
        auto panel = std::make_unique<ChildProcess>(
            ChildProcess::Options{{"/usr/bin/xfce4-panel", "--disable-wm-check"}, environment, log});
        const bool watching = eventually(
            [&] {
                sd_bus* bus = statusnotifier::openBus(desktop.bus->address());
                const bool owned =
                    bus && sd_bus_get_name_creds(bus, "org.kde.StatusNotifierWatcher", 0, nullptr) >= 0;
                if (bus) sd_bus_flush_close_unref(bus);
                return owned;
            },
            std::chrono::seconds(30));
        if (watching) return panel;
        why += "the panel's tray has no watcher\n" + readText(log);
        return nullptr;
    }

    // An xterm running `cat > typed`, once it is the active window and the
    // file is there: each line typed into it ends up in the file. Its
    // standard error goes to "xterm.log" in the test's folder. Null when it
    // did not come up.
    std::unique_ptr<ChildProcess> startCatTerminal(const std::filesystem::path& typed) const {
        auto xterm = std::make_unique<ChildProcess>(ChildProcess::Options{
            {"/usr/bin/xterm", "-e", "/bin/cat > " + typed.string()}, desktop.bus->environment(),
            desktop.bus->folder() / "xterm.log"});
        const auto seconds = std::chrono::seconds(15);
        if (!eventually([&] { return desktop.workspace->frontmostProcessID() == xterm->pid(); }, seconds) ||
            !eventually([&] { return std::filesystem::exists(typed); }, seconds))
            return nullptr;
        return xterm;
    }

    // The application's folder of its history, audio and records.
    std::filesystem::path dataFolder() const {
        return std::filesystem::path(environment.at("XDG_DATA_HOME")) / "Quillbox";
    }

    // Starts quillbox with no switch (or with `switches` that keep the normal
    // start), its standard error into `log`, and waits until it listens to
    // the dictation key.
    std::unique_ptr<ChildProcess> startQuillbox(const std::filesystem::path& log,
                                                const std::vector<std::string>& switches = {}) {
        std::vector<std::string> arguments{QB_QUILLBOX};
        arguments.insert(arguments.end(), switches.begin(), switches.end());
        auto started = std::make_unique<ChildProcess>(ChildProcess::Options{arguments, environment, log});
        EXPECT_TRUE(waitForText(log, "hotkey source ", std::chrono::seconds(60))) << readText(log);
        return started;
    }

    // The same, then waits until the engine is ready and the microphone
    // prepared, so that a take can be dictated.
    std::unique_ptr<ChildProcess> startQuillboxToDictate(const std::filesystem::path& log,
                                                         const std::vector<std::string>& switches = {}) {
        auto started = startQuillbox(log, switches);
        EXPECT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", std::chrono::seconds(60))) << readText(log);
        EXPECT_TRUE(waitForText(log, "microphone prepared: true", std::chrono::seconds(30))) << readText(log);
        return started;
    }

    // The user presses or lets go of the stand-in key (XTest).
    void pressStandIn(bool down) const { pressKey(standInFn, down); }
    // The same with the X key of that code.
    void pressKey(unsigned int xKeyCode, bool down) const {
        Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
        ASSERT_NE(display, nullptr);
        XTestFakeKeyEvent(display, xKeyCode, down ? True : False, CurrentTime);
        XFlush(display);
        XCloseDisplay(display);
    }
    // Holds the stand-in key until `until` says so (at most `limit`).
    template <class Until>
    void holdStandIn(Until until, std::chrono::seconds limit = std::chrono::seconds(30)) const {
        pressStandIn(true);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!until() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pressStandIn(false);
    }
    // Holds the key, plays the dictation sample into the microphone once
    // the program's log (`log`) shows the new press, and lets go when it
    // has played.
    void dictateSample(const std::filesystem::path& log) { dictate(AudioArchive::read(dictationSample), log); }
    // The same with other 16 kHz samples.
    // `whileHeld` runs now and then while the samples play; `holdsOn`, when
    // given, keeps the key down once they have played until it says no more.
    // The key is let go at the latest 30 s after the samples' length.
    void dictate(const std::vector<float>& samples, const std::filesystem::path& log,
                 const std::function<void()>& whileHeld = {}, const std::function<bool()>& holdsOn = {}) {
        const std::size_t pressesBefore = countIn(log, "event pressed at");
        bool playing = false;
        holdStandIn(
            [&] {
                if (!playing && countIn(log, "event pressed at") > pressesBefore) {
                    pulse.play(samples);
                    playing = true;
                }
                if (playing && whileHeld) whileHeld();
                return playing && pulse.played() && !(holdsOn && holdsOn());
            },
            std::chrono::seconds(30 + samples.size() / 16'000));
    }
    void holdStandInFor(std::chrono::milliseconds duration) const {
        const auto end = std::chrono::steady_clock::now() + duration;
        holdStandIn([end] { return std::chrono::steady_clock::now() >= end; });
    }

    // Walks the windows below the root until `match` (display, window, its
    // attributes) holds for a shown one; whether one did.
    template <class Match>
    bool anyShownWindow(Match match) const {
        Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
        if (!display) return false;
        // A window can go between the tree's listing and the calls on it;
        // Xlib's own handler would end the test process at that BadWindow.
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        bool found = false;
        std::vector<Window> pending{DefaultRootWindow(display)};
        while (!pending.empty() && !found) {
            const Window window = pending.back();
            pending.pop_back();
            XWindowAttributes attributes;
            if (window != DefaultRootWindow(display) && XGetWindowAttributes(display, window, &attributes) &&
                attributes.map_state == IsViewable)
                found = match(display, window, attributes);
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int number = 0;
            if (XQueryTree(display, window, &root, &parent, &children, &number)) {
                pending.insert(pending.end(), children, children + number);
                if (children) XFree(children);
            }
        }
        XCloseDisplay(display);
        XSetErrorHandler(previous);
        return found;
    }
    // The screen rectangle (x, y, width, height) of a shown window of the
    // process that is `width` wide, searched below the root window.
    std::optional<std::array<int, 4>> windowOf(pid_t pid, int width) const {
        std::optional<std::array<int, 4>> found;
        anyShownWindow([&](Display* display, Window window, const XWindowAttributes& attributes) {
            if (attributes.width != width) return false;
            const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &data) == Success &&
                data && count == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
                found = std::array<int, 4>{x, y, attributes.width, attributes.height};
            }
            if (data) XFree(data);
            return found.has_value();
        });
        return found;
    }
    // The shown window titled `title` (its WM_NAME), or 0.
    Window windowTitled(const std::string& title) const {
        Window found = 0;
        anyShownWindow([&](Display* display, Window window, const XWindowAttributes&) {
            char* name = nullptr;
            if (XFetchName(display, window, &name) && name && title == name) found = window;
            if (name) XFree(name);
            return found != 0;
        });
        return found;
    }
    bool shownWindowTitled(const std::string& title) const { return windowTitled(title) != 0; }
    // The names of a window's _NET_WM_STATE atoms, as a panel's task list
    // reads them.
    std::vector<std::string> netWmStates(Window window) const {
        std::vector<std::string> names;
        Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
        if (!display) return names;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                               &type, &format, &count, &after, &data) == Success &&
            data && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                if (char* name = XGetAtomName(display, atoms[i])) {
                    names.emplace_back(name);
                    XFree(name);
                }
            }
        }
        if (data) XFree(data);
        XCloseDisplay(display);
        return names;
    }
    // A click of the button (the left one by default) at the screen point
    // (XTest), the pointer resting there for `rest` first, as a person's
    // does: a window manager sees the pointer come in and stay.
    void clickAt(int x, int y, unsigned int button = 1,
                 std::chrono::milliseconds rest = std::chrono::milliseconds(0)) const {
        Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
        ASSERT_NE(display, nullptr);
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        if (rest.count() > 0) {
            XFlush(display);
            std::this_thread::sleep_for(rest);
        }
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XFlush(display);
        XCloseDisplay(display);
    }

    // One column of the newest history row; none without a row or a value.
    std::optional<std::string> newestRow(const std::string& column) const {
        return queryHistory("SELECT " + column + " FROM dictation ORDER BY started_at DESC LIMIT 1");
    }

    // The first value the query gives on the history; none without a row or a value.
    std::optional<std::string> queryHistory(const std::string& sql) const {
        sqlite3* database = nullptr;
        std::optional<std::string> value;
        const auto file = dataFolder() / "quillbox.sqlite";
        if (sqlite3_open_v2(file.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
        }
        sqlite3_close(database);
        return value;
    }

    // Whether the newest row reaches a status past transcription within a minute.
    bool newestRowFinished() const {
        return eventually(
            [&] {
                const auto status = newestRow("status");
                return status && *status != "started" && *status != "recorded" && *status != "transcribed";
            },
            std::chrono::seconds(60));
    }

    // The newest take was one into a password field: its row is marked
    // secure and keeps no text and no audio, and no WAV is left (`log`, the
    // program's, is shown when it is not).
    void expectNewestTakeKeptNothing(const std::filesystem::path& log) const {
        EXPECT_EQ(newestRow("is_secure"), "1") << readText(log);
        for (const char* column : {"raw_text", "det_text", "final_text", "audio_path"})
            EXPECT_EQ(newestRow(column).value_or(""), "") << column;
        std::error_code missing;
        EXPECT_TRUE(std::filesystem::is_empty(dataFolder() / "audio", missing) || missing) << "no WAV kept";
    }

    // The window manager's command; empty: the desktop's default.
    std::vector<std::string> windowManager;
    TextFieldsDesktop desktop;
    PulseServer pulse;
    std::map<std::string, std::string> environment;
};

}  // namespace quillbox::test
