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
#include <optional>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "Platform/Processes/Process.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "support/StatusNotifierWatcher.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include <X11/keysym.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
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

// A key typed with XTest while the `held` keys are down.
void typeKey(const std::string& display, KeySym key, std::initializer_list<KeySym> held = {}) {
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
    // panel gets square icons: the mask is padded above and below.
    const std::filesystem::path glyphs = glyphFolder();
    const auto pixmaps = reader.iconPixmaps();
    std::string sizes;
    for (const auto& pixmap : pixmaps) sizes += std::to_string(pixmap.width) + "x" + std::to_string(pixmap.height) + " ";
    for (const char* file : {"glyph-idle.png", "glyph-idle@2x.png"}) {
        SCOPED_TRACE(file);
        const QImage mask((glyphs / file).string().c_str());
        ASSERT_FALSE(mask.isNull());
        EXPECT_TRUE(showsGlyph(pixmaps, mask)) << "the item's icons (" << sizes << ") do not show " << file;
    }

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
    // No cleanup model runs here: the default level ("light") needs one.
    const std::vector<std::string> expected = {
        "Cleanup model needs attention…",
        "|",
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
        "Check for Updates… (off)",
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
    auto quillbox = startQuillbox(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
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

// A broken spelling file found at launch reaches the health record, and so
// the menu's attention line (at a level that needs no cleanup model); and
// Copy Last Take before any take shows its notice on the pill.
TEST_F(DesktopStatusMenu, ABrokenSpellingFileAtLaunchIsTheAttentionLine) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const std::filesystem::path config = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox";
    std::filesystem::create_directories(config);
    std::ofstream(config / "preferences.json") << R"({"cleanupLevel": "basic"})";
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

// "--status-icon" pins the glyph: an idle start with "recording" shows the
// still recording frame and keeps it.
TEST_F(DesktopStatusMenu, ThePinnedIconShowsWhateverTheState) {
    test::StatusNotifierWatcher watcher(desktop.bus->address());
    ASSERT_TRUE(watcher.running());
    const auto log = desktop.bus->folder() / "pinned.log";
    test::ChildProcess quillbox({{QB_QUILLBOX, "--status-icon", "recording"}, environment, log});
    ASSERT_TRUE(waitForText(log, "hotkey source ", 60s)) << test::readText(log);
    const auto item = watcher.waitForItem(10s);
    ASSERT_TRUE(item) << "no item registered\n" << test::readText(log);
    test::StatusItemReader reader(desktop.bus->address(), item->busName());
    ASSERT_TRUE(reader.connected());
    for (const char* file : {"glyph-recording1.png", "glyph-recording1@2x.png"}) {
        SCOPED_TRACE(file);
        const QImage mask((glyphFolder() / file).string().c_str());
        ASSERT_FALSE(mask.isNull());
        EXPECT_TRUE(test::eventually([&] { return showsGlyph(reader.iconPixmaps(), mask); }, 10s));
    }
}

}  // namespace
}  // namespace quillbox
