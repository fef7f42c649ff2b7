// The X11 keyboard layer and the hotkey service on a real X server: each test
// starts its own Xvfb on a free display number and stops it by its pid.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Platform/KeyboardEvents/X11KeyboardEvents.hpp"
#include "Platform/Processes/SpawnedProcess.hpp"
#include "Support/Async/Spawn.hpp"
#include "Support/Preferences/InMemoryPreferences.hpp"
#include "QuillboxApp/Hotkeys/HotkeyDiagnostics.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
#include "support/Xvfb.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// These are X keycodes, for XTest, grabs and the window's key events. The hotkey code uses other
// numbers for the same keys: Escape is 9 here and 53 there, F20 is 198 here and 90 there.
constexpr std::uint8_t standInFn = 191;  // F13 stands in for Fn
constexpr std::uint8_t xEscape = 9, xLetterA = 38, xF20 = 198;
// The bit that currentFlags() shows while the key plays Fn. It is gone when the same key plays
// F19.
constexpr std::uint64_t fnFlag = 0x800000;

using test::Xvfb;

// Waits, draining the main queue, until the condition holds or 10 s passed.
template <class Condition>
bool drainUntil(ManualExecutor& main, Condition condition) {
    // The condition is tested on the calling thread right after a drain, so it sees the effects of
    // handlers that ran in that drain. One last drain and test after the deadline catch work that
    // arrived during the final sleep.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        main.drain();
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    main.drain();
    return condition();
}

// A person at the keyboard: XTest on a connection of its own.
struct User {
    Display* display;
    explicit User(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~User() {
        if (display) XCloseDisplay(display);
    }
    void key(std::uint8_t x, bool press) {
        // The last argument is a delay, and CurrentTime is 0, so the event is sent without one.
        // XFlush pushes the request out but does not wait for the server, so callers have to wait
        // for the effect.
        XTestFakeKeyEvent(display, x, press ? True : False, CurrentTime);
        XFlush(display);
    }
    void tap(std::uint8_t x) {
        key(x, true);
        key(x, false);
    }
};

// A focused window that records the key presses it receives.
struct FocusedWindow {
    // Shows which keys get past the taps to an ordinary application. It has its own connection, so
    // its events are separate from those of the keyboard layer.
    Display* display;
    Window window;
    explicit FocusedWindow(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
        // StructureNotifyMask brings the MapNotify that the loop below waits for.
        XSelectInput(display, window, KeyPressMask | StructureNotifyMask);
        XMapWindow(display, window);
        // The window has to be viewable before it can take the focus; XSetInputFocus on one that
        // is not fails with a BadMatch error.
        for (XEvent event;;) {
            XNextEvent(display, &event);
            if (event.type == MapNotify) break;
        }
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        // Waits until the server has handled the focus request. Keys typed later over another
        // connection could otherwise arrive before it.
        XSync(display, False);
    }
    ~FocusedWindow() { XCloseDisplay(display); }
    // The marker is a key expected to get through. Keys arrive in the order typed, so once it is
    // here, a key typed earlier and absent from the list was swallowed, and no fixed wait is
    // needed to show it. After 10 s the list is returned without the marker, and the comparison
    // fails.
    std::vector<unsigned> pressesUntil(unsigned marker) {
        std::vector<unsigned> keys;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != KeyPress) continue;
                keys.push_back(event.xkey.keycode);
                if (event.xkey.keycode == marker) return keys;
            }
            std::this_thread::sleep_for(5ms);
        }
        return keys;
    }
};

// Each test gets a server, a main executor and a keyboard layer of its own, so a remap or a grab
// left by one test cannot reach the next.
class X11Hotkeys : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, which would otherwise use a keyboard that
        // was not created.
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        X11KeyboardEvents::Configuration configuration;
        configuration.display = xvfb.name();
        configuration.fnStandIn = standInFn;
        keyboard = std::make_unique<X11KeyboardEvents>(configuration);
    }
    // The remap over this server's keyboard map, with the same stand-in.
    std::unique_ptr<FnRemap> realRemap() {
        // The lock file lies in the test's temporary directory, so parallel runs do not wait for
        // each other's remap.
        auto property = std::make_shared<X11KeyMappingProperty>(
            X11KeyMappingProperty::Configuration{xvfb.name(), standInFn, runtime / "key-mapping.lock"});
        return std::make_unique<FnRemap>(defaults, std::make_shared<HIDKeyMappingStore>(property));
    }
    // Uses the keyboard made in SetUp together with the fixture's own executor and scheduler.
    // Handlers and observers therefore need a drain of main before a test can see what they did.
    HotkeyService::Environment environment() { return {*keyboard, main, scheduler, "quillbox.test.event-taps"}; }
    std::unique_ptr<HotkeyService> service(HotkeySource source, bool observesKeys = false) {
        return std::make_unique<HotkeyService>(
            HotkeyService::Options(source, GestureConfiguration::defaultConfiguration(), observesKeys), environment());
    }

    // Members are destroyed in reverse order: the keyboard and the remap go first, then the
    // temporary directory and the preferences, and the server last. Moving this line down would
    // stop the server under clients that are still connected.
    Xvfb xvfb;
    ManualExecutor main;
    SystemScheduler scheduler;
    InMemoryPreferences defaults;
    test::TempDir runtime;
    std::unique_ptr<FnRemap> remap;
    std::unique_ptr<X11KeyboardEvents> keyboard;
};

TEST_F(X11Hotkeys, TrustedOnAServerWithXInputAndXTest) {
    EXPECT_TRUE(keyboard->isTrusted());
    EXPECT_FALSE(keyboard->isSecureInputEnabled());
    X11KeyboardEvents::Configuration nowhere;
    // No server is expected at this display number. The object can still be built and answers that
    // it is not trusted.
    nowhere.display = ":9999";
    EXPECT_FALSE(X11KeyboardEvents(nowhere).isTrusted());
}

TEST_F(X11Hotkeys, HoldToTalkAndDoubleTapToLock) {
    auto hotkeys = service(HotkeySource::fnFlag());
    try {
        hotkeys->start();
    } catch (const std::exception& error) {
        FAIL() << error.what();
    }
    User user(xvfb.name());
    std::vector<HotkeyEvent> events;
    hotkeys->events().setHandler([&](const HotkeyEvent& event) { events.push_back(event); });

    std::string seen;
    // Collects the samples as text for the failure messages. If no sample comes, the keyboard
    // layer is at fault; if samples come without an event, these lines show what the gesture logic
    // was given.
    hotkeys->sampleObserver = [&](const TapSample& sample) { seen += describeSample(sample) + "\n"; };
    user.key(standInFn, true);
    ASSERT_TRUE(drainUntil(main, [&] { return !seen.empty(); })) << "no sample";
    ASSERT_TRUE(drainUntil(main, [&] { return events.size() == 1; })) << seen;
    EXPECT_TRUE(std::holds_alternative<HotkeyEvent::Pressed>(events[0].value));
    // Held this long, the key counts as a hold, so letting go gives Released and not the first
    // half of a double tap.
    std::this_thread::sleep_for(400ms);
    user.key(standInFn, false);
    ASSERT_TRUE(drainUntil(main, [&] { return events.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<HotkeyEvent::Released>(events[1].value));

    events.clear();
    user.tap(standInFn);
    user.tap(standInFn);
    // The events on the way to the lock are left open; the last one must be Locked, with the
    // double tap as its trigger.
    ASSERT_TRUE(drainUntil(main, [&] {
        return !events.empty() && std::holds_alternative<HotkeyEvent::Locked>(events.back().value);
    }));
    EXPECT_EQ(std::get<HotkeyEvent::Locked>(events.back().value).trigger, LockTrigger::doubleTap);
    hotkeys->stop();
}

// With the remap in force the stand-in gives F19 to every client, and the
// keyboard layer reports it as F19, the key the remapped source listens for.
TEST_F(X11Hotkeys, StandInPlaysF19WhileTheKeyMappingRemapsIt) {
    // Taken before the remap, so that the comparison after restore() covers the whole keyboard map
    // and not just the changed key.
    const auto before = xvfb.keySymbols();
    remap = realRemap();
    ASSERT_EQ(remap->apply(), FnRemap::Outcome::applied());
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));

    auto hotkeys = service(HotkeySource::remapped(80));
    hotkeys->start();
    std::vector<HotkeyEvent> events;
    hotkeys->events().setHandler([&](const HotkeyEvent& event) { events.push_back(event); });
    User user(xvfb.name());
    user.key(standInFn, true);
    ASSERT_TRUE(drainUntil(main, [&] { return events.size() == 1; }));
    EXPECT_TRUE(std::holds_alternative<HotkeyEvent::Pressed>(events[0].value));
    EXPECT_EQ(keyboard->currentFlags() & fnFlag, 0u);  // held, but it is F19 now
    std::this_thread::sleep_for(400ms);
    user.key(standInFn, false);
    ASSERT_TRUE(drainUntil(main, [&] { return events.size() == 2; }));
    EXPECT_TRUE(std::holds_alternative<HotkeyEvent::Released>(events[1].value));
    hotkeys->stop();

    // The service is stopped first, so it is not listening when the key changes its meaning again.
    ASSERT_EQ(remap->restore(), FnRemap::Outcome::restored());
    EXPECT_EQ(xvfb.keySymbols(), before);
    // The plain key plays Fn again.
    user.key(standInFn, true);
    EXPECT_TRUE(drainUntil(main, [&] { return (keyboard->currentFlags() & fnFlag) != 0; }));
    user.key(standInFn, false);
}

TEST_F(X11Hotkeys, EscapeReachesTheWindowOnlyWhileIdle) {
    FocusedWindow window(xvfb.name());
    auto hotkeys = service(HotkeySource::fnFlag());
    hotkeys->start();
    User user(xvfb.name());
    // Nothing is being recorded, so both keys must arrive. This also shows that the window has the
    // focus, without which the later check for a missing Escape would prove nothing.
    user.tap(xEscape);
    user.tap(xLetterA);
    EXPECT_EQ(window.pressesUntil(xLetterA), (std::vector<unsigned>{xEscape, xLetterA}));

    std::vector<HotkeyEvent> events;
    hotkeys->events().setHandler([&](const HotkeyEvent& event) { events.push_back(event); });
    // Starts from a locked recording without playing the gesture. The keys tap must exist from
    // here on, as it is what can swallow Escape.
    hotkeys->adoptLockedRecording();
    ASSERT_TRUE(hotkeys->hasKeysTap());
    user.tap(xEscape);
    // Waits for the cancel before the marker is typed, so the Escape has been dealt with by then.
    ASSERT_TRUE(drainUntil(main, [&] { return !events.empty(); }));
    EXPECT_EQ(events[0], HotkeyEvent::cancelled(CancelReason::escape));
    user.tap(xLetterA);
    EXPECT_EQ(window.pressesUntil(xLetterA), (std::vector<unsigned>{xLetterA}));
    hotkeys->stop();
}

// A window manager holds Alt+Escape, Alt+Space and plain F19 as its own
// shortcuts: the keys tap still starts, Escape alone still cancels, and the
// combinations stay the window manager's.
TEST_F(X11Hotkeys, KeysThatAnotherClientGrabsWithAModifierStayItsOwn) {
    Display* manager = XOpenDisplay(xvfb.name().c_str());
    ASSERT_NE(manager, nullptr);
    const Window root = DefaultRootWindow(manager);
    // XKeysymToKeycode gives 0 when no key has the symbol, and 0 is AnyKey to XGrabKey. Without
    // the check below, the grab would take the whole keyboard.
    const int xSpace = 65, xF19 = XKeysymToKeycode(manager, XK_F19);
    // The server allows one client per key and modifier combination and answers a second with
    // BadAccess, so a tap that asks for these keys with all modifiers at once would be refused.
    XGrabKey(manager, xEscape, Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    XGrabKey(manager, xSpace, Mod1Mask, root, False, GrabModeAsync, GrabModeAsync);
    if (xF19) XGrabKey(manager, xF19, 0, root, False, GrabModeAsync, GrabModeAsync);
    // Makes sure the grabs are in force before the service starts; otherwise the service might get
    // there first and meet no conflict.
    XSync(manager, False);

    auto hotkeys = service(HotkeySource::remapped(80));
    try {
        hotkeys->start();
    } catch (const std::exception& error) {
        XCloseDisplay(manager);
        FAIL() << error.what();
    }
    EXPECT_TRUE(hotkeys->hasKeysTap());
    std::vector<HotkeyEvent> events;
    hotkeys->events().setHandler([&](const HotkeyEvent& event) { events.push_back(event); });
    hotkeys->adoptLockedRecording();
    User user(xvfb.name());
    user.tap(xEscape);
    const bool cancelled = drainUntil(main, [&] { return !events.empty(); });
    // The result is kept and both connections are wound up before the assertion, because a failing
    // ASSERT leaves the test at once and nothing else would close this display.
    hotkeys->stop();
    XCloseDisplay(manager);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(events[0], HotkeyEvent::cancelled(CancelReason::escape));
}

TEST_F(X11Hotkeys, StampedEventsAreToldFromPlainOnes) {
    auto hotkeys = service(HotkeySource::fnFlag(), true);
    std::vector<TapSample> samples;
    // Set before start() so that no sample is missed. The service is created with key observing
    // on, or F20 would go unreported while idle.
    hotkeys->sampleObserver = [&](const TapSample& sample) { samples.push_back(sample); };
    hotkeys->start();
    auto& shared = *hotkeys->shared();
    // Input counted so far, so the check at the end measures the change.
    const auto input = shared.userInput.load();
    KeyboardEvent f20{KeyboardEventType::keyDown, 90, 0, 0, SyntheticEvents::stamp, false};
    keyboard->post(f20);
    f20.type = KeyboardEventType::keyUp;
    keyboard->post(f20);
    // Our own events are seen, but neither reported nor counted.
    ASSERT_TRUE(drainUntil(main, [&] { return shared.stampedSeen.load() == 2; }));
    User user(xvfb.name());
    user.tap(xF20);
    ASSERT_TRUE(drainUntil(main, [&] { return samples.size() == 2; }));
    EXPECT_EQ(samples[0].keyCode, 90);
    EXPECT_FALSE(samples[0].isStamped());
    EXPECT_EQ(samples[1].kind, TapSample::Kind::keyUp);
    EXPECT_EQ(shared.stampedSeen.load(), 2);
    // One tap is a press and a release, and the press alone counts as input. The two posted events
    // add nothing.
    EXPECT_EQ(shared.userInput.load(), input + 1);
    hotkeys->stop();
}

std::vector<std::string> probeLines(const LogCapture& log) {
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (line.category == "probe") lines.push_back(line.message);
    }
    return lines;
}

// The task runs on the main executor, so it moves forward only while this loop drains it; the
// short sleep lets other threads deliver their work. The assertion ends this helper and not the
// calling test, so the caller goes on to its own checks after a timeout.
void runToEnd(ManualExecutor& main, Task<void> task) {
    TaskHandle handle = spawn(main, std::move(task));
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!handle.isFinished() && std::chrono::steady_clock::now() < deadline) {
        main.drain();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(handle.isFinished());
}

TEST_F(X11Hotkeys, TapCycleSelfTestEndsWithItsLastLine) {
    LogCapture log;
    runToEnd(main, runTapCycleSelfTest(3, HotkeyDiagnosticsContext{environment(), defaults}));
    auto lines = probeLines(log);
    // Three cycles give five lines, and the line for cycle 2 is at index 2, so one line comes
    // before the cycles and one after.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[2], "tap-cycle 2: key tap installed=true, torn down");
    EXPECT_EQ(lines.back(), "tap-cycle: finished, taps stopped, no trap");
}

TEST_F(X11Hotkeys, EmulationSelfTestPasses) {
    remap = realRemap();
    // Its checks wait a fixed 0.3 s for events to come back through the X
    // server, which a loaded machine can exceed: a failed run is tried again,
    // and a real fault fails every run.
    std::string all;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // A new capture for each attempt, so the last line checked below belongs to this run and
        // not to an earlier one.
        LogCapture log;
        runToEnd(main, runEmulationSelfTest(*remap, HotkeyDiagnosticsContext{environment(), defaults}));
        auto lines = probeLines(log);
        ASSERT_FALSE(lines.empty());
        // The output of failed attempts is kept and shown in full if none of the three passes.
        all += "run " + std::to_string(attempt) + ":\n";
        for (const auto& line : lines) all += line + "\n";
        if (lines.back() == "emulation-selftest: PASS, no trap") return;
    }
    ADD_FAILURE() << "no run passed\n" << all;
}

}  // namespace
}  // namespace quillbox
