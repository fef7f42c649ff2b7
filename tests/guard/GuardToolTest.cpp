#include <signal.h>

#include <gtest/gtest.h>

#include "FnRemapKit/KeyMappingStore.hpp"
#include "QuillboxCore/Support/Files/Files.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempDir.hpp"

using namespace quillbox;
using test::ChildProcess;
namespace M = FnRemapMapping;

namespace {

const KeyMappingEntry ours = M::entry(M::fnSource, M::fnDestination);
const KeyMappingEntry capsToEscape = M::entry(0x700000039, 0x700000029);
const KeyMappingEntry fnToF18 = M::entry(M::fnSource, 0x70000006D);
const std::string usageLine = "usage: quillbox-fn-guard <parent-pid> <src-usage> <dst-usage>\n";

class GuardToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ChildProcess::becomeSubreaper(); }

    std::filesystem::path mappingFile() const { return dir / "runtime" / "quillbox" / "key-mapping.json"; }
    HIDKeyMappingStore store() const { return HIDKeyMappingStore(mappingFile()); }
    std::string log() const { return test::readText(dir / "stderr"); }

    ChildProcess::Options options(std::vector<std::string> arguments) const {
        return {std::move(arguments),
                {{"XDG_RUNTIME_DIR", (dir / "runtime").string()}, {"HOME", dir.path().string()}},
                dir / "stderr"};
    }

    // The guard started by a stand-in application; its process id is read
    // once the guard is waiting.
    struct Guarded {
        std::unique_ptr<ChildProcess> parent;
        pid_t guard = -1;
    };
    Guarded startGuardedParent() {
        Guarded result;
        result.parent = std::make_unique<ChildProcess>(
            options({QB_GUARD_PARENT, QB_FN_GUARD, std::to_string(M::fnSource), std::to_string(M::fnDestination)}));
        auto line = result.parent->readLine();
        EXPECT_TRUE(line);
        if (line) result.guard = std::stoi(*line);
        EXPECT_TRUE(ChildProcess::waitUntilBlocked(result.guard, QB_FN_GUARD));
        return result;
    }

    test::TempDir dir;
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

TEST_F(GuardToolTest, ParentKilledRemovesOnlyOurEntry) {
    ASSERT_TRUE(store().write({fnToF18, capsToEscape, ours, capsToEscape}));
    Guarded guarded = startGuardedParent();
    // While the parent lives the guard only waits.
    EXPECT_EQ(store().read(), (KeyMapping{fnToF18, capsToEscape, ours, capsToEscape}));

    pid_t parent = guarded.parent->pid();
    guarded.parent->signal(SIGKILL);
    EXPECT_EQ(exitDescription(guarded.parent->wait()), "signal 9");
    EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "exit 0");

    EXPECT_EQ(store().read(), (KeyMapping{fnToF18, capsToEscape, capsToEscape}));
    EXPECT_NE(log().find("[fnguard] info: parent " + std::to_string(parent) + " exited, removed the fn remap"),
              std::string::npos)
        << log();
}

TEST_F(GuardToolTest, ParentThatRestoredFirstFindsTheEntryGone) {
    ASSERT_TRUE(store().write({capsToEscape, ours}));
    Guarded guarded = startGuardedParent();
    ASSERT_TRUE(store().write({capsToEscape, fnToF18}));  // the application's own restore at quit

    pid_t parent = guarded.parent->pid();
    guarded.parent->closeInput();
    EXPECT_EQ(exitDescription(guarded.parent->wait()), "exit 0");
    EXPECT_EQ(exitDescription(ChildProcess::waitForChild(guarded.guard)), "exit 0");

    EXPECT_EQ(store().read(), (KeyMapping{capsToEscape, fnToF18}));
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
    EXPECT_EQ(log(), "");
}

// Started straight from the test, the guard's parent is not the process it
// was given, which therefore counts as gone: the removal runs at once.
TEST_F(GuardToolTest, ParentAlreadyGoneRemovesAtOnceByOutcome) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        bool refuseWrites;
        const char* status;
        const char* line;
        std::optional<std::string> fileAfter;
    };
    const std::string withOurs = R"([{"HIDKeyboardModifierMappingDst": 30064771182,
                                      "HIDKeyboardModifierMappingSrc": 1095216660483}, {"a": 1}])";
    const Case cases[] = {
        {"removed", withOurs, false, "exit 0", "[fnguard] info: parent 2147483646 exited, removed the fn remap",
         "[\n  {\n    \"a\": 1\n  }\n]\n"},
        {"not set", std::nullopt, false, "exit 0", "[fnguard] info: parent 2147483646 exited, fn remap already restored",
         std::nullopt},
        {"refused", withOurs, true, "exit 1",
         "[fnguard] error: parent 2147483646 exited, fn remap not removed: the HID system refused the write", withOurs},
        {"bad shape", R"([{"a": "b"}])", false, "exit 1",
         "[fnguard] error: parent 2147483646 exited, fn remap not removed: could not read the current mapping: "
         "unsupportedShape",
         R"([{"a": "b"}])"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(mappingFile());
        if (c.file) writeFileAtomically(mappingFile(), *c.file);
        auto opts = options({QB_FN_GUARD, "2147483646", "0xFF00000003", "30064771182"});
        if (c.refuseWrites) opts.environment["QUILLBOX_KEY_MAPPING_REFUSE_WRITES"] = "1";
        ChildProcess guard(opts);
        EXPECT_EQ(exitDescription(guard.wait()), c.status) << c.name;
        EXPECT_NE(log().find(c.line), std::string::npos) << c.name << ": " << log();
        if (c.fileAfter) EXPECT_EQ(test::readText(mappingFile()), *c.fileAfter) << c.name;
        else EXPECT_FALSE(std::filesystem::exists(mappingFile())) << c.name;
    }
}
