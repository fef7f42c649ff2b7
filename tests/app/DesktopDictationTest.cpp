// One dictation end to end with the real `quillbox`: the user holds the
// stand-in key while a LibriVox recording plays into the microphone, and the
// words land in the focused field of another application, recorded in the
// history with their audio; into a password field nothing lands and nothing
// is kept.

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Pasteboard/X11/X11Pasteboard.hpp"
#include "QuillboxCore/History/AudioArchive.hpp"
#include "support/DatabaseFileAlone.hpp"
#include "support/LibriVox.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"

#include <X11/Xutil.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::TextFieldsDesktop;
using test::waitForText;

using test::dictationSample;

using test::hex;

// The files under the folder, none when it is missing.
std::size_t filesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file()) ++count;
    return count;
}

class DesktopDictation : public test::QuillboxDesktop {
protected:
    void SetUp() override {
        QuillboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::filesystem::exists(dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
        beforeTheProgramStarts();
        if (IsSkipped() || HasFatalFailure()) return;
        fields = desktop.startChild("Quillbox fields");
        ASSERT_TRUE(fields);
        log = desktop.bus->folder() / "quillbox.log";
        quillbox = startQuillbox(log);
        ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
        ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
    }

    // What the desktop has before the program starts.
    virtual void beforeTheProgramStarts() {}

    std::string command(const std::string& line) { return TextFieldsDesktop::command(*fields, line); }

    void dictateSample() { QuillboxDesktop::dictateSample(log); }

    // Holds the key, plays `samples` into the microphone once the press is
    // in the log, presses Escape `moment` into the hold and lets go of the
    // key 300 ms after.
    void cancelWithEscape(const std::vector<float>& samples, std::chrono::milliseconds moment) {
        Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
        ASSERT_NE(display, nullptr);
        const unsigned int escape = XKeysymToKeycode(display, XK_Escape);
        XCloseDisplay(display);
        ASSERT_NE(escape, 0u);
        const std::size_t pressesBefore = test::countIn(log, "event pressed at");
        pressStandIn(true);
        ASSERT_TRUE(test::eventually([&] { return test::countIn(log, "event pressed at") > pressesBefore; }, 10s));
        pulse.play(samples);
        std::this_thread::sleep_for(moment);
        pressKey(escape, true);
        pressKey(escape, false);
        std::this_thread::sleep_for(300ms);
        pressStandIn(false);
    }

    std::unique_ptr<test::ChildProcess> fields;
    std::filesystem::path log;
    std::unique_ptr<test::ChildProcess> quillbox;
};

TEST_F(DesktopDictation, HoldingTheKeyThroughTheSamplePastesTheRowsFinalTextWhichTheFileAloneKeeps) {
    ASSERT_EQ(command("copy text/plain " + hex("the user's own text")), "ok");
    desktop.focus(*fields, "line", "AXTextField");
    dictateSample();

    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "inserted"; }, 60s)) << test::readText(log);
    const auto finalText = newestRow("final_text");
    ASSERT_TRUE(finalText);
    EXPECT_FALSE(finalText->empty());
    EXPECT_TRUE(test::eventually([&] { return command("text line") == "text " + *finalText; }, 10s))
        << command("text line") << "\n" << test::readText(log);
    EXPECT_TRUE(test::eventually([&] { return newestRow("insert_outcome") == "confirmed"; }, 15s))
        << newestRow("insert_outcome").value_or("none");
    EXPECT_TRUE(test::eventually(
        [&] { return command("clipboard text/plain") == "data " + hex("the user's own text"); }, 10s))
        << "the user's clipboard is back";
    const auto id = newestRow("id");
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::filesystem::exists(dataFolder() / "audio" / (*id + ".wav")));

    // The log gives the time from the release to the text, recognition
    // within it; the take was recognised from its decoding while recorded.
    const std::string logged = test::readText(log);
    const std::regex line(R"(text delivered (-?\d+) ms after the key's release \(recognised after (-?\d+) ms\))");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(logged, found, line)) << logged;
    const int delivered = std::stoi(found[1]);
    const int recognised = std::stoi(found[2]);
    EXPECT_GE(recognised, 0);
    EXPECT_LE(recognised, delivered);
    EXPECT_LT(delivered, 60000);
    EXPECT_NE(logged.find("the take was answered from its decoding while recorded"), std::string::npos);

    // The history's file itself holds the finished take, as a copy or a
    // backup of the one file does; after the quit it holds everything (the
    // verdict, written after the take, included) and no log is left.
    const auto history = dataFolder() / "quillbox.sqlite";
    const std::string takeRow = "SELECT final_text FROM dictation WHERE status = 'inserted' AND id = '" + *id + "'";
    EXPECT_TRUE(test::eventually([&] { return test::queryFileAlone(history, takeRow) == finalText; }, 15s))
        << "the file alone lacks the take";
    ASSERT_EQ(::kill(quillbox->pid(), SIGTERM), 0);
    const auto exit = quillbox->wait(30s);
    ASSERT_TRUE(exit) << "still running after SIGTERM\n" << test::readText(log);
    EXPECT_TRUE(exit->succeeded()) << test::readText(log);
    const std::filesystem::path walFile = history.string() + "-wal";
    EXPECT_FALSE(std::filesystem::exists(walFile) && std::filesystem::file_size(walFile) > 0)
        << "the write-ahead log is gone or empty";
    EXPECT_EQ(test::queryFileAlone(history, takeRow), finalText);
    EXPECT_EQ(test::queryFileAlone(history, "SELECT insert_outcome FROM dictation WHERE id = '" + *id + "'"),
              "confirmed");
    EXPECT_EQ(test::readText(log).find("history incomplete"), std::string::npos);
}

// A double tap locks the take hands-free, in its row too; a later tap ends
// it. The take is the history's one row: its first tap leaves none.
TEST_F(DesktopDictation, ADoubleTapLocksTheTakeAndATapEndsIt) {
    desktop.focus(*fields, "line", "AXTextField");
    for (int tap = 0; tap < 2; ++tap) {
        pressStandIn(true);
        pressStandIn(false);
    }
    ASSERT_TRUE(waitForText(log, "event locked (doubleTap)", 10s)) << test::readText(log);
    pulse.play(AudioArchive::read(dictationSample));
    ASSERT_TRUE(test::eventually([&] { return pulse.played(); }, 30s));
    pressStandIn(true);
    pressStandIn(false);

    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "inserted"; }, 60s)) << test::readText(log);
    EXPECT_EQ(newestRow("mode"), "hands_free");
    EXPECT_EQ(newestRow("trigger"), "double_tap");
    EXPECT_EQ(queryHistory("SELECT COUNT(*) FROM dictation"), "1") << test::readText(log);
    const auto finalText = newestRow("final_text");
    ASSERT_TRUE(finalText);
    EXPECT_TRUE(test::eventually([&] { return command("text line") == "text " + *finalText; }, 10s));
}

// Escape during a hold cancels the take whenever it comes: early, while the
// take starts, or seconds into the speech. Nothing reaches the field.
TEST_F(DesktopDictation, EscapeCancelsEveryTakeWhateverItsMoment) {
    desktop.focus(*fields, "line", "AXTextField");
    const auto samples = AudioArchive::read(dictationSample);
    const int moments[] = {150, 400, 800, 1200, 1700, 2000, 2300, 2600, 2900, 3200, 60, 1000};
    for (const int moment : moments) {
        SCOPED_TRACE("Escape " + std::to_string(moment) + " ms into the hold");
        const std::size_t cancelsBefore = test::countIn(log, "event cancelled");
        ASSERT_NO_FATAL_FAILURE(cancelWithEscape(samples, std::chrono::milliseconds(moment)));
        EXPECT_TRUE(test::eventually([&] { return test::countIn(log, "event cancelled") > cancelsBefore; }, 10s))
            << test::readText(log);
        EXPECT_TRUE(newestRowFinished());
        EXPECT_EQ(newestRow("status"), "cancelled");
        ASSERT_TRUE(test::eventually([&] { return pulse.played(); }, 30s));
    }
    EXPECT_EQ(command("text line"), "text ");
    EXPECT_EQ(test::countIn(log, "text delivered"), 0u) << test::readText(log);
}

TEST_F(DesktopDictation, IntoAPasswordFieldNothingIsPastedAndNoAudioKept) {
    desktop.focus(*fields, "password", "AXTextField");
    dictateSample();

    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    // The row keeps no word of the take.
    for (const char* column : {"raw_text", "det_text", "final_text"})
        EXPECT_EQ(newestRow(column).value_or(""), "") << column;
    EXPECT_EQ(newestRow("is_secure"), "1");
    // Nothing went in: the row says so.
    EXPECT_EQ(newestRow("status"), "failed");
    EXPECT_EQ(newestRow("error_message"), "secure field, not pasted");
    EXPECT_EQ(command("text password"), "text ");
    EXPECT_EQ(filesIn(dataFolder() / "audio"), 0u) << "no WAV and no partial file";
}

// The same desktop under openbox, which focuses a window when it is
// clicked, with xfce4-panel as the tray, both there before the program.
class DesktopDictationOnOpenbox : public DesktopDictation {
protected:
    DesktopDictationOnOpenbox() { windowManager = {"/usr/bin/openbox", "--sm-disable"}; }
    void SetUp() override {
        if (!std::filesystem::exists(windowManager.front())) GTEST_SKIP() << "openbox is not installed";
        if (!std::filesystem::exists("/usr/bin/xfce4-panel")) GTEST_SKIP() << "xfce4-panel is not installed";
        DesktopDictation::SetUp();
    }
    void beforeTheProgramStarts() override {
        std::string why;
        panel = startTrayPanel(desktop.bus->folder() / "xfce4-panel.log", why);
        ASSERT_TRUE(panel) << why;
    }

    std::unique_ptr<test::ChildProcess> panel;
};

// A take cancelled by Escape, then Undo on its card, clicked once with the
// pointer come to rest on it: the card takes the click at once and no focus
// from the terminal in front, and the words land there.
TEST_F(DesktopDictationOnOpenbox, UndoActsOnTheFirstClickAndTheWordsLandInTheTerminalThatKeptTheFocus) {
    if (!std::filesystem::exists("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
    const auto typed = desktop.bus->folder() / "typed";
    const auto xterm = startCatTerminal(typed);
    ASSERT_TRUE(xterm) << test::readText(desktop.bus->folder() / "xterm.log");
    ASSERT_NO_FATAL_FAILURE(cancelWithEscape(AudioArchive::read(dictationSample), 2500ms));
    ASSERT_TRUE(waitForText(log, "recording cancelled", 10s)) << test::readText(log);

    // The card's panel: a face 224 wide at scale 1 with 16 of room for its
    // shadow on every side; Undo is its one button, 12 in from the face's
    // right and bottom edges. Its countdown gives the click 5 s.
    std::optional<std::array<int, 4>> card;
    ASSERT_TRUE(test::eventually([&] { return (card = windowOf(quillbox->pid(), test::cardPanelWidth)).has_value(); },
                                 10s))
        << "no card window\n" << test::readText(log);
    std::this_thread::sleep_for(600ms);  // the card's rise settles
    card = windowOf(quillbox->pid(), test::cardPanelWidth);
    ASSERT_TRUE(card);
    const auto [x, y, width, height] = *card;
    clickAt(x + width - 16 - 12 - 30, y + height - 16 - 12 - 13, 1, 400ms);

    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "inserted"; }, 60s))
        << newestRow("status").value_or("no row") << "\n" << test::readText(log);
    EXPECT_EQ(desktop.workspace->frontmostProcessID(), xterm->pid()) << "the terminal keeps the focus";
    const auto finalText = newestRow("final_text");
    ASSERT_TRUE(finalText);
    EXPECT_FALSE(finalText->empty());
    test::typeKey(desktop.xvfb.name(), XK_Return);
    EXPECT_TRUE(test::eventually([&] { return test::readText(typed) == *finalText + "\n"; }, 10s))
        << test::readText(typed) << "\n" << test::readText(log);
    ASSERT_TRUE(test::eventually([&] { return pulse.played(); }, 30s));
}

// What the screen shows of a window's area: the near-black pixels of its
// text and the middle of its amber button (none when none shows).
struct CardLook {
    int textPixels = 0;
    std::optional<std::array<int, 2>> button;
};
CardLook lookAt(const std::string& display, const std::array<int, 4>& area) {
    CardLook look;
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection) return look;
    const auto [x, y, width, height] = area;
    XImage* image = XGetImage(connection, DefaultRootWindow(connection), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image) {
        long sumX = 0, sumY = 0, amber = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                const unsigned long pixel = XGetPixel(image, column, row);
                const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff),
                          b = static_cast<int>(pixel & 0xff);
                if (r < 90 && g < 90 && b < 90) ++look.textPixels;
                if (r > 220 && g > 150 && g < 210 && b < 90) ++amber, sumX += column, sumY += row;
            }
        if (amber > 50) look.button = std::array<int, 2>{x + static_cast<int>(sumX / amber), y + static_cast<int>(sumY / amber)};
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return look;
}

// The Matrix pill, which takes the card into its body.
class DesktopDictationMatrix : public DesktopDictationOnOpenbox {
protected:
    void beforeTheProgramStarts() override {
        DesktopDictationOnOpenbox::beforeTheProgramStarts();
        if (HasFatalFailure()) return;
        const auto config = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox";
        std::filesystem::create_directories(config);
        std::ofstream(config / "preferences.json") << R"({"pillSkin": "matrix", "pillSize": "standard"})";
    }
};

// The secure card holds the only copy of the take. The pill's size changed
// while it is up (the preferences file edited, as the settings window
// writes it) leaves its title, text and Copy on the screen, and Copy copies.
TEST_F(DesktopDictationMatrix, ASecureCardUpDuringASizeChangeStillShowsAndCopies) {
    desktop.focus(*fields, "password", "AXTextField");
    dictateSample();
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    const int pillWidth = 320 + 48;  // the standard pill's window
    std::optional<std::array<int, 4>> pill;
    CardLook shown;
    ASSERT_TRUE(test::eventually(
        [&] {
            pill = windowOf(quillbox->pid(), pillWidth);
            if (pill) shown = lookAt(desktop.xvfb.name(), *pill);
            return pill && shown.button && shown.textPixels > 200;
        },
        10s))
        << "no secure card in the pill\n" << test::readText(log);
    test::screenshot(desktop.xvfb.name(), "secure-card-matrix-before-size-change");

    const auto preferences =
        std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox" / "preferences.json";
    std::string text = test::readText(preferences);
    const auto at = text.find("\"standard\"");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, std::string("\"standard\"").size(), "\"large\"");
    std::ofstream(preferences.string() + ".new") << text;
    std::filesystem::rename(preferences.string() + ".new", preferences);
    // Each look over the next moments, as the program takes the change in,
    // still shows the card.
    int looks = 0, blank = 0;
    test::eventually(
        [&] {
            const auto now = windowOf(quillbox->pid(), pillWidth);
            const CardLook look = now ? lookAt(desktop.xvfb.name(), *now) : CardLook{};
            ++looks;
            if (!look.button || look.textPixels < shown.textPixels / 2) ++blank;
            return false;
        },
        2s);
    test::screenshot(desktop.xvfb.name(), "secure-card-matrix-after-size-change");
    EXPECT_EQ(blank, 0) << blank << " of " << looks << " looks showed the card blank";

    const CardLook look = lookAt(desktop.xvfb.name(), *pill);
    ASSERT_TRUE(look.button) << "no Copy on the card";
    X11Pasteboard other(X11Pasteboard::Configuration{desktop.xvfb.name()});
    const std::optional<std::string> before = other.readString();
    clickAt((*look.button)[0], (*look.button)[1], 1, 400ms);
    EXPECT_TRUE(test::eventually(
        [&] {
            const std::optional<std::string> now = other.readString();
            return now && !now->empty() && now != before;
        },
        10s))
        << "the click on Copy left the clipboard as it was\n" << test::readText(log);
}

// The desktop a fresh Xfce user has: openbox and xfce4-panel in its stock
// layout (the one the package installs): a bar across the top, which
// reserves its room, and a dock at the bottom, which hides intelligently and
// reserves none.
// Each case names a skin and a pill size.
class DesktopDictationOnStockXfce : public DesktopDictationOnOpenbox,
                                    public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
protected:
    static constexpr const char* stockLayout = "/etc/xdg/xfce4/panel/default.xml";
    void beforeTheProgramStarts() override {
        if (!std::filesystem::exists(stockLayout)) GTEST_SKIP() << "xfce4-panel's stock layout is not installed";
        const auto config = std::filesystem::path(environment.at("XDG_CONFIG_HOME")) / "Quillbox";
        std::filesystem::create_directories(config);
        std::ofstream(config / "preferences.json")
            << "{\"pillSkin\": \"" << GetParam().first << "\", \"pillSize\": \"" << GetParam().second << "\"}";
        std::string why;
        panel = startPanel(test::readText(stockLayout), desktop.bus->folder() / "xfce4-panel.log", why);
        ASSERT_TRUE(panel) << why;
        ASSERT_TRUE(test::eventually([&] { return bottomDock().has_value(); }, 30s))
            << "no dock at the bottom\n" << test::readText(desktop.bus->folder() / "xfce4-panel.log");
    }

    // The shown dock window (window type dock) along the screen's bottom.
    std::optional<std::array<int, 4>> bottomDock() const {
        std::optional<std::array<int, 4>> found;
        anyShownWindow([&](Display* display, Window window, const XWindowAttributes& attributes) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool dock = false;
            if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 16, False,
                                   XA_ATOM, &type, &format, &count, &after, &data) == Success &&
                data && format == 32) {
                const Atom wanted = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
                for (unsigned long i = 0; i < count; ++i) dock = dock || reinterpret_cast<Atom*>(data)[i] == wanted;
            }
            if (data) XFree(data);
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            if (dock && y + attributes.height == DisplayHeight(display, DefaultScreen(display)) && attributes.height > 8)
                found = std::array<int, 4>{x, y, attributes.width, attributes.height};
            return found.has_value();
        });
        return found;
    }

    // The screen's pixels over the area.
    std::vector<unsigned long> pixelsOf(const std::array<int, 4>& area) const {
        std::vector<unsigned long> pixels;
        Display* connection = XOpenDisplay(desktop.xvfb.name().c_str());
        if (!connection) return pixels;
        const auto [x, y, width, height] = area;
        if (XImage* image = XGetImage(connection, DefaultRootWindow(connection), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), AllPlanes, ZPixmap)) {
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
            XDestroyImage(image);
        }
        XCloseDisplay(connection);
        return pixels;
    }

    // Looks at the dock for a while: how many of the looks found it other
    // than `shown`, of `looks`.
    int looksChangingTheDock(const std::array<int, 4>& dock, const std::vector<unsigned long>& shown, int& looks) {
        int changed = 0;
        looks = 0;
        test::eventually(
            [&] {
                ++looks;
                if (pixelsOf(dock) != shown) ++changed;
                return false;
            },
            1s);
        return changed;
    }
};

// The pill at work, and the card of a cancelled take above it (or in it),
// lie clear of the dock: its launchers stay as they were, and the pill's
// body lies above its top edge.
TEST_P(DesktopDictationOnStockXfce, ThePillAndItsCardLieAboveTheDock) {
    const std::string look = std::string(GetParam().first) + "-" + GetParam().second;
    const std::optional<std::array<int, 4>> dock = bottomDock();
    ASSERT_TRUE(dock);
    const std::vector<unsigned long> bare = pixelsOf(*dock);
    ASSERT_FALSE(bare.empty());

    const int pillWidth = (std::string(GetParam().second) == "large" ? 2 : 1) * 320 + 48;  // the pill's window
    std::optional<std::array<int, 4>> pill;
    pressStandIn(true);
    ASSERT_TRUE(test::eventually([&] { return (pill = windowOf(quillbox->pid(), pillWidth)).has_value(); }, 10s))
        << "no pill\n" << test::readText(log);
    int looks = 0;
    const int pillOverDock = looksChangingTheDock(*dock, bare, looks);
    test::screenshot(desktop.xvfb.name(), "stock-xfce-pill-" + look);
    EXPECT_EQ(pillOverDock, 0) << pillOverDock << " of " << looks << " looks found the pill over the dock";
    // The pill's body, 20 above its window's bottom edge, clear of the dock.
    const auto [px, py, pw, ph] = *pill;
    EXPECT_LE(py + ph - 20, (*dock)[1]) << "the pill's window ends at " << py + ph << ", the dock begins at "
                                        << (*dock)[1];

    Display* display = XOpenDisplay(desktop.xvfb.name().c_str());
    ASSERT_NE(display, nullptr);
    const unsigned int escape = XKeysymToKeycode(display, XK_Escape);
    XCloseDisplay(display);
    pressKey(escape, true);
    pressKey(escape, false);
    pressStandIn(false);
    ASSERT_TRUE(waitForText(log, "recording cancelled", 10s)) << test::readText(log);
    // Classic's card has a window of its own; Matrix takes it into the pill.
    if (std::string(GetParam().first) == "classic" && std::string(GetParam().second) == "standard") {
        EXPECT_TRUE(test::eventually([&] { return windowOf(quillbox->pid(), test::cardPanelWidth).has_value(); }, 10s))
            << "no card window\n" << test::readText(log);
    }
    const int cardOverDock = looksChangingTheDock(*dock, bare, looks);
    test::screenshot(desktop.xvfb.name(), "stock-xfce-card-" + look);
    EXPECT_EQ(cardOverDock, 0) << cardOverDock << " of " << looks << " looks found the card over the dock";
}

INSTANTIATE_TEST_SUITE_P(, DesktopDictationOnStockXfce,
                         ::testing::Values(std::pair{"classic", "standard"}, std::pair{"matrix", "large"}),
                         [](const auto& info) { return std::string(info.param.first) + "_" + info.param.second; });

}  // namespace
}  // namespace quillbox
