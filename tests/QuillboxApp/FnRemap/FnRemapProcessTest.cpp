// The application and the guard tool as real processes over the keyboard map
// of a real X server (an Xvfb of the test's own).

#include <signal.h>
#include <unistd.h>

#include <sstream>

#include <gtest/gtest.h>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "Platform/KeyMapping/X11KeyMappingProperty.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/PreferenceKeys.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"
// After the rest: Xlib's macros would clash with them.
#include "support/Xvfb.hpp"

#include <X11/keysym.h>
#include "support/KeyMappingEntries.hpp"

using namespace quillbox;
using test::ChildProcess;
namespace M = FnRemapMapping;

namespace {

using test::ours;
constexpr std::uint8_t standInFn = 191;  // F13 stands in for Fn

class FnRemapProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ChildProcess::becomeSubreaper(); }
    void SetUp() override {
        if (!xvfb.running()) GTEST_SKIP() << "Xvfb could not be started";
    }

    HIDKeyMappingStore store() const {
        return HIDKeyMappingStore(std::make_shared<X11KeyMappingProperty>(X11KeyMappingProperty::Configuration{
            xvfb.name(), standInFn, dir / "runtime" / "quillbox" / "key-mapping.lock",
            X11KeyMappingRecord::Entry{M::fnSource, M::fnDestination}}));
    }
    KeySym standInGives() const { return xvfb.givenBy(standInFn); }
    std::filesystem::path preferencesFile() const { return dir / "config" / "Quillbox" / "preferences.json"; }

    // The application with its folders in `home` (another user's, or
    // another session's, when it is not the test's folder).
    std::unique_ptr<ChildProcess> child(const std::string& mode, const std::string& errors = "stderr",
                                        const std::filesystem::path& home = {}) const {
        const std::filesystem::path folder = home.empty() ? dir.path() : home;
        return std::make_unique<ChildProcess>(ChildProcess::Options{
            {QB_FN_REMAP_CHILD, QB_FN_GUARD, std::to_string(standInFn), mode},
            {{"DISPLAY", xvfb.name()},
             {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
             {"XDG_CONFIG_HOME", (folder / "config").string()},
             {"HOME", folder.string()}},
            dir / errors});
    }

    // Starts the application; the guard's process id once it is waiting.
    pid_t startApplication(std::unique_ptr<ChildProcess>& application) const {
        application = child("run");
        auto line = application->readLine();
        EXPECT_TRUE(line && line->starts_with("ready ")) << (line ? *line : "no line");
        if (!line || !line->starts_with("ready ")) return -1;
        pid_t guard = std::stoi(line->substr(6));
        EXPECT_TRUE(ChildProcess::waitUntilBlocked(guard, QB_FN_GUARD));
        return guard;
    }

    bool savedKeysPresent() const {
        FilePreferences preferences(preferencesFile());
        return preferences.object(prefs::keys::fnRemapApplied).has_value() ||
               preferences.object(prefs::keys::fnRemapOriginal).has_value();
    }

    // The guards whose application has died, ended ones included: this
    // process reaps them. Known by their command name (which a zombie keeps),
    // cut to the kernel's 15 characters.
    static std::vector<pid_t> orphanedGuards() {
        const std::string command = std::filesystem::path(QB_FN_GUARD).filename().string().substr(0, 15);
        std::vector<pid_t> guards;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const std::string stat = test::readText(entry.path() / "stat");
            const auto open = stat.find('('), close = stat.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open) continue;
            std::istringstream fields(stat.substr(close + 1));
            std::string state;
            pid_t parent = 0;
            if (stat.substr(open + 1, close - open - 1) == command && fields >> state >> parent &&
                parent == ::getpid())
                guards.push_back(std::stoi(name));
        }
        return guards;
    }

    std::string exitOf(ChildProcess& process) const {
        auto status = process.wait();
        if (!status) return "still running";
        if (status->exitCode) return "exit " + std::to_string(*status->exitCode);
        return "signal " + std::to_string(status->terminatingSignal.value_or(0));
    }

    test::Xvfb xvfb;
    test::TempDir dir;
};

}  // namespace

TEST_F(FnRemapProcessTest, SigintRestoresTheMappingAndExitsZero) {
    // Our entry sits in the map from a crash that came before the remap's
    // state was saved: the server's record says what the key gave before.
    const auto before = xvfb.keySymbols();
    ASSERT_TRUE(store().write({ours}));
    std::unique_ptr<ChildProcess> application;
    pid_t guard = startApplication(application);
    EXPECT_EQ(store().read(), KeyMapping{ours});
    EXPECT_EQ(standInGives(), static_cast<KeySym>(XK_F19));
    EXPECT_TRUE(savedKeysPresent());

    application->signal(SIGINT);
    EXPECT_EQ(exitOf(*application), "exit 0") << test::readText(dir / "stderr");
    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_EQ(xvfb.keySymbols(), before);
    EXPECT_FALSE(savedKeysPresent());
    // The guard ends as well, and changes nothing.
    auto status = ChildProcess::waitForChild(guard);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 0);
    EXPECT_EQ(xvfb.keySymbols(), before);
}

TEST_F(FnRemapProcessTest, SigtermRestoresAsWell) {
    const auto before = xvfb.keySymbols();
    std::unique_ptr<ChildProcess> application;
    pid_t guard = startApplication(application);
    EXPECT_EQ(standInGives(), static_cast<KeySym>(XK_F19));
    application->signal(SIGTERM);
    EXPECT_EQ(exitOf(*application), "exit 0");
    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_EQ(xvfb.keySymbols(), before);
    EXPECT_TRUE(ChildProcess::waitForChild(guard));
}

TEST_F(FnRemapProcessTest, KilledApplicationIsRepairedByTheGuardAndTheNextLaunch) {
    const KeySym standInBefore = standInGives();
    std::unique_ptr<ChildProcess> application;
    pid_t guard = startApplication(application);
    // Another client rewrites the record while the application runs.
    xvfb.setRootProperty("_QUILLBOX_KEY_MAPPING", "UTF8_STRING", "garbage");

    application->signal(SIGKILL);
    EXPECT_EQ(exitOf(*application), "signal 9");
    auto status = ChildProcess::waitForChild(guard);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 0);
    // The guard put the key back from the copy it was handed; the saved
    // keys wait for the next launch.
    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_EQ(standInGives(), standInBefore);
    EXPECT_TRUE(savedKeysPresent());

    auto next = child("launch");
    EXPECT_EQ(next->readLine(), "restored");
    EXPECT_EQ(exitOf(*next), "exit 0");
    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_EQ(standInGives(), standInBefore);
    EXPECT_FALSE(savedKeysPresent());
}

// Killed the moment its remap is written, before it has handed the guard
// anything: the guard already watches, and puts the key back from the X
// server's record.
TEST_F(FnRemapProcessTest, KilledRightAfterTheRemapIsWrittenIsRepairedByTheGuard) {
    const auto before = xvfb.keySymbols();
    auto application = child("killed-at-write");
    EXPECT_EQ(exitOf(*application), "signal 9") << test::readText(dir / "stderr");
    const auto guards = orphanedGuards();
    ASSERT_EQ(guards.size(), 1u) << "no guard watched the remap: the key stays remapped";
    auto status = ChildProcess::waitForChild(guards.front());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->exitCode, 0);
    EXPECT_EQ(store().read(), KeyMapping{});
    EXPECT_EQ(xvfb.keySymbols(), before);
    EXPECT_TRUE(savedKeysPresent()) << "the saved keys wait for the next launch";
}

// A launch beside an application that holds the remap (one that shares its
// preferences but not its runtime folder, so the instance lock does not
// keep it out) leaves that remap alone and does not call it left behind.
TEST_F(FnRemapProcessTest, ALaunchBesideTheApplicationLeavesItsRemapAlone) {
    std::unique_ptr<ChildProcess> application;
    pid_t guard = startApplication(application);
    ASSERT_EQ(standInGives(), static_cast<KeySym>(XK_F19));

    auto beside = child("launch", "beside-stderr");
    EXPECT_EQ(beside->readLine(), "failed(the remap belongs to process " + std::to_string(application->pid()) +
                                      ", which is still running)");
    EXPECT_EQ(exitOf(*beside), "exit 0");
    const std::string said = test::readText(dir / "beside-stderr");
    EXPECT_EQ(said.find("left applied by a previous run"), std::string::npos) << said;
    EXPECT_NE(said.find("fn remap is held by process " + std::to_string(application->pid())), std::string::npos)
        << said;
    EXPECT_EQ(standInGives(), static_cast<KeySym>(XK_F19)) << "the application's remap stays";
    EXPECT_TRUE(savedKeysPresent());

    application->signal(SIGTERM);
    EXPECT_EQ(exitOf(*application), "exit 0");
    EXPECT_TRUE(ChildProcess::waitForChild(guard));
    EXPECT_FALSE(savedKeysPresent());
}

// A second Quillbox on the display with folders of its own (another user's,
// or the same user's with another runtime folder): the display says who
// holds the key map, so the second neither remaps nor guards, says so in one
// line, and its quit leaves the first's key as it is. Once the first has
// quit, the display's hold is free again.
TEST_F(FnRemapProcessTest, ASecondQuillboxOnTheDisplayLeavesTheFirstsKeyAlone) {
    const auto before = xvfb.keySymbols();
    std::unique_ptr<ChildProcess> application;
    pid_t guard = startApplication(application);
    ASSERT_EQ(standInGives(), static_cast<KeySym>(XK_F19));

    auto second = child("run", "second-stderr", dir / "second");
    EXPECT_EQ(second->readLine(), "ready none");
    second->signal(SIGTERM);
    EXPECT_EQ(exitOf(*second), "exit 0");
    EXPECT_EQ(standInGives(), static_cast<KeySym>(XK_F19)) << "the first's key stays";
    const std::string said = test::readText(dir / "second-stderr");
    const std::string line = "the dictation key F13 is held by the Quillbox of process " +
                             std::to_string(application->pid()) + ", user " + std::to_string(::getuid()) +
                             ", runtime folder " + (dir / "runtime" / "quillbox").string() +
                             " on this display; this Quillbox leaves the key map and the key to it";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    EXPECT_EQ(said.find("fn remap"), std::string::npos) << "nothing more is said: " << said;

    application->signal(SIGTERM);
    EXPECT_EQ(exitOf(*application), "exit 0");
    EXPECT_TRUE(ChildProcess::waitForChild(guard));
    EXPECT_EQ(xvfb.keySymbols(), before);

    auto third = child("run", "third-stderr", dir / "second");
    auto ready = third->readLine();
    EXPECT_TRUE(ready && ready->starts_with("ready ") && *ready != "ready none")
        << test::readText(dir / "third-stderr");
    EXPECT_EQ(standInGives(), static_cast<KeySym>(XK_F19));
    third->signal(SIGTERM);
    EXPECT_EQ(exitOf(*third), "exit 0");
    EXPECT_EQ(xvfb.keySymbols(), before);
}
