// Accessibility at launch with the real `quillbox`: on a session where no one
// switched accessibility on yet, the start switches it on before input
// starts, so the first take into a password field is known as one; without a
// session bus input stays off, says why, and starts once the bus comes.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

// After the rest: Xlib's macros (None, Status, ...) would clash with them.
#include "QuillboxDesktop.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::TextFieldsDesktop;
using test::waitForText;

class DesktopAccessibility : public test::QuillboxDesktop {
protected:
    void SetUp() override {
        desktop.accessibilityOn = false;
        QuillboxDesktop::SetUp();
    }
};

// The password field opened before Quillbox, on a session whose
// accessibility was off: the first take after launch gets nothing into it,
// and its row keeps no text and no audio.
TEST_F(DesktopAccessibility, APasswordFieldOpenedBeforeQuillboxGetsNothingFromTheFirstTake) {
    if (!std::filesystem::exists(test::dictationSample)) GTEST_SKIP() << "pocketsphinx-testdata is not installed";
    auto fields = desktop.startChild("Quillbox fields");
    ASSERT_TRUE(fields);
    ASSERT_EQ(TextFieldsDesktop::command(*fields, "focus password"), "ok");
    const auto log = desktop.bus->folder() / "quillbox.log";
    auto quillbox = startQuillbox(log);
    EXPECT_TRUE(waitForText(log, "accessibility access: granted", 1s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "engine parakeet-tdt-v3 ready", 60s)) << test::readText(log);
    ASSERT_TRUE(waitForText(log, "microphone prepared: true", 30s)) << test::readText(log);

    dictateSample(log);
    ASSERT_TRUE(newestRowFinished()) << test::readText(log);
    expectNewestTakeKeptNothing(log);
    EXPECT_EQ(TextFieldsDesktop::command(*fields, "text password"), "text ");
}

// No session bus: input stays off with one line that says why, and starts
// once a session bus with the accessibility bus comes up at the address.
TEST_F(DesktopAccessibility, WithoutASessionBusInputStaysOffUntilTheBusComes) {
    const auto later = desktop.bus->folder() / "later-bus";
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + later.string();
    const auto log = desktop.bus->folder() / "quillbox.log";
    test::ChildProcess quillbox(test::ChildProcess::Options{{QB_QUILLBOX}, environment, log});
    ASSERT_TRUE(waitForText(log, "accessibility access missing: no session bus answers; dictation input stays off",
                            60s))
        << test::readText(log);
    std::this_thread::sleep_for(6s);  // past a retry
    const std::string before = test::readText(log);
    EXPECT_EQ(before.find("hotkey source"), std::string::npos) << before;
    EXPECT_EQ(before.find("accessibility access missing", before.find("accessibility access missing") + 1),
              std::string::npos)
        << "said once";

    // The session comes: the retry finds it and input starts.
    // Its accessibility bus in a runtime folder of its own, beside the test's.
    auto busEnvironment = environment;
    busEnvironment["XDG_RUNTIME_DIR"] = (desktop.bus->folder() / "later-run").string();
    std::filesystem::create_directories(busEnvironment["XDG_RUNTIME_DIR"]);
    std::filesystem::permissions(busEnvironment["XDG_RUNTIME_DIR"], std::filesystem::perms::owner_all);
    const auto services = desktop.bus->folder() / "later-services.log";
    test::ChildProcess bus(test::ChildProcess::Options{
        {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + later.string()},
        busEnvironment, services});
    ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(later); }, 10s));
    test::ChildProcess launcher(test::ChildProcess::Options{
        {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, busEnvironment, services});
    EXPECT_TRUE(waitForText(log, "accessibility access: granted", 30s)) << test::readText(log);
    EXPECT_TRUE(waitForText(log, "hotkey source ", 10s)) << test::readText(log);
}

}  // namespace
}  // namespace quillbox
