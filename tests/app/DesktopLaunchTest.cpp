// `quillbox` started as a user starts it, with no switch: on a desktop of the
// test's own (Xvfb, a window manager, a D-Bus session with the accessibility
// bus, a PulseAudio server) it comes up listening to the dictation key and
// quits in order on SIGTERM and SIGINT; without a display it says why and
// ends with status 2.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Platform/AudioHardware/Linux/PulseAudioHardware.hpp"
#include "QuillboxApp/AudioCapture/RecordingAudioQuiet.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/ChildProcess.hpp"
#include "support/PulseServer.hpp"
#include "support/QuillboxRun.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "support/Xvfb.hpp"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace quillbox {
namespace {

using namespace std::chrono_literals;

constexpr int standInFn = 191;  // the X key that plays Fn

// Waits until the file holds the text; false after the deadline.
bool waitForText(const std::filesystem::path& file, const std::string& text, std::chrono::seconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
        if (test::readText(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

class DesktopLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        bus = std::make_unique<test::AccessibilityBus>(xvfb.name());
        ASSERT_TRUE(bus->running());
        ASSERT_TRUE(pulse.pactl({"set-default-source", "mic"}));
        ASSERT_TRUE(pulse.pactl({"set-default-sink", "out1"}));
        environment = bus->environment();
        for (const char* sub : {"tmp", "cache"}) std::filesystem::create_directories(bus->folder() / sub);
        environment["TMPDIR"] = (bus->folder() / "tmp").string();
        environment["XDG_CACHE_HOME"] = (bus->folder() / "cache").string();
    }

    std::filesystem::path dataFolder() const { return environment.at("XDG_DATA_HOME"); }

    // Starts quillbox with no switch; its standard error goes to `log`.
    std::unique_ptr<test::ChildProcess> start(const std::filesystem::path& log) {
        return std::make_unique<test::ChildProcess>(
            test::ChildProcess::Options{{QB_QUILLBOX}, environment, log});
    }

    // The user holds the stand-in key for a while (XTest).
    void holdStandIn(std::chrono::milliseconds duration) const {
        Display* display = XOpenDisplay(xvfb.name().c_str());
        ASSERT_NE(display, nullptr);
        XTestFakeKeyEvent(display, standInFn, True, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(duration);
        XTestFakeKeyEvent(display, standInFn, False, CurrentTime);
        XFlush(display);
        XCloseDisplay(display);
    }

    test::Xvfb xvfb;
    test::PulseServer pulse;
    std::unique_ptr<test::AccessibilityBus> bus;
    std::map<std::string, std::string> environment;
};

TEST_F(DesktopLaunch, ListensOnTheStandInKeyAndQuitsInOrderOnEitherSignal) {
    const KeySym before = xvfb.givenBy(standInFn);
    ASSERT_NE(before, static_cast<KeySym>(XK_F19));
    PulseAudioHardware hardware;
    const auto out1 = hardware.outputNamed("out1");
    ASSERT_TRUE(out1);
    {
        // An earlier run muted the output while recording and died.
        RecordingAudioQuiet quiet(std::make_shared<SoundServerQuietOutput>(hardware), [] { return true; },
                                  dataFolder() / "Quillbox" / "quiet-output.json");
        quiet.begin();
    }
    ASSERT_TRUE(hardware.isOutputMuted(*out1));

    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const auto log = bus->folder() / ("quillbox-" + std::to_string(signal) + ".log");
        auto quillbox = start(log);
        ASSERT_TRUE(waitForText(log, "hotkey source ", 60s)) << test::readText(log);
        const std::string started = test::readText(log);
        // The Fn remap is on by default: the stand-in gives F19 to every client.
        EXPECT_NE(started.find("hotkey source remapped key 80, hold mode"), std::string::npos) << started;
        EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
        EXPECT_FALSE(hardware.isOutputMuted(*out1)) << "the mute a crash left behind is undone at launch";
        EXPECT_FALSE(std::filesystem::exists(dataFolder() / "Quillbox" / "quiet-output.json"));
        EXPECT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);
        EXPECT_TRUE(std::filesystem::exists(dataFolder() / "Quillbox" / "quillbox.sqlite"));
        if (signal == SIGTERM) {
            // Holding the stand-in reaches the dictation controller.
            ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
            holdStandIn(1s);
            EXPECT_TRUE(waitForText(log, "event released at", 10s)) << test::readText(log);
            EXPECT_NE(test::readText(log).find("event pressed at"), std::string::npos);
        }

        ASSERT_EQ(::kill(quillbox->pid(), signal), 0);
        const auto exit = quillbox->wait(30s);
        ASSERT_TRUE(exit) << "still running after the signal\n" << test::readText(log);
        EXPECT_TRUE(exit->succeeded()) << test::readText(log);
        const std::string all = test::readText(log);
        EXPECT_NE(all.find("quit requested by a signal"), std::string::npos) << all;
        EXPECT_EQ(all.find("hotkey not started"), std::string::npos) << all;
        EXPECT_EQ(xvfb.givenBy(standInFn), before) << "the quit put the key map back";
    }
}

TEST(DesktopLaunchWithoutDisplay, SaysWhyAndEndsWithStatusTwo) {
    test::TempDir dir;
    for (const std::string display : {"", ":987"}) {
        SCOPED_TRACE("DISPLAY=" + display);
        ::setenv("DISPLAY", display.c_str(), 1);
        const test::ProgramRun run = test::runQuillbox(QB_QUILLBOX, dir.path(), {});
        EXPECT_EQ(run.exitStatus, 2);
        const std::string reason = display.empty() ? "DISPLAY is not set" : "cannot open display :987";
        EXPECT_EQ(run.linesWith("the desktop application needs an X display (" + reason + ")").size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Quillbox" / "quillbox.sqlite")) << "nothing was opened";
    }
}

}  // namespace
}  // namespace quillbox
