// The real guard tool on a real X server (an Xvfb of the test's own), started
// by a stand-in application that the tests end.

#include <signal.h>

#include <gtest/gtest.h>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros would clash with them.
#include "support/Xvfb.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

using namespace quillbox;
using test::ChildProcess;
namespace M = FnRemapMapping;

namespace {

const KeyMappingEntry ours = M::entry(M::fnSource, M::fnDestination);
const std::string usageLine = "usage: quillbox-fn-guard <parent-pid> <src-usage> <dst-usage> [--saved-map-on-stdin]\n"
                              "       quillbox-fn-guard <parent-pid> --output-only\n";
constexpr std::uint8_t standInFn = 191;  // F13 stands in for Fn
constexpr int xCapsLock = 66;

class GuardToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ChildProcess::becomeSubreaper(); }
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
        before = xvfb.keySymbols();
    }

    // The application's view of the mapping: the same X server and lock as the guard's.
    HIDKeyMappingStore store() const {
        return HIDKeyMappingStore(std::make_shared<X11KeyMappingProperty>(X11KeyMappingProperty::Configuration{
            xvfb.name(), standInFn, dir / "runtime" / "quillbox" / "key-mapping.lock",
            X11KeyMappingRecord::Entry{M::fnSource, M::fnDestination}}));
    }
    // The application's store while it runs: one property for all its calls.
    std::shared_ptr<X11KeyMappingProperty> application() const {
        return std::make_shared<X11KeyMappingProperty>(X11KeyMappingProperty::Configuration{
            xvfb.name(), standInFn, dir / "runtime" / "quillbox" / "key-mapping.lock",
            X11KeyMappingRecord::Entry{M::fnSource, M::fnDestination}});
    }
    std::string log() const { return test::readText(dir / "stderr"); }

    ChildProcess::Options options(std::vector<std::string> arguments) const {
        return {std::move(arguments),
                {{"DISPLAY", xvfb.name()},
                 {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                 {"HOME", dir.path().string()}},
                dir / "stderr"};
    }

    // The guard started by a stand-in application; its process id is read
    // once the guard is waiting.
    struct Guarded {
        std::unique_ptr<ChildProcess> parent;
        pid_t guard = -1;
    };
    Guarded startGuardedParent(std::optional<std::string> savedMap = std::nullopt) {
        Guarded result;
        std::vector<std::string> arguments{QB_GUARD_PARENT, QB_FN_GUARD, std::to_string(M::fnSource),
                                           std::to_string(M::fnDestination)};
        if (savedMap) arguments.push_back(*savedMap);
        result.parent = std::make_unique<ChildProcess>(options(arguments));
        auto line = result.parent->readLine();
        EXPECT_TRUE(line);
        if (line) result.guard = std::stoi(*line);
        EXPECT_TRUE(ChildProcess::waitUntilBlocked(result.guard, QB_FN_GUARD));
        return result;
    }

    test::Xvfb xvfb;
    test::TempDir dir;
    std::vector<KeySym> before;
};

std::string exitDescription(std::optional<ProcessExit> status) {
    if (!status) return "still running";
    if (status->exitCode) return "exit " + std::to_string(*status->exitCode);
    if (status->terminatingSignal) return "signal " + std::to_string(*status->terminatingSignal);
    return "other";
}

}  // namespace

TEST_F(GuardToolTest, BadCommandLineGivesUsageAndStatus64) {
    const std::vector<std::vector<std::string>> commandLines = {
        {QB_FN_GUARD},
        {QB_FN_GUARD, "4242", "1095216660483", "30064771182", "extra"},
        {QB_FN_GUARD, "1", "1095216660483", "30064771182"},
    };
    for (const auto& commandLine : commandLines) {
        ChildProcess guard(options(commandLine));
        EXPECT_EQ(exitDescription(guard.wait()), "exit 64") << commandLine.size();
        EXPECT_EQ(log(), usageLine);
    }
}

TEST_F(GuardToolTest, ParentKilledPutsBackTheKeyboardMapAsItWas) {
    ASSERT_TRUE(store().write({ours}));
    ASSERT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
    Guarded guarded = startGuardedParent();
    // While the parent lives the guard only waits.
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));

    pid_t parent = guarded.parent->pid();
    guarded.parent->signal(SIGKILL);
    EXPECT_EQ(exitDescription(guarded.parent->wait()), "signal 9");
    EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "exit 0") << log();

    EXPECT_EQ(xvfb.keySymbols(), before);
    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_NE(log().find("[fnguard] info: parent " + std::to_string(parent) + " exited, removed the fn remap"),
              std::string::npos)
        << log();
}

// Handed the application's own copy, the guard restores from it, whatever
// another client wrote to the server's record meanwhile.
TEST_F(GuardToolTest, ParentKilledRestoresFromTheCopyItWasHanded) {
    const std::string rewrites[] = {
        "garbage",
        R"({"mapping": [{"HIDKeyboardModifierMappingSrc": 30064771129, "HIDKeyboardModifierMappingDst": 30064771113}], "fnStandIn": 191, "keys": [{"keyCode": 66, "gives": 65307, "original": [65509]}]})",
        R"({"mapping": [], "fnStandIn": 191, "keys": []})",
    };
    for (const auto& rewrite : rewrites) {
        SCOPED_TRACE(rewrite);
        auto property = application();
        HIDKeyMappingStore own(property);
        ASSERT_TRUE(own.write({ours}));
        ASSERT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
        Guarded guarded = startGuardedParent(property->handOver());
        xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", "UTF8_STRING", rewrite);

        guarded.parent->signal(SIGKILL);
        EXPECT_EQ(exitDescription(guarded.parent->wait()), "signal 9");
        EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "exit 0") << log();
        EXPECT_EQ(xvfb.keySymbols(), before) << log();
        EXPECT_EQ(xvfb.givenBy(xCapsLock), static_cast<KeySym>(XK_Caps_Lock));
        EXPECT_NE(log().find("removed the fn remap"), std::string::npos) << log();
    }
}

// A copy that cannot be used is said, and the server's record serves as the
// hint it is.
TEST_F(GuardToolTest, AnUnusableCopyFallsBackToTheServersRecord) {
    const std::pair<std::string, std::string> copies[] = {
        {"{\"mapping\": [", "saved key map unusable (the record is not JSON), using the X server's record"},
        {"", "no saved key map handed over, using the X server's record"},
    };
    for (const auto& [copy, line] : copies) {
        SCOPED_TRACE(line);
        ASSERT_TRUE(store().write({ours}));
        Guarded guarded = startGuardedParent(copy);
        guarded.parent->signal(SIGKILL);
        guarded.parent->wait();
        EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "exit 0") << log();
        EXPECT_EQ(xvfb.keySymbols(), before);
        EXPECT_NE(log().find("[fnguard] warning: " + line), std::string::npos) << log();
    }
}

TEST_F(GuardToolTest, ParentThatRestoredFirstFindsTheEntryGone) {
    ASSERT_TRUE(store().write({ours}));
    Guarded guarded = startGuardedParent();
    ASSERT_TRUE(store().write({}));  // the application's own restore at quit

    pid_t parent = guarded.parent->pid();
    guarded.parent->closeInput();
    EXPECT_EQ(exitDescription(guarded.parent->wait()), "exit 0");
    EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "exit 0");

    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_EQ(xvfb.keySymbols(), before);
    EXPECT_NE(log().find("parent " + std::to_string(parent) + " exited, fn remap already restored"),
              std::string::npos)
        << log();
}

TEST_F(GuardToolTest, SigtermWhileWaitingEndsItWithoutTouchingTheMapping) {
    ASSERT_TRUE(store().write({ours}));
    Guarded guarded = startGuardedParent();
    ::kill(guarded.guard, SIGTERM);
    // The guard can be reaped here only once its parent is gone.
    guarded.parent->signal(SIGKILL);
    guarded.parent->wait();
    EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "signal 15");

    EXPECT_EQ(store().read(), KeyMapping{ours});
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F19));
    EXPECT_EQ(log(), "");
}

// Started straight from the test, the guard's parent is not the process it
// was given, which therefore counts as gone: the removal runs at once.
TEST_F(GuardToolTest, ParentAlreadyGoneRemovesAtOnceByOutcome) {
    struct Case {
        const char* name;
        std::optional<std::string> record;  // the server's record as another program left it
        std::string display;
        const char* status;
        std::string line;
        std::optional<KeyMapping> after;
    };
    const std::string oursJson = R"({"HIDKeyboardModifierMappingDst": 30064771182,
                                     "HIDKeyboardModifierMappingSrc": 1095216660483})";
    const std::string capsJson = R"({"HIDKeyboardModifierMappingDst": 30064771113,
                                     "HIDKeyboardModifierMappingSrc": 30064771129})";
    // As the application leaves it: the stand-in gives F19 and gave F13.
    const std::string withOurs =
        R"({"mapping": [)" + oursJson + R"(], "fnStandIn": 191, "keys": [{"keyCode": 191, "gives": 65488, "original": [65482]}]})";
    const std::string prefix = "[fnguard] error: parent 2147483646 exited, fn remap not removed: ";
    const std::string gone = "[fnguard] info: parent 2147483646 exited, fn remap already restored";
    const Case cases[] = {
        {"removed", withOurs, xvfb.name(), "exit 0", "[fnguard] info: parent 2147483646 exited, removed the fn remap",
         KeyMapping{}},
        {"not set", std::nullopt, xvfb.name(), "exit 0", gone, std::nullopt},
        {"no display", withOurs, "", "exit 1",
         prefix + "could not read the current mapping: no X display: DISPLAY is not set", std::nullopt},
        // Records that are not ours are hints the guard does not take.
        {"another entry beside ours", R"({"mapping": [)" + oursJson + "," + capsJson + R"(], "fnStandIn": 191, "keys": []})",
         xvfb.name(), "exit 0", "[keymapping] warning: key-mapping record on the X server ignored: the mapping holds more than our one entry",
         std::nullopt},
        {"bad shape", R"({"mapping": [{"a": "b"}], "keys": []})", xvfb.name(), "exit 0",
         "[keymapping] warning: key-mapping record on the X server ignored: a mapping entry is not a source and a destination",
         std::nullopt},
    };
    xvfb.changeKey(standInFn, XK_F19);  // as the application left it
    for (const auto& c : cases) {
        if (c.record) {
            xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", "UTF8_STRING", *c.record);
        } else {
            xvfb.removeRootProperty("_QUILLBOX_KEY_MAPPING");
        }
        auto opts = options({QB_FN_GUARD, "2147483646", "0xFF00000003", "30064771182"});
        opts.environment["DISPLAY"] = c.display;
        ChildProcess guard(opts);
        EXPECT_EQ(exitDescription(guard.wait()), c.status) << c.name;
        EXPECT_NE(log().find(c.line), std::string::npos) << c.name << ": " << log();
        if (c.after) {
            EXPECT_EQ(store().read(), c.after) << c.name;
        }
    }
    EXPECT_EQ(xvfb.givenBy(standInFn), static_cast<KeySym>(XK_F13)) << "what the record said it gave";
}
