// Secret prompts that no take may reach, with the real `quillbox`: a GTK
// password window that just appeared, whose field cannot be read yet when
// Ctrl+Super+V comes or when a take starts, and a terminal whose program reads a password with
// echo off (xterm running `read -s`).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Terminals/Linux/PseudoTerminalEcho.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"
#include "support/GtkEntryScripts.hpp"
#include <X11/keysym.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::TextFieldsDesktop;
using test::waitForText;


// The password window shows with its entry focused, then stays busy (its
// toolkit answers nothing, over the accessibility bus or X) until a line
// comes on its standard input; after that it answers each line with the
// entry's text.
const std::string busyPasswordWindow = std::string(test::gtkScriptStart) +
                                       "window = Gtk.Window(title='GTK password')\n"
                                       "entry = Gtk.Entry()\n"
                                       "entry.set_visibility(False)\n"
                                       "window.add(entry)\n"
                                       "window.show_all()\n" +
                                       test::gtkEntryAnswer +
                                       "def busy():\n"
                                       "    if not (window.is_active() and entry.has_focus()):\n"
                                       "        return True\n"
                                       "    print('ready', os.getpid(), flush=True)\n"
                                       "    sys.stdin.readline()\n"
                                       "    GLib.io_add_watch(sys.stdin, GLib.IO_IN, answer)\n"
                                       "    return False\n"
                                       "GLib.timeout_add(20, busy)\n"
                                       "Gtk.main()\n";

class DesktopSecureField : public test::QuillboxDesktop {
protected:
    void SetUp() override {
        QuillboxDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!std::filesystem::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
        log = desktop.bus->folder() / "quillbox.log";
    }

    // Starts the busy password window and waits until it holds the focus;
    // none when it did not get there.
    std::unique_ptr<test::ChildProcess> startBusyPasswordWindow() {
        const auto script = desktop.bus->folder() / "password.py";
        std::ofstream(script) << busyPasswordWindow;
        auto window = std::make_unique<test::ChildProcess>(test::ChildProcess::Options{
            {"/usr/bin/python3", script.string()}, desktop.bus->environment(), desktop.bus->folder() / "password.log"});
        const auto ready = window->readLine();
        if (!ready || !ready->starts_with("ready ")) {
            ADD_FAILURE() << ready.value_or("no answer");
            return nullptr;
        }
        if (!test::eventually([&] { return desktop.workspace->frontmostProcessID() == window->pid(); })) {
            ADD_FAILURE() << "the password window did not take the focus";
            return nullptr;
        }
        return window;
    }

    void refusedThenTyped(const std::filesystem::path& secret);

    std::filesystem::path log;
};

// Ctrl+Super+V while the password window that just appeared cannot be read:
// the paste waits for its field and puts nothing into it.
TEST_F(DesktopSecureField, PasteLastTakeWaitsForAFieldThatJustAppearedAndRefusesItsSecret) {
    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    auto quillbox = startQuillboxToDictate(log);
    desktop.focus(*fields, "line", "AXTextField");
    dictateSample(log);
    ASSERT_TRUE(test::eventually([&] { return newestRow("status") == "inserted"; }, 60s)) << test::readText(log);

    const auto started = startBusyPasswordWindow();
    ASSERT_TRUE(started);
    test::ChildProcess& window = *started;

    const std::size_t waitsBefore = test::countIn(log, "waiting for the focused field");
    const std::size_t pastesBefore = test::countIn(log, "paste boundary:");
    test::typeKey(desktop.xvfb.name(), XK_v, {XK_Control_L, XK_Super_L});
    // The window answers again once the paste waits for it (or, without the
    // wait, once the paste went out blind).
    ASSERT_TRUE(test::eventually(
        [&] {
            return test::countIn(log, "waiting for the focused field") > waitsBefore ||
                   test::countIn(log, "paste boundary:") > pastesBefore;
        },
        30s))
        << test::readText(log);
    ASSERT_TRUE(window.writeLine("go"));
    EXPECT_TRUE(waitForText(log, "the focused field is secure; nothing pasted", 15s)) << test::readText(log);
    EXPECT_EQ(test::countIn(log, "paste boundary:"), pastesBefore) << test::readText(log);
    ASSERT_TRUE(window.writeLine("text"));
    EXPECT_EQ(window.readLine().value_or("no answer"), "text ");
}

// A take begun while the password window was busy, so that its start saw an
// ordinary field, and whose paste finds the password field: the take is kept
// as one begun there, with no text in its row and no audio on disk.
TEST_F(DesktopSecureField, ATakeWhosePasteFindsThePasswordWindowKeepsNothing) {
    auto quillbox = startQuillboxToDictate(log);
    const auto started = startBusyPasswordWindow();
    ASSERT_TRUE(started);
    test::ChildProcess& window = *started;

    // The window answers again once the take's row was begun, as ordinary.
    std::optional<std::string> secureAtStart;
    bool answering = false;
    dictate(
        AudioArchive::read(test::dictationSample), log,
        [&] {
            if (answering || newestRow("status") != "started") return;
            secureAtStart = newestRow("is_secure");
            answering = window.writeLine("go");
        },
        [&] { return !answering; });
    ASSERT_TRUE(answering) << test::readText(log);
    ASSERT_NE(secureAtStart, "1") << "the start read the busy window's field";

    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    EXPECT_EQ(newestRow("status"), "failed");
    EXPECT_EQ(newestRow("error_message"), "secure field, not pasted") << test::readText(log);
    EXPECT_EQ(newestRow("words_raw"), "0");
    expectNewestTakeKeptNothing(log);
    ASSERT_TRUE(window.writeLine("text"));
    EXPECT_EQ(window.readLine().value_or("no answer"), "text ");
}

// A take into the terminal at its prompt is refused and kept as a secure
// take's row; the prompt then ends with what was typed into it: nothing.
void DesktopSecureField::refusedThenTyped(const std::filesystem::path& secret) {
    dictateSample(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    EXPECT_EQ(newestRow("is_secure"), "1") << test::readText(log);
    EXPECT_EQ(newestRow("status"), "failed");
    EXPECT_EQ(newestRow("error_message"), "secure field, not pasted");
    for (const char* column : {"raw_text", "det_text", "final_text", "audio_path"})
        EXPECT_EQ(newestRow(column).value_or(""), "") << column;
    std::error_code missing;
    EXPECT_TRUE(std::filesystem::is_empty(dataFolder() / "audio", missing) || missing) << "no WAV kept";

    test::typeKey(desktop.xvfb.name(), XK_Return);
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(secret); }, 15s));
    EXPECT_EQ(test::readText(secret), "");
}

// xterm with `read -s` at its password prompt, directly and inside tmux and
// screen: the take is not typed into it, and its row keeps no text and no
// audio.
TEST_F(DesktopSecureField, ATerminalsPasswordPromptGetsNothingAndKeepsNothing) {
    if (!std::filesystem::exists("/usr/bin/xterm")) GTEST_SKIP() << "xterm is not installed";
    auto quillbox = startQuillboxToDictate(log);
    const auto folder = desktop.bus->folder();
    const auto secret = folder / "secret";
    std::ofstream(folder / "prompt.sh") << "read -s -p 'Password: ' pw; printf %s \"$pw\" > " + secret.string() + "\n";
    std::filesystem::create_directory(folder / "screens");
    std::filesystem::permissions(folder / "screens", std::filesystem::perms::owner_all);
    const std::string prompt = "/bin/bash " + (folder / "prompt.sh").string();
    const std::vector<std::vector<std::string>> terminals = {
        {"/bin/bash", (folder / "prompt.sh").string()},
        {"/usr/bin/env", "TMUX_TMPDIR=" + folder.string(), "/usr/bin/tmux", "-L", "secure", "-f", "/dev/null",
         "new-session", prompt},
        {"/usr/bin/env", "SCREENDIR=" + (folder / "screens").string(), "/usr/bin/screen", "-S", "secure", "/bin/bash",
         (folder / "prompt.sh").string()},
    };
    for (const auto& command : terminals) {
        const std::string& program = command.size() > 2 ? command[2] : command[0];
        SCOPED_TRACE(program);
        if (!std::filesystem::exists(program)) continue;  // not installed
        std::filesystem::remove(secret);
        std::vector<std::string> arguments{"/usr/bin/xterm", "-e"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        test::ChildProcess xterm({arguments, desktop.bus->environment(), folder / "xterm.log"});
        ASSERT_TRUE(test::eventually([&] { return desktop.workspace->frontmostProcessID() == xterm.pid(); }, 15s));
        ASSERT_TRUE(test::eventually(
            [&] { return PseudoTerminalEcho().read(xterm.pid()).state == TerminalEchoReading::State::hidden; }, 15s));
        refusedThenTyped(secret);
    }
}

}  // namespace
}  // namespace quillbox
