// The status item of `quillbox` started with no switch, as a desktop's panel
// sees it: with a tray host of the test's own on the test's session bus, the
// item registers there with the idle glyph, its exported menu lists the
// sections in order with About and Quit last, and Quit from that menu ends
// the program through its normal shutdown. And the whole shell once: a take
// of synthetic speech listed under Recent Takes and pasted again by
// Ctrl+Super+V, and a second launch's URL that opens the settings window on
// Stats in the running one.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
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

class DesktopStatusMenu : public test::QuillboxDesktop {};

// Whether the item's icons show the bundled glyph `name` at both sizes: the
// panel gets square icons, the mask padded above and below.
void expectGlyph(test::StatusItemReader& reader, const std::string& name) {
    const std::filesystem::path glyphs = std::filesystem::path(QB_QUILLBOX).parent_path() / "resources" / "MenuBar";
    const auto pixmaps = reader.iconPixmaps();
    std::string sizes;
    for (const auto& pixmap : pixmaps) sizes += std::to_string(pixmap.width) + "x" + std::to_string(pixmap.height) + " ";
    for (const std::string& file : {"glyph-" + name + ".png", "glyph-" + name + "@2x.png"}) {
        SCOPED_TRACE(file);
        const QImage mask((glyphs / file).string().c_str());
        ASSERT_FALSE(mask.isNull());
        const std::vector<std::uint8_t> expected = alphaOf(mask);
        bool found = false;
        for (const auto& pixmap : pixmaps) {
            if (pixmap.width != mask.width() || pixmap.height < mask.height()) continue;
            std::vector<std::uint8_t> alpha;
            for (std::size_t at = 0; at + 3 < pixmap.argb.size(); at += 4) alpha.push_back(pixmap.argb[at]);
            const std::size_t row = static_cast<std::size_t>(pixmap.width);
            for (std::size_t top = 0; top + static_cast<std::size_t>(mask.height()) <= static_cast<std::size_t>(pixmap.height); ++top) {
                std::vector<std::uint8_t> padded(alpha.size(), 0);
                std::copy(expected.begin(), expected.end(), padded.begin() + static_cast<std::ptrdiff_t>(top * row));
                found = found || padded == alpha;
            }
        }
        EXPECT_TRUE(found) << "the item's icons (" << sizes << ") do not show " << file;
    }
}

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

// Ctrl+Super+<key> typed with XTest.
void typeControlSuper(const std::string& display, KeySym key) {
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return;
    const KeyCode control = XKeysymToKeycode(connection, XK_Control_L);
    const KeyCode super = XKeysymToKeycode(connection, XK_Super_L);
    const KeyCode code = XKeysymToKeycode(connection, key);
    for (const KeyCode down : {control, super, code}) XTestFakeKeyEvent(connection, down, True, CurrentTime);
    for (const KeyCode up : {code, super, control}) XTestFakeKeyEvent(connection, up, False, CurrentTime);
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

    // The idle glyph, at both sizes: its shape is the bundled mask's.
    expectGlyph(reader, "idle");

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
    typeControlSuper(desktop.xvfb.name(), XK_v);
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
// the menu's attention line (at a level that needs no cleanup model).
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
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit);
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
    expectGlyph(reader, "recording1");
}

}  // namespace
}  // namespace quillbox
