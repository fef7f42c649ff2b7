// The status item of `quillbox` started with no switch, as a desktop's panel
// sees it: with a tray host of the test's own on the test's session bus, the
// item registers there with the idle glyph, its exported menu lists the
// sections in order with About and Quit last, the glyph is the named icon
// beside its pixmaps, a click on it opens the menu, and Quit from that menu ends
// the program through its normal shutdown. And the whole shell once: a take
// of synthetic speech listed under Recent Takes and pasted again by
// Ctrl+Super+V, and a second launch's URL that opens the settings window on
// Stats in the running one.

#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <optional>
#include <chrono>
#include <fstream>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "Platform/Processes/Process.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "support/AtspiReader.hpp"
#include "support/StatusNotifierWatcher.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include "support/FocusTakingDock.hpp"
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <systemd/sd-bus.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::typeKey;
using test::waitForText;

// The shown entries of a menu level, as a person reads them: titles (the
// text before a shortcut's tab, mnemonic marks removed), "|" for a
// separator, "(off)" after a disabled one, ">" after one with a submenu.
std::string statusMenuTitle(const test::ExportedMenuItem& item) {
    std::string title = item.property("label");
    title = title.substr(0, title.find('\t'));
    std::string plain;
    for (std::size_t at = 0; at < title.size(); ++at) {
        if (title[at] == '_' && at + 1 < title.size() && title[at + 1] == '_') {
            plain += '_';
            ++at;
        } else if (title[at] != '_') {
            plain += title[at];
        }
    }
    return plain;
}

std::vector<std::string> statusMenuLines(const test::ExportedMenuItem& menu) {
    std::vector<std::string> lines;
    for (const auto& item : menu.children) {
        if (!item.visible()) continue;
        if (item.separator()) {
            lines.push_back("|");
            continue;
        }
        std::string plain = statusMenuTitle(item);
        if (item.property("children-display") == "submenu") plain += " >";
        if (!item.enabled()) plain += " (off)";
        lines.push_back(plain);
    }
    return lines;
}

std::string joinedMenuLines(const std::vector<std::string>& lines) {
    std::string joined;
    for (const auto& line : lines) joined += line + "\n";
    return joined;
}

// The alpha channel of an image, row by row.
std::vector<std::uint8_t> alphaOf(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::uint8_t> alpha;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) alpha.push_back(static_cast<std::uint8_t>(qAlpha(argb.pixel(x, y))));
    return alpha;
}

// Whether one of the item's icons has the shape of the bundled glyph's mask.
// The panel gets square icons: the mask is padded above and below.
bool showsGlyph(const std::vector<test::ExportedPixmap>& pixmaps, const QImage& mask) {
    const std::vector<std::uint8_t> expected = alphaOf(mask);
    for (const auto& pixmap : pixmaps) {
        if (pixmap.width != mask.width() || pixmap.height < mask.height()) continue;
        std::vector<std::uint8_t> alpha;
        for (std::size_t at = 0; at + 3 < pixmap.argb.size(); at += 4) alpha.push_back(pixmap.argb[at]);
        const std::size_t row = static_cast<std::size_t>(pixmap.width);
        for (std::size_t top = 0; top + static_cast<std::size_t>(mask.height()) <= static_cast<std::size_t>(pixmap.height); ++top) {
            std::vector<std::uint8_t> padded(alpha.size(), 0);
            std::copy(expected.begin(), expected.end(), padded.begin() + static_cast<std::ptrdiff_t>(top * row));
            if (padded == alpha) return true;
        }
    }
    return false;
}

// The folder of the bundled glyphs beside the program.
std::filesystem::path glyphFolder() {
    return std::filesystem::path(QB_QUILLBOX).parent_path() / "resources" / "MenuBar";
}

// The bundled glyph the item's icons show at both sizes ("idle",
// "recording1", ...), or "none" with the sizes the item has.
std::string shownGlyph(const std::vector<test::ExportedPixmap>& pixmaps) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(glyphFolder(), error)) {
        const std::string file = entry.path().filename().string();
        if (file.rfind("glyph-", 0) != 0 || file.find('@') != std::string::npos || entry.path().extension() != ".png")
            continue;
        const std::string stem = entry.path().stem().string();
        const QImage one(entry.path().string().c_str());
        const QImage two((glyphFolder() / (stem + "@2x.png")).string().c_str());
        if (!one.isNull() && !two.isNull() && showsGlyph(pixmaps, one) && showsGlyph(pixmaps, two))
            return stem.substr(std::string("glyph-").size());
    }
    std::string sizes;
    for (const auto& pixmap : pixmaps) sizes += " " + std::to_string(pixmap.width) + "x" + std::to_string(pixmap.height);
    return "none (icons" + sizes + ")";
}

// Opens the menu as a panel does and reads its shown lines until `ready`
// holds for them (at most 10 s); the last lines read either way.
template <class Ready>
std::vector<std::string> openStatusMenu(test::StatusItemReader& reader, const std::string& menuPath, Ready ready) {
    std::vector<std::string> lines;
    if (!reader.aboutToShow(menuPath, 0)) return lines;
    test::eventually(
        [&] {
            const auto menu = reader.layout(menuPath);
            lines = menu ? statusMenuLines(*menu) : std::vector<std::string>{};
            return ready(lines);
        },
        std::chrono::seconds(10));
    return lines;
}

// The menu entry titled `title` below `menu` (one level), or null.
const test::ExportedMenuItem* entryTitled(const test::ExportedMenuItem& menu, const std::string& title) {
    for (const auto& entry : menu.children)
        if (statusMenuTitle(entry) == title) return &entry;
    return nullptr;
}

// Opens the menu as a panel does and clicks the entry titled `title`;
// whether there was one to click.
bool clickStatusMenuEntry(test::StatusItemReader& reader, const std::string& menuPath, const std::string& title) {
    openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty() && shown.back() == "Quit"; });
    const auto menu = reader.layout(menuPath);
    const test::ExportedMenuItem* entry = menu ? entryTitled(*menu, title) : nullptr;
    return entry && reader.click(menuPath, entry->id);
}

// Presses the push button named `name` in the windows of process `pid`
// through the accessibility bus of the session at `sessionAddress`, as an
// assistive tool does (its first action); whether the press was taken.
bool pressAccessibleButton(const std::string& sessionAddress, pid_t pid, const std::string& name) {
    constexpr std::uint32_t pushButton = 43;
    sd_bus* session = test::statusnotifier::openBus(sessionAddress);
    if (!session) return false;
    sd_bus_message* reply = nullptr;
    const char* address = nullptr;
    std::string a11yAddress;
    if (sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, &reply,
                           "") >= 0 &&
        sd_bus_message_read(reply, "s", &address) >= 0 && address)
        a11yAddress = address;
    sd_bus_message_unref(reply);
    sd_bus_flush_close_unref(session);
    sd_bus* bus = a11yAddress.empty() ? nullptr : test::statusnotifier::openBus(a11yAddress);
    if (!bus) return false;
    using Node = std::pair<std::string, std::string>;
    auto children = [&](const Node& node) {
        std::vector<Node> found;
        sd_bus_message* listed = nullptr;
        if (sd_bus_call_method(bus, node.first.c_str(), node.second.c_str(), "org.a11y.atspi.Accessible",
                               "GetChildren", nullptr, &listed, "") >= 0 &&
            sd_bus_message_enter_container(listed, 'a', "(so)") >= 0) {
            const char* child = nullptr;
            const char* path = nullptr;
            while (sd_bus_message_read(listed, "(so)", &child, &path) > 0) found.emplace_back(child, path);
        }
        sd_bus_message_unref(listed);
        return found;
    };
    bool pressed = false;
    std::deque<Node> pending;
    for (const Node& application : children({"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"})) {
        std::uint32_t owner = 0;
        sd_bus_message* answer = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "GetConnectionUnixProcessID", nullptr, &answer, "s", application.first.c_str()) >= 0)
            sd_bus_message_read(answer, "u", &owner);
        sd_bus_message_unref(answer);
        if (static_cast<pid_t>(owner) == pid) pending.push_back(application);
    }
    for (int visited = 0; !pending.empty() && !pressed && visited < 3000; ++visited) {
        const Node node = pending.front();
        pending.pop_front();
        std::uint32_t role = 0;
        char* label = nullptr;
        sd_bus_message* answer = nullptr;
        if (sd_bus_call_method(bus, node.first.c_str(), node.second.c_str(), "org.a11y.atspi.Accessible", "GetRole",
                               nullptr, &answer, "") >= 0)
            sd_bus_message_read(answer, "u", &role);
        sd_bus_message_unref(answer);
        sd_bus_get_property_string(bus, node.first.c_str(), node.second.c_str(), "org.a11y.atspi.Accessible", "Name",
                                   nullptr, &label);
        const bool match = role == pushButton && label && name == label;
        std::free(label);
        if (match) {
            int taken = 0;
            answer = nullptr;
            if (sd_bus_call_method(bus, node.first.c_str(), node.second.c_str(), "org.a11y.atspi.Action", "DoAction",
                                   nullptr, &answer, "i", 0) >= 0)
                sd_bus_message_read(answer, "b", &taken);
            sd_bus_message_unref(answer);
            pressed = taken != 0;
            break;
        }
        for (Node& child : children(node)) pending.push_back(std::move(child));
    }
    sd_bus_flush_close_unref(bus);
    return pressed;
}

// Quillbox's application on the accessibility bus, once the registry lists
// it (at most 15 s).
std::optional<test::AtspiReader::Node> quillboxOnTheBus(test::AtspiReader& atspi) {
    std::optional<test::AtspiReader::Node> app;
    test::eventually(
        [&] {
            for (const auto& candidate : atspi.applications())
                if (atspi.name(candidate) == "Quillbox" || atspi.name(candidate) == "quillbox") app = candidate;
            return app.has_value();
        },
        std::chrono::seconds(15));
    return app;
}

// The window manager's close of a window (its title bar's x): WM_DELETE_WINDOW.
void closeByWindowManager(const std::string& display, Window window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, window, False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
}

// Waits until the window is no longer shown (unmapped or gone), asking the X
// server every 2 ms so that the moment it went is known closely; false after
// the deadline.
bool waitUntilHidden(const std::string& display, Window window, std::chrono::milliseconds deadline) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const auto until = std::chrono::steady_clock::now() + deadline;
    bool hidden = false;
    while (!hidden && std::chrono::steady_clock::now() < until) {
        XWindowAttributes attributes;
        hidden = !XGetWindowAttributes(connection, window, &attributes) || attributes.map_state != IsViewable;
        if (!hidden) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XCloseDisplay(connection);
    XSetErrorHandler(previous);
    return hidden;
}

// Whether the input focus is in the window or one of its descendants.
bool focusIsIn(const std::string& display, Window window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return false;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window at = 0;
    int revert = 0;
    XGetInputFocus(connection, &at, &revert);
    while (at != window && at != 0 && at != PointerRoot && at != DefaultRootWindow(connection)) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(connection, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        at = parent;
    }
    XCloseDisplay(connection);
    XSetErrorHandler(previous);
    return at == window;
}

class DesktopStatusMenu : public test::QuillboxDesktop {
protected:
    // Whether a window of the process is shown; with `corner`, only one
    // whose top left corner is there (within 2 pixels).
    bool shownWindowOf(pid_t pid, std::optional<std::array<int, 2>> corner = std::nullopt) const {
        return anyShownWindow([&](Display* display, Window window, const XWindowAttributes&) {
            const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
            Atom actual = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool ours = XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &actual, &format, &count,
                                           &after, &data) == Success &&
                        data && count == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
            if (data) XFree(data);
            if (ours && corner) {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
                ours = std::abs(x - (*corner)[0]) <= 2 && std::abs(y - (*corner)[1]) <= 2;
            }
            return ours;
        });
    }
};

// Openbox, as the desktops users run: a window shown without activation
// leaves the focus where it is, and a request to activate one is honoured.
class DesktopStatusMenuOnOpenbox : public test::QuillboxDesktop {
protected:
    DesktopStatusMenuOnOpenbox() { windowManager = {"/usr/bin/openbox", "--sm-disable"}; }

    // A GTK entry of another process holding `text`, all of it selected and
    // focused, its process in `gtk`, as the test's own reader sees it.
    std::optional<FocusSnapshot> startSelectedEntry(const std::string& text, std::unique_ptr<test::ChildProcess>& gtk) {
        gtk = desktop.startGtkEntry({text, std::nullopt, false});
        if (!gtk) return std::nullopt;
        FocusSnapshot entry;
        if (!test::eventually([&] {
                entry = desktop.reader->snapshot();
                return entry.element && entry.role == "AXTextField" &&
                       desktop.reader->selectedTextRange(*entry.element) ==
                           AccessibleTextRange{0, static_cast<std::int64_t>(text.size())};
            }))
            return std::nullopt;
        return entry;
    }

    // The "Clean up" entry of the menu's Transform Selection submenu, as the
    // panel reads it after asking to show the submenu; its whole menu in
    // `read` (the entry points into it).
    static const test::ExportedMenuItem* transformCleanUp(test::StatusItemReader& reader, const std::string& menuPath,
                                                          std::optional<test::ExportedMenuItem>& read) {
        openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty() && shown.back() == "Quit"; });
        const auto menu = reader.layout(menuPath);
        const test::ExportedMenuItem* transform = menu ? entryTitled(*menu, "Transform Selection") : nullptr;
        if (!transform || !reader.aboutToShow(menuPath, transform->id)) return nullptr;
        read = reader.layout(menuPath);
        const test::ExportedMenuItem* submenu = read ? entryTitled(*read, "Transform Selection") : nullptr;
        return submenu ? entryTitled(*submenu, "Clean up") : nullptr;
    }
};

// The sentence espeak-ng says, as 16 kHz mono samples; empty when it or sox
// cannot make them.
std::vector<float> spokenSentence(const std::filesystem::path& folder) {
    const std::filesystem::path spoken = folder / "spoken.wav";
    const std::filesystem::path take = folder / "spoken-16k.wav";
    const ProcessEnvironment environment = currentEnvironment();
    for (const auto& [program, arguments] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"espeak-ng", {"-s", "140", "-w", spoken.string(), "hello world this is a test of dictation"}},
             {"sox", {spoken.string(), "-r", "16000", "-c", "1", "-b", "16", take.string()}}}) {
        const auto executable = findExecutable(program, environment);
        if (!executable) return {};
        ProcessRequest request;
        request.executable = *executable;
        request.arguments = arguments;
        request.environment = environment;
        request.timeout = std::chrono::seconds(60);
        if (!runProcess(request).succeeded()) return {};
    }
    return AudioArchive::read(take);
}

// The pointer moved to a point of the screen with XTest.
void movePointer(const std::string& display, int x, int y) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    XTestFakeMotionEvent(connection, -1, x, y, CurrentTime);
    XFlush(connection);
    XCloseDisplay(connection);
}

TEST_F(DesktopStatusMenu, ThePanelSeesTheIdleItemItsSectionsAndQuitsThroughTheMenu) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "status-menu.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    // One take, so that Recent Takes has something to show.
    dictateSample(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    const std::string takeText = newestRow("final_text").value_or("");
    ASSERT_FALSE(takeText.empty()) << test::readText(log);

    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    EXPECT_EQ(test::readText(log).find("status menu cannot show"), std::string::npos) << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    ASSERT_TRUE(reader.connected());
    EXPECT_EQ(reader.toolTipTitle(), "Quillbox");

    // The idle glyph, at both sizes: its shape is the bundled mask's. The
    // panel gets square icons: the mask is padded above and below. The take
    // has just been saved, and the glyph goes back to idle as the dictation
    // leaves its processing phase, a moment later on a busy machine.
    std::string shown;
    EXPECT_TRUE(test::eventually([&] { return (shown = shownGlyph(reader.iconPixmaps())) == "idle"; }, 10s))
        << "the item shows the glyph " << shown << "\n" << test::readText(log);
    // A working microphone was never reported missing on the way.
    EXPECT_EQ(test::readText(log).find("no input device on the sound server"), std::string::npos) << test::readText(log);

    // The glyph is the named symbolic icon as well, and the exported theme
    // folder beside the program holds it as an SVG the panel can recolour.
    EXPECT_EQ(reader.itemText("IconName"), "quillbox-idle-symbolic");
    const std::string themePath = reader.itemText("IconThemePath").value_or("");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(themePath) / "hicolor" / "scalable" / "status" /
                                        "quillbox-idle-symbolic.svg"))
        << "IconThemePath \"" << themePath << "\"";

    // A click on the glyph (the panel's Activate) opens the menu where the
    // pointer is, as a popup of the program's; Escape closes it.
    movePointer(desktop.xvfb.name(), 300, 240);
    const auto menuShown = [&] { return shownWindowOf(quillbox->pid(), std::array<int, 2>{300, 240}); };
    EXPECT_FALSE(menuShown());
    ASSERT_TRUE(reader.activate(300, 240));
    EXPECT_TRUE(test::eventually(menuShown, 10s)) << "no menu after Activate\n" << test::readText(log);
    test::screenshot(desktop.xvfb.name(), "status-menu-after-activate");
    typeKey(desktop.xvfb.name(), XK_Escape);
    EXPECT_TRUE(test::eventually([&] { return !menuShown(); }, 10s));

    // The panel opens the menu: the sections of today's desktop, in order.
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    const std::vector<std::string> lines = openStatusMenu(
        reader, menuPath, [](const auto& shown) { return shown.size() >= 2 && shown.back() == "Quit"; });
    // A fresh home: the default level runs here, so no line asks for a
    // cleanup model.
    const std::vector<std::string> expected = {
        "Open Quillbox",
        "Settings…",
        "|",
        "Paste Last Take",
        "Copy Last Take",
        "Recent Takes >",
        "|",
        "Transform Selection >",
        "Transcribe Audio File…",
        "Saved Recordings >",
        "|",
        "How to Use Quillbox…",
        "About Quillbox",
        "Quit",
    };
    EXPECT_EQ(joinedMenuLines(lines), joinedMenuLines(expected));

    // Recent Takes, opened: today's summary line, then the take's preview.
    const auto menu = reader.layout(menuPath);
    ASSERT_TRUE(menu);
    const test::ExportedMenuItem* recent = nullptr;
    for (const auto& entry : menu->children)
        if (statusMenuTitle(entry) == "Recent Takes") recent = &entry;
    ASSERT_NE(recent, nullptr);
    ASSERT_TRUE(reader.aboutToShow(menuPath, recent->id));
    const auto reread = reader.layout(menuPath);
    ASSERT_TRUE(reread);
    std::vector<std::string> recentLines;
    for (const auto& entry : reread->children)
        if (entry.id == recent->id) recentLines = statusMenuLines(entry);
    ASSERT_GE(recentLines.size(), 2u) << joinedMenuLines(recentLines);
    const std::string words = newestRow("words_final").value_or("?");
    EXPECT_TRUE(recentLines.front().starts_with(words + " words today")) << joinedMenuLines(recentLines);
    const std::string opening = takeText.substr(0, 12);
    EXPECT_TRUE(std::any_of(recentLines.begin(), recentLines.end(),
                            [&](const std::string& line) { return line.starts_with(opening); }))
        << "no preview of \"" << takeText << "\"\n" << joinedMenuLines(recentLines);

    // Style › Cleanup, as a screen reader finds it: the default level
    // selected and running without a model, the model levels not available.
    const auto styleLog = desktop.bus->folder() / "open-style.log";
    test::ChildProcess opener({{QB_QUILLBOX, "quillbox://open?page=writing"}, environment, styleLog});
    ASSERT_TRUE(opener.wait(30s)) << test::readText(styleLog);
    ASSERT_TRUE(waitForText(log, "settings window shown at style", 15s)) << test::readText(log);
    test::AtspiReader atspi(desktop.bus->address());
    ASSERT_TRUE(atspi.connected());
    const std::optional<test::AtspiReader::Node> app = quillboxOnTheBus(atspi);
    ASSERT_TRUE(app) << "Quillbox is not on the accessibility bus";
    const auto named = [&](const std::string& wanted) {
        return atspi.findAll(*app, [&](const std::string& name) { return name == wanted; });
    };
    ASSERT_TRUE(test::eventually([&] { return !named("Cleanup").empty(); }, 15s));
    bool pressed = false;
    for (const auto& tab : named("Cleanup")) pressed = pressed || atspi.press(tab);
    ASSERT_TRUE(pressed);
    ASSERT_TRUE(test::eventually([&] { return !named("Basic cleanup").empty(); }, 15s));
    const auto basic = named("Basic cleanup");
    EXPECT_TRUE(std::any_of(basic.begin(), basic.end(), [&](const auto& card) {
        return atspi.hasState(card, test::AtspiReader::selectedState);
    })) << "Basic is not the selected level";
    for (const char* other : {"Off cleanup", "Fast cleanup", "Thorough cleanup"})
        for (const auto& card : named(other))
            EXPECT_FALSE(atspi.hasState(card, test::AtspiReader::selectedState)) << other;
    EXPECT_FALSE(named("NO MODEL · INSTANT").empty());
    EXPECT_EQ(named("NOT AVAILABLE ON LINUX").size(), 2u) << "the Fast and Thorough cards";
    EXPECT_TRUE(named("Download the cleanup model").empty()) << "a download is offered";

    // Quit, clicked in the panel's menu: the normal shutdown, status 0.
    int quitId = -1;
    for (const auto& entry : menu->children)
        if (entry.property("label").starts_with("Quit")) quitId = entry.id;
    ASSERT_GE(quitId, 0);
    ASSERT_TRUE(reader.click(menuPath, quitId));
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after Quit\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    const std::string all = test::readText(log);
    EXPECT_NE(all.find("quit requested from the status menu"), std::string::npos) << all;
    EXPECT_NE(all.find("fn remap restored"), std::string::npos) << all;
    EXPECT_EQ(all.find("quit requested by a signal"), std::string::npos) << all;
}

// The whole shell with no switch: the item registers; a take of espeak-ng
// speech, dictated by a hold of the key into a field of another application,
// is listed under Recent Takes and pasted again by Ctrl+Super+V; a second
// launch forwards its URL and ends with 0, and the running one shows the
// settings window on Stats.
TEST_F(DesktopStatusMenu, ATakeIsListedPastedAgainAndAForwardedURLOpensStats) {
    const std::vector<float> speech = spokenSentence(desktop.bus->folder());
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or sox is not installed";
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    const auto log = desktop.bus->folder() / "whole-shell.log";
    auto quillbox = startQuillboxToDictate(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);

    // The take, held from the press until the speech has played.
    desktop.focus(*fields, "line", "AXTextField");
    dictate(speech, log);
    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "inserted"; }, 60s)) << test::readText(log);
    const std::string takeText = newestRow("final_text").value_or("");
    ASSERT_FALSE(takeText.empty());
    auto fieldText = [&] { return test::TextFieldsDesktop::command(*fields, "text line"); };
    ASSERT_TRUE(test::eventually([&] { return fieldText() == "text " + takeText; }, 10s)) << fieldText();

    // Listed under Recent Takes.
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty() && shown.back() == "Quit"; });
    const auto menu = reader.layout(menuPath);
    ASSERT_TRUE(menu);
    int recentId = -1;
    for (const auto& entry : menu->children)
        if (statusMenuTitle(entry) == "Recent Takes") recentId = entry.id;
    ASSERT_GE(recentId, 0);
    ASSERT_TRUE(reader.aboutToShow(menuPath, recentId));
    std::vector<std::string> recentLines;
    if (const auto reread = reader.layout(menuPath))
        for (const auto& entry : reread->children)
            if (entry.id == recentId) recentLines = statusMenuLines(entry);
    const std::string opening = takeText.substr(0, 12);
    EXPECT_TRUE(std::any_of(recentLines.begin(), recentLines.end(),
                            [&](const std::string& line) { return line.starts_with(opening); }))
        << "no preview of \"" << takeText << "\"\n" << joinedMenuLines(recentLines);

    // Ctrl+Super+V pastes the take again into the emptied field.
    ASSERT_EQ(test::TextFieldsDesktop::command(*fields, "set line "), "ok");
    desktop.focus(*fields, "line", "AXTextField");
    typeKey(desktop.xvfb.name(), XK_v, {XK_Control_L, XK_Super_L});
    EXPECT_TRUE(test::eventually([&] { return fieldText() == "text " + takeText; }, 15s))
        << fieldText() << "\n" << test::readText(log);

    // A second launch hands its URL over and ends with 0.
    const auto forwardLog = desktop.bus->folder() / "forward.log";
    test::ChildProcess second({{QB_QUILLBOX, "quillbox://open?page=stats"}, environment, forwardLog});
    const auto forwarded = second.wait(30s);
    ASSERT_TRUE(forwarded) << test::readText(forwardLog);
    EXPECT_EQ(forwarded->exitCode, 0) << test::readText(forwardLog);
    EXPECT_TRUE(waitForText(log, "settings window shown at stats", 15s)) << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return shownWindowTitled("Quillbox Settings"); }, 15s));

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(environment.at("XDG_RUNTIME_DIR")) / "quillbox" /
                                         "automation.sock"))
        << "the socket goes with the program";
}

// Living with it on the desktop, in one start: each window closed the way a
// user closes it, with no other Quillbox window on screen, leaves Quillbox in
// the tray; the pill of a take stays out of task lists; closing the settings
// window by its x while a take is processed leaves Quillbox running and the
// take lands; a second launch's refused and unknown URLs are each said on
// its standard error, with status 1; with a dock holding the focus the way
// a panel's open menu does, Transform Selection reads the GTK entry the
// focus left, and its Clean up opens the panel whose Accept replaces the
// selection in that other process; Quit then ends Quillbox with status 0
// and takes the socket away.
TEST_F(DesktopStatusMenuOnOpenbox, ClosingWindowsKeepsItRunningRefusedURLsFailAndTransformSelectionWorksFromAPanel) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    const auto log = desktop.bus->folder() / "living.log";
    auto quillbox = startQuillboxToDictate(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    auto click = [&](const std::string& title) { return clickStatusMenuEntry(reader, menuPath, title); };
    auto running = [&] { return !quillbox->wait(0s).has_value(); };
    const std::string display = desktop.xvfb.name();

    // Each window from the menu, closed as its user closes it; each is the
    // only Quillbox window on screen, and Quillbox stays.
    auto pressing = [&](const char* button) {
        return [&, button](Window) {
            EXPECT_TRUE(test::eventually(
                [&] { return pressAccessibleButton(desktop.bus->address(), quillbox->pid(), button); }, 15s))
                << button;
        };
    };
    struct Closing {
        const char* entry;  // the menu entry that opens the window
        const char* title;  // the window's title
        std::function<void(Window)> close;
    };
    const Closing closings[] = {
        {"Open Quillbox", "Quillbox Settings",
         [&](Window window) {
             EXPECT_TRUE(test::eventually([&] { return focusIsIn(display, window); }, 10s));
             typeKey(display, XK_w, {XK_Control_L});
         }},
        {"How to Use Quillbox…", "Quillbox", pressing("Done")},
        {"About Quillbox", "About Quillbox", pressing("OK")},
        {"Transcribe Audio File…", "Transcribe Audio File",
         [&](Window window) { closeByWindowManager(display, window); }},
    };
    for (const Closing& closing : closings) {
        SCOPED_TRACE(closing.entry);
        ASSERT_TRUE(click(closing.entry)) << test::readText(log);
        Window window = 0;
        ASSERT_TRUE(test::eventually([&] { return (window = windowTitled(closing.title)) != 0; }, 15s))
            << test::readText(log);
        closing.close(window);
        EXPECT_TRUE(test::eventually([&] { return windowTitled(closing.title) == 0; }, 10s));
        // Still there: it answers the panel's next call.
        ASSERT_TRUE(reader.layout(menuPath).has_value() && running()) << test::readText(log);
    }

    // The settings window again, closed by its x while the take is
    // processed: Quillbox stays, and the take reaches the field.
    ASSERT_TRUE(click("Open Quillbox"));
    Window settings = 0;
    ASSERT_TRUE(test::eventually([&] { return (settings = windowTitled("Quillbox Settings")) != 0; }, 15s))
        << test::readText(log);
    desktop.focus(*fields, "line", "AXTextField");
    // The pill that shows meanwhile is no window of the panel's task list.
    std::vector<std::string> pillStates;
    dictate(AudioArchive::read(test::dictationSample), log, [&] {
        if (!pillStates.empty()) return;
        if (const Window pill = windowTitled("Quillbox pill")) pillStates = netWmStates(pill);
    });
    for (const char* state : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"})
        EXPECT_NE(std::find(pillStates.begin(), pillStates.end(), state), pillStates.end()) << state;
    closeByWindowManager(display, settings);
    ASSERT_TRUE(waitUntilHidden(display, settings, 10s));
    // The window went while the take was still on its way to the field.
    const std::string statusAtClose = newestRow("status").value_or("no row");
    EXPECT_TRUE(statusAtClose == "started" || statusAtClose == "recorded" || statusAtClose == "transcribed")
        << statusAtClose;
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    EXPECT_TRUE(running()) << test::readText(log);
    EXPECT_EQ(newestRow("status"), "inserted") << test::readText(log);
    const std::string take = newestRow("final_text").value_or("");
    EXPECT_TRUE(test::eventually([&] { return test::TextFieldsDesktop::command(*fields, "text line") == "text " + take; }))
        << take;

    // A second launch with URLs the running one refuses or does not know.
    const auto forwardLog = desktop.bus->folder() / "refused.log";
    test::ChildProcess second(
        {{QB_QUILLBOX, "quillbox://toggle", "quillbox://bogus?x=1", "quillbox://open?page=nosuchpage"}, environment,
         forwardLog});
    const auto forwarded = second.wait(30s);
    ASSERT_TRUE(forwarded) << test::readText(forwardLog);
    EXPECT_EQ(forwarded->exitCode, 1) << test::readText(forwardLog);
    EXPECT_EQ(test::readText(forwardLog),
              "quillbox: quillbox://toggle refused: automation is off\n"
              "quillbox: quillbox://bogus?x=1 ignored: unknown command \"bogus\"\n"
              "quillbox: quillbox://open?page=nosuchpage ignored: unknown page \"nosuchpage\"\n");
    EXPECT_TRUE(waitForText(log, "automation toggle refused: not enabled", 10s));

    // A selection in a GTK entry of another process, then a dock takes the
    // focus as a panel's menu does: the submenu offers Clean up on it.
    const std::string original = "um so hello there";
    std::unique_ptr<test::ChildProcess> gtk;
    const std::optional<FocusSnapshot> entry = startSelectedEntry(original, gtk);
    ASSERT_TRUE(entry);
    test::FocusTakingDock dock(desktop.xvfb.name());
    ASSERT_TRUE(dock.takeFocus());
    std::optional<test::ExportedMenuItem> menu;
    const test::ExportedMenuItem* cleanUp = transformCleanUp(reader, menuPath, menu);
    ASSERT_NE(cleanUp, nullptr) << test::readText(log);
    EXPECT_TRUE(cleanUp->enabled()) << test::readText(log);

    // Clean up opens the panel; its Accept replaces the selection there.
    ASSERT_TRUE(reader.click(menuPath, cleanUp->id));
    ASSERT_TRUE(test::eventually([&] { return windowTitled("Transform Selection") != 0; }, 15s))
        << test::readText(log);
    EXPECT_TRUE(running()) << test::readText(log);
    test::screenshot(desktop.xvfb.name(), "transform-selection-from-a-panel");
    ASSERT_TRUE(test::eventually([&] { return pressAccessibleButton(desktop.bus->address(), quillbox->pid(), "Accept"); },
                                 15s))
        << test::readText(log);
    const auto replaced = [&] { return desktop.reader->stringAttribute(*entry->element, "AXValue").value_or(""); };
    EXPECT_TRUE(test::eventually([&] { return replaced() != original; }, 10s)) << test::readText(log);
    EXPECT_NE(replaced().find("hello there"), std::string::npos) << replaced();
    EXPECT_EQ(replaced().find("um "), std::string::npos) << replaced();

    // Closing the panel too leaves it running; Quit ends it.
    closeByWindowManager(desktop.xvfb.name(), windowTitled("Transform Selection"));
    EXPECT_TRUE(test::eventually([&] { return windowTitled("Transform Selection") == 0; }, 10s));
    EXPECT_TRUE(running());
    ASSERT_TRUE(click("Quit"));
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after Quit\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    EXPECT_NE(test::readText(log).find("quit requested from the status menu"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(environment.at("XDG_RUNTIME_DIR")) / "quillbox" /
                                         "automation.sock"))
        << "the socket goes with the program";
}

// The window manager's work area of the first desktop (x, y, width,
// height), when it has set one.
std::optional<std::array<long, 4>> workArea(const std::string& display) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return std::nullopt;
    std::optional<std::array<long, 4>> area;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), XInternAtom(connection, "_NET_WORKAREA", False),
                           0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        const auto* values = reinterpret_cast<const long*>(data);
        area = std::array<long, 4>{values[0], values[1], values[2], values[3]};
    }
    if (data) XFree(data);
    XCloseDisplay(connection);
    return area;
}

// The screen rectangle of the window manager's frame around the window.
std::optional<std::array<int, 4>> frameAround(const std::string& display, Window window) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return std::nullopt;
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::optional<std::array<int, 4>> frame;
    Window at = window;
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int number = 0;
        if (!XQueryTree(connection, at, &root, &parent, &children, &number)) break;
        if (children) XFree(children);
        if (parent == root || parent == 0) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(connection, at, &attributes))
                frame = std::array<int, 4>{attributes.x, attributes.y, attributes.width, attributes.height};
            break;
        }
        at = parent;
    }
    XSetErrorHandler(previous);
    XCloseDisplay(connection);
    return frame;
}

// A panel lays the exported menu out as it last read it and only then asks
// the menu to refresh itself: right after a fresh start, once access is
// granted, the layout it holds is already the one the opening shows (a line
// that went at the opening left a blank band under Quit). Titles carry no
// shortcut text: the shortcuts are the items' own, for the panel to align.
TEST_F(DesktopStatusMenu, AfterAFreshStartThePanelHoldsTheMenuAsItOpens) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "fresh-menu.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "accessibility access: granted", 60s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "microphone prepared: true", 60s)) << test::readText(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());

    std::vector<std::string> held;
    const bool current = test::eventually(
        [&] {
            const auto menu = reader.layout(menuPath);
            held = menu ? statusMenuLines(*menu) : std::vector<std::string>{};
            return !held.empty() && held.front() == "Open Quillbox";
        },
        15s);
    EXPECT_TRUE(current) << "held before the opening:\n" << joinedMenuLines(held) << test::readText(log);
    const std::vector<std::string> opened =
        openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty() && shown.back() == "Quit"; });
    EXPECT_EQ(joinedMenuLines(held), joinedMenuLines(opened));

    const auto menu = reader.layout(menuPath);
    ASSERT_TRUE(menu);
    // The shortcuts in dbusmenu's form, which names a key as X does.
    for (const auto& [title, keys] : std::vector<std::pair<std::string, std::string>>{
             {"Settings…", "Control+comma"},
             {"Paste Last Take", "Control+Super+v"},
             {"Copy Last Take", "Control+Super+c"},
             {"Quit", "Control+q"}}) {
        const test::ExportedMenuItem* entry = entryTitled(*menu, title);
        ASSERT_NE(entry, nullptr) << title;
        EXPECT_EQ(entry->property("label"), title);
        EXPECT_EQ(entry->property("shortcut"), keys) << title;
    }
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    ASSERT_TRUE(quillbox->wait(30s));
}

// The items registered with the StatusNotifierWatcher on the bus.
std::vector<std::string> registeredStatusItems(const std::string& address) {
    std::vector<std::string> items;
    sd_bus* bus = test::statusnotifier::openBus(address);
    if (!bus) return items;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char** names = nullptr;
    if (sd_bus_get_property_strv(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", &error, &names) >= 0) {
        for (char** name = names; name && *name; ++name) {
            items.emplace_back(*name);
            std::free(*name);
        }
        std::free(names);
    }
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return items;
}

// The middle of what is drawn on the bar across the top `height` pixels of
// the screen: of the pixels that differ plainly from the bar's own colour
// (at its right end). None while the bar is bare.
std::optional<std::array<int, 2>> drawnOnBar(const std::string& display, int height) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return std::nullopt;
    const int width = DisplayWidth(connection, DefaultScreen(connection));
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::optional<std::array<int, 2>> middle;
    if (image) {
        const unsigned long bar = XGetPixel(image, width - 1, height / 2);
        const auto differs = [&](unsigned long pixel) {
            for (int shift : {0, 8, 16})
                if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((bar >> shift) & 0xff)) > 60)
                    return true;
            return false;
        };
        int left = width, right = -1, top = height, bottom = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (differs(XGetPixel(image, x, y))) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        if (right >= 0) middle = std::array<int, 2>{(left + right) / 2, (top + bottom) / 2};
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return middle;
}

// The process of a shown menu and the menu's size.
struct ShownMenu {
    pid_t pid = 0;
    int width = 0;
    int height = 0;
};

// xfce4-panel 4.18 as the tray, with only its status tray on a bar across
// the top: a left click on the glyph and a right click each open the
// panel's own drawing of the exported menu (a popup of the panel's tray
// plugin, never one of Quillbox's), the same menu both times.
TEST_F(DesktopStatusMenu, OnXfcePanelALeftAndARightClickOpenThePanelsOneMenu) {
    if (!std::filesystem::exists("/usr/bin/xfce4-panel")) GTEST_SKIP() << "xfce4-panel is not installed";
    const auto panelLog = desktop.bus->folder() / "xfce4-panel.log";
    std::string why;
    const auto panel = startTrayPanel(panelLog, why);
    ASSERT_TRUE(panel) << why;
    const std::string display = desktop.xvfb.name();
    // Its bar is up and holds nothing yet: what is drawn on it later is the glyph.
    ASSERT_TRUE(test::eventually([&] { return shownWindowOf(panel->pid()) && !drawnOnBar(display, 32); }, 30s))
        << "the panel's bar is not bare\n" << test::readText(panelLog);

    const auto log = desktop.bus->folder() / "xfce-panel-menu.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(test::eventually([&] { return !registeredStatusItems(desktop.bus->address()).empty(); }, 60s))
        << test::readText(log);
    std::optional<std::array<int, 2>> glyph;
    // Drawn in the same place twice running: the panel has laid it out.
    ASSERT_TRUE(test::eventually(
        [&] {
            const auto now = drawnOnBar(display, 32);
            const bool settled = now && now == glyph;
            glyph = now;
            return settled;
        },
        30s))
        << "no glyph on the panel\n" << test::readText(log) << test::readText(panelLog);

    // A menu: a shown window that bypasses the window manager, a popup of
    // some size (not the pill, not a toolkit's hidden helper window).
    const auto shownMenu = [&] {
        std::optional<ShownMenu> shown;
        anyShownWindow([&](Display* connection, Window window, const XWindowAttributes& attributes) {
            if (!attributes.override_redirect || attributes.width < 100 || attributes.height < 100) return false;
            ShownMenu menu{0, attributes.width, attributes.height};
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(connection, window, XInternAtom(connection, "_NET_WM_PID", False), 0, 1, False,
                                   XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
                data && count == 1)
                menu.pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
            if (data) XFree(data);
            shown = menu;
            return true;
        });
        return shown;
    };
    std::vector<ShownMenu> opened;
    for (const auto& [button, name] : std::vector<std::pair<unsigned int, std::string>>{{1, "left"}, {3, "right"}}) {
        SCOPED_TRACE(name + " click");
        ASSERT_FALSE(shownMenu());
        // The panel reads the exported menu a moment after it shows the
        // glyph; a click before then opens nothing, and the next one is
        // taken once a click has had its time.
        std::optional<ShownMenu> menu;
        const unsigned int pressed = button;
        const bool shows = test::eventually(
            [&] {
                clickAt((*glyph)[0], (*glyph)[1], pressed);
                return test::eventually([&] { return (menu = shownMenu()).has_value(); }, 3s);
            },
            20s);
        test::screenshot(display, "xfce-panel-menu-" + name + "-click");
        ASSERT_TRUE(shows) << "no menu after a click at " << (*glyph)[0] << "," << (*glyph)[1] << "\n"
                           << test::readText(log) << test::readText(panelLog);
        EXPECT_NE(menu->pid, quillbox->pid()) << "a menu window of Quillbox's own";
        opened.push_back(*menu);
        typeKey(display, XK_Escape);
        ASSERT_TRUE(test::eventually([&] { return !shownMenu(); }, 10s));
    }
    EXPECT_EQ(opened[0].pid, opened[1].pid) << "drawn by two processes";
    EXPECT_EQ(opened[0].width, opened[1].width);
    EXPECT_EQ(opened[0].height, opened[1].height);

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    ASSERT_TRUE(quillbox->wait(30s));
}

// Transform Selection on a long selection grows to its full height after it
// is first placed: with a panel reserving the bottom of the screen, the
// grown panel, its frame and its buttons, lies inside the work area.
TEST_F(DesktopStatusMenuOnOpenbox, TransformSelectionGrownForALongSelectionStaysInsideTheWorkArea) {
    const std::string display = desktop.xvfb.name();
    test::FocusTakingDock dock(display, 60);
    ASSERT_TRUE(test::eventually([&] {
        const auto area = workArea(display);
        return area && (*area)[3] == 800 - 60;
    })) << "the window manager left the dock's strut in the work area";
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "long-selection.log";
    auto quillbox = startQuillbox(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());

    std::string sentence;
    for (int i = 0; i < 12; ++i)
        sentence += "um so the report for the team goes out at the end of the month and everyone sends notes first ";
    std::unique_ptr<test::ChildProcess> gtk;
    ASSERT_TRUE(startSelectedEntry(sentence, gtk));
    std::optional<test::ExportedMenuItem> menu;
    const test::ExportedMenuItem* cleanUp = nullptr;
    ASSERT_TRUE(test::eventually([&] {
        cleanUp = transformCleanUp(reader, menuPath, menu);
        return cleanUp && cleanUp->enabled();
    }, 30s)) << test::readText(log);
    ASSERT_TRUE(reader.click(menuPath, cleanUp->id));
    Window panel = 0;
    ASSERT_TRUE(test::eventually([&] { return (panel = windowTitled("Transform Selection")) != 0; }, 15s))
        << test::readText(log);

    // Grown to its cap for the long text, and settled where it is kept.
    std::optional<std::array<int, 4>> frame;
    const auto inside = [&] {
        frame = frameAround(display, panel);
        return frame && (*frame)[3] > 560 && (*frame)[1] >= 0 && (*frame)[1] + (*frame)[3] <= 800 - 60 &&
               (*frame)[0] >= 0 && (*frame)[0] + (*frame)[2] <= 1280;
    };
    EXPECT_TRUE(test::eventually(inside, 20s))
        << "frame " << (frame ? std::to_string((*frame)[0]) + "," + std::to_string((*frame)[1]) + " " +
                                    std::to_string((*frame)[2]) + "x" + std::to_string((*frame)[3])
                              : std::string("none"))
        << "\n" << test::readText(log);
    test::screenshot(display, "transform-selection-long-selection");
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    ASSERT_TRUE(quillbox->wait(30s));
}

// Quillbox started while the user's field has the focus (from a launcher, the
// editor active again): with a dock then holding the focus as a panel's menu
// does, Transform Selection still offers Clean up on that field's selection.
TEST_F(DesktopStatusMenuOnOpenbox, AFieldFocusedBeforeTheStartIsTransformedFromAPanel) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    std::unique_ptr<test::ChildProcess> gtk;
    ASSERT_TRUE(startSelectedEntry("um so hello there", gtk));
    const auto log = desktop.bus->folder() / "started-later.log";
    auto quillbox = startQuillboxToDictate(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    // Offered while the entry is active: Quillbox reads the desktop by now.
    std::optional<test::ExportedMenuItem> menu;
    ASSERT_TRUE(test::eventually([&] {
        const test::ExportedMenuItem* cleanUp = transformCleanUp(reader, menuPath, menu);
        return cleanUp && cleanUp->enabled();
    }, 15s)) << test::readText(log);

    test::FocusTakingDock dock(desktop.xvfb.name());
    ASSERT_TRUE(dock.takeFocus());
    const test::ExportedMenuItem* cleanUp = transformCleanUp(reader, menuPath, menu);
    ASSERT_NE(cleanUp, nullptr) << test::readText(log);
    EXPECT_TRUE(cleanUp->enabled()) << test::readText(log);

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

// The session's accessibility bus ends under a running Quillbox, and the bus
// that D-Bus activation starts in its place is held back a while: dictation
// is off at once (the glyph shows it unavailable, the attention line names
// accessibility, the key starts no take); once a bus answers, Quillbox is
// back on it by itself, and a GTK password entry of another process opened
// then gets nothing from a take, whose row keeps no text and no audio.
TEST_F(DesktopStatusMenuOnOpenbox, AfterTheAccessibilityBusRestartsAPasswordEntryGetsNoTake) {
    if (!std::filesystem::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "bus-restart.log";
    auto quillbox = startQuillboxToDictate(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());

    const auto gate = desktop.bus->folder() / "bus-may-start";
    ASSERT_TRUE(desktop.bus->holdBackActivation(gate));
    ASSERT_TRUE(desktop.bus->endAccessibilityBus());
    ASSERT_TRUE(waitForText(log, "accessibility access missing: the accessibility bus went away", 5s))
        << test::readText(log);
    const QImage unavailable((glyphFolder() / "glyph-unavailable.png").string().c_str());
    ASSERT_FALSE(unavailable.isNull());
    EXPECT_TRUE(test::eventually([&] { return showsGlyph(reader.iconPixmaps(), unavailable); }, 10s));
    const std::vector<std::string> lines =
        openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty(); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Accessibility access needed…") << joinedMenuLines(lines);
    const std::size_t presses = test::countIn(log, "event pressed at");
    holdStandInFor(1500ms);
    EXPECT_TRUE(test::eventually([&] { return test::countIn(log, "event pressed at") > presses; }, 10s))
        << test::readText(log);
    EXPECT_EQ(newestRow("status"), std::nullopt) << "no take while the bus is away";

    std::ofstream(gate).put('\n');
    ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "accessibility access: granted") >= 2; }, 30s))
        << test::readText(log);

    const std::unique_ptr<test::ChildProcess> gtk = desktop.startGtkEntry({"", std::nullopt, true});
    ASSERT_TRUE(gtk) << test::readText(desktop.bus->folder() / "entry.log");
    // As a reader that came after the restart sees it: a secure field.
    auto fresh = std::make_shared<AtspiAccessibility>(*desktop.workspace, desktop.bus->address());
    AccessibilityFocusReader freshReader(fresh, *desktop.workspace, SystemClock::shared());
    ASSERT_TRUE(test::eventually([&] { return freshReader.snapshot().isSecure; }, 15s));

    dictateSample(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    expectNewestTakeKeptNothing(log);
    gtk->writeLine("text");
    EXPECT_EQ(gtk->readLine().value_or(""), "text ");

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

// A broken spelling file found at launch reaches the health record, and so
// the menu's attention line (at a level that needs no cleanup model); and
// Copy Last Take before any take shows its notice on the pill.
TEST_F(DesktopStatusMenu, ABrokenSpellingFileAtLaunchIsTheAttentionLine) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const std::filesystem::path config = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox";
    std::filesystem::create_directories(config);
    // Not the first start, whose pill names the dictation key.
    std::ofstream(config / "preferences.json") << R"({"cleanupLevel": "basic", "SetupPresented": true})";
    std::filesystem::create_directories(dataFolder());
    std::ofstream(dataFolder() / "dictionary.json") << "{ not json";
    const auto log = desktop.bus->folder() / "broken-spellings.log";
    auto quillbox = startQuillbox(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string attention = "Saved spellings need attention…";
    const std::vector<std::string> lines =
        openStatusMenu(reader, reader.itemText("Menu", "o").value_or(""),
                       [&](const auto& shown) { return !shown.empty() && shown.front() == attention; });
    EXPECT_TRUE(!lines.empty() && lines.front() == attention) << joinedMenuLines(lines) << test::readText(log);

    // Copy Last Take with no take yet says so on the pill, which then goes.
    int copyId = -1;
    if (const auto menu = reader.layout(reader.itemText("Menu", "o").value_or("")))
        for (const auto& entry : menu->children)
            if (statusMenuTitle(entry) == "Copy Last Take") copyId = entry.id;
    ASSERT_GE(copyId, 0);
    EXPECT_FALSE(shownWindowOf(quillbox->pid())) << "no window before the copy";
    ASSERT_TRUE(reader.click(reader.itemText("Menu", "o").value_or(""), copyId));
    EXPECT_TRUE(test::eventually([&] { return shownWindowOf(quillbox->pid()); }, 5s))
        << "no pill for \"Nothing to copy yet\"\n" << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return !shownWindowOf(quillbox->pid()); }, 10s));
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

// With no sound server answering, the first start counts the microphone as
// missing: the setup opens, the glyph shows that dictation is unavailable
// and the menu's attention line names the microphone.
TEST_F(DesktopStatusMenu, WithoutASoundServerTheFirstStartAsksForTheMicrophone) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    environment["PULSE_SERVER"] = "unix:" + (desktop.bus->folder() / "no-sound-server").string();
    const auto preferences = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox" / "preferences.json";
    ASSERT_FALSE(std::filesystem::exists(preferences)) << "a first start";
    const auto log = desktop.bus->folder() / "no-sound-server.log";
    auto quillbox = startQuillbox(log);
    EXPECT_TRUE(waitForText(log, "setup opened", 30s)) << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return shownWindowTitled("Set Up Quillbox"); }, 10s));
    test::screenshot(desktop.xvfb.name(), "setup-without-sound-server");
    EXPECT_NE(test::readText(preferences).find("\"SetupPresented\": true"), std::string::npos);

    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    ASSERT_TRUE(reader.connected());
    const QImage unavailable((glyphFolder() / "glyph-unavailable.png").string().c_str());
    ASSERT_FALSE(unavailable.isNull());
    EXPECT_TRUE(test::eventually([&] { return showsGlyph(reader.iconPixmaps(), unavailable); }, 10s));
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    const std::vector<std::string> lines =
        openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty(); });
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Microphone access needed…") << joinedMenuLines(lines);

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

// A sound server with no input device, only the monitors of its null sinks
// (a monitor of an output is not a microphone), counts as a missing
// microphone at the first start: the setup opens, the glyph shows that
// dictation is unavailable, the attention line asks for a microphone and
// Health's row says what is missing. A source loaded later clears all of it
// within seconds, without a restart, and the microphone is prepared.
TEST_F(DesktopStatusMenu, WithoutAnInputDeviceTheFirstStartAsksForAMicrophoneUntilOneComes) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    ASSERT_TRUE(pulse.pactl({"unload-module", "module-pipe-source"}));
    const auto log = desktop.bus->folder() / "no-input-device.log";
    auto quillbox = startQuillbox(log);
    EXPECT_TRUE(waitForText(log, "setup opened", 30s)) << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return shownWindowTitled("Set Up Quillbox"); }, 10s));
    EXPECT_NE(test::readText(log).find("no input device on the sound server"), std::string::npos)
        << test::readText(log);
    test::screenshot(desktop.xvfb.name(), "setup-without-input-device");

    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    ASSERT_TRUE(reader.connected());
    const QImage unavailable((glyphFolder() / "glyph-unavailable.png").string().c_str());
    const QImage idle((glyphFolder() / "glyph-idle.png").string().c_str());
    ASSERT_FALSE(unavailable.isNull());
    ASSERT_FALSE(idle.isNull());
    EXPECT_TRUE(test::eventually([&] { return showsGlyph(reader.iconPixmaps(), unavailable); }, 10s));
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    const auto firstLine = [&] {
        const std::vector<std::string> lines =
            openStatusMenu(reader, menuPath, [](const auto& shown) { return !shown.empty(); });
        return lines.empty() ? std::string() : lines.front();
    };
    EXPECT_EQ(firstLine(), "Microphone needed…");

    // Health, opened by a forwarded URL, as a screen reader reads its row.
    const auto openLog = desktop.bus->folder() / "open-health.log";
    test::ChildProcess opener({{QB_QUILLBOX, "quillbox://open?page=diagnostics"}, environment, openLog});
    ASSERT_TRUE(opener.wait(30s)) << test::readText(openLog);
    test::AtspiReader atspi(desktop.bus->address());
    ASSERT_TRUE(atspi.connected());
    const std::optional<test::AtspiReader::Node> app = quillboxOnTheBus(atspi);
    ASSERT_TRUE(app) << "Quillbox is not on the accessibility bus";
    // The row's detail goes on to say what to install where no sound
    // settings program is.
    const auto shows = [&](const std::string& detail) {
        return !atspi.findAll(*app, [&](const std::string& name) { return name.starts_with(detail); }).empty();
    };
    EXPECT_TRUE(test::eventually([&] { return shows("Microphone: no input device on the sound server"); }, 15s))
        << test::readText(log);
    EXPECT_FALSE(shows("Microphone: allowed"));
    test::screenshot(desktop.xvfb.name(), "health-without-input-device");

    // A microphone comes: everything follows within the second's check.
    ASSERT_TRUE(pulse.pactl({"load-module", "module-null-source", "source_name=desk_mic"}));
    EXPECT_TRUE(test::eventually([&] { return shows("Microphone: allowed"); }, 15s)) << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return showsGlyph(reader.iconPixmaps(), idle); }, 15s));
    EXPECT_NE(firstLine(), "Microphone needed…");
    EXPECT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

// "--status-icon" pins the glyph: an idle start with "recording" shows the
// still recording frame, and keeps it through a take and back at idle, where
// the glyph would be the idle one.
TEST_F(DesktopStatusMenu, ThePinnedIconShowsWhateverTheState) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "pinned.log";
    auto quillbox = startQuillboxToDictate(log, {"--status-icon", "recording"});
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    ASSERT_TRUE(reader.connected());
    const auto expectPinned = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const char* file : {"glyph-recording1.png", "glyph-recording1@2x.png"}) {
            SCOPED_TRACE(file);
            const QImage mask((glyphFolder() / file).string().c_str());
            ASSERT_FALSE(mask.isNull());
            EXPECT_TRUE(test::eventually([&] { return showsGlyph(reader.iconPixmaps(), mask); }, 10s));
        }
    };
    expectPinned("idle at the start");
    dictateSample(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    const QImage idle((glyphFolder() / "glyph-idle.png").string().c_str());
    ASSERT_FALSE(idle.isNull());
    EXPECT_FALSE(showsGlyph(reader.iconPixmaps(), idle));
    expectPinned("idle again after a take");
}

// Every window closes as windows do, and Quillbox runs on: the setup (opened
// at a first start without a sound server) by Escape, Ctrl+W and its x; How
// to Use by its x, Escape, Ctrl+W and Alt+F4 (openbox's binding), and while
// it is open the settings window takes its own Ctrl+W; About and Transcribe
// Audio File by Escape and Ctrl+W.
TEST_F(DesktopStatusMenuOnOpenbox, EveryWindowClosesByItsXEscapeAndCtrlWAndHowToUseBlocksNoOther) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    environment["PULSE_SERVER"] = "unix:" + (desktop.bus->folder() / "no-sound-server").string();
    const auto log = desktop.bus->folder() / "windows.log";
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "setup opened", 30s)) << test::readText(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    const std::string menuPath = reader.itemText("Menu", "o").value_or("");
    ASSERT_FALSE(menuPath.empty());
    const std::string display = desktop.xvfb.name();
    auto running = [&] { return !quillbox->wait(0s).has_value(); };

    struct Way {
        const char* name;
        std::function<void(Window)> close;
    };
    // A key typed once the window has the keyboard.
    auto typing = [&](const char* name, KeySym key, std::vector<KeySym> held) {
        return Way{name, [&display, key, held](Window window) {
                       EXPECT_TRUE(test::eventually([&] { return focusIsIn(display, window); }, 10s));
                       typeKey(display, key, held);
                   }};
    };
    const Way escape = typing("Escape", XK_Escape, {});
    const Way controlW = typing("Ctrl+W", XK_w, {XK_Control_L});
    const Way altF4 = typing("Alt+F4", XK_F4, {XK_Alt_L});
    const Way x{"x", [&](Window window) { closeByWindowManager(display, window); }};
    // Opens the window from the menu entry (the first time not when it is
    // open already), closes it each way and checks that it went and
    // Quillbox stayed.
    auto closeEachWay = [&](const char* entry, const char* title, const std::vector<Way>& ways, bool open = false) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(title) + " by " + way.name);
            if (!open) {
                ASSERT_TRUE(clickStatusMenuEntry(reader, menuPath, entry)) << test::readText(log);
            }
            open = false;
            Window window = 0;
            ASSERT_TRUE(test::eventually([&] { return (window = windowTitled(title)) != 0; }, 15s))
                << test::readText(log);
            way.close(window);
            EXPECT_TRUE(test::eventually([&] { return windowTitled(title) == 0; }, 10s));
            ASSERT_TRUE(running()) << test::readText(log);
        }
    };
    // The attention line opens the setup again while the microphone is missing.
    closeEachWay("Microphone access needed…", "Set Up Quillbox", {escape, controlW, x}, true);
    closeEachWay("How to Use Quillbox…", "Quillbox", {x, escape, controlW, altF4});
    closeEachWay("About Quillbox", "About Quillbox", {escape, controlW});
    closeEachWay("Transcribe Audio File…", "Transcribe Audio File", {escape, controlW});

    // How to Use leaves the other windows working: the settings window
    // opened meanwhile takes its keys.
    ASSERT_TRUE(clickStatusMenuEntry(reader, menuPath, "How to Use Quillbox…"));
    ASSERT_TRUE(test::eventually([&] { return windowTitled("Quillbox") != 0; }, 15s)) << test::readText(log);
    ASSERT_TRUE(clickStatusMenuEntry(reader, menuPath, "Open Quillbox"));
    Window settings = 0;
    ASSERT_TRUE(test::eventually([&] { return (settings = windowTitled("Quillbox Settings")) != 0; }, 15s))
        << test::readText(log);
    test::screenshot(display, "how-to-use-beside-the-settings");
    controlW.close(settings);
    EXPECT_TRUE(test::eventually([&] { return windowTitled("Quillbox Settings") == 0; }, 10s));
    const Window howTo = windowTitled("Quillbox");
    ASSERT_NE(howTo, 0u);
    x.close(howTo);
    EXPECT_TRUE(test::eventually([&] { return windowTitled("Quillbox") == 0; }, 10s));

    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
}

}  // namespace
}  // namespace quillbox
