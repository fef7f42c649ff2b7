/*
 * Pins how the command line is read, through tables of argument lists and the results they must
 * give. Each row is a complete list with the program path in front, and rows do not depend on one
 * another. Checks of the whole line come first: which switch replaces the launch, what request
 * results, which values are refused. After them come the lookups of single values, from a plain
 * string to the screenshot folder, audio path and timeout, and last the integer parser. The
 * timeout lookup is more lenient than the check: it reads +1500, which the check refuses.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "QuillboxApp/SelfTests/LaunchArguments.hpp"
#include "QuillboxApp/SelfTests/PipelineSelfTestFormat.hpp"

namespace quillbox {
namespace {

using Args = std::vector<std::string>;

// The result follows a fixed order of switches, not their place on the line: the rows rank
// --pill-demo above --correction-selftest, and that above --paste-selftest. Names must match whole
// and in case, so the -window form and capitals give nothing.
TEST(ReplacingLaunchSwitch, TheFirstInTheOrderWinsWhereverItStands) {
    struct Case {
        Args arguments;
        std::optional<std::string_view> expected;
    };
    const std::vector<Case> cases = {
        {{"quillbox"}, std::nullopt},
        {{"quillbox", "--capture-selftest"}, std::nullopt},
        {{"quillbox", "--correction-selftest"}, "--correction-selftest"},
        {{"quillbox", "--paste-selftest", "--correction-selftest"}, "--correction-selftest"},
        {{"quillbox", "--correction-selftest", "--pill-demo"}, "--pill-demo"},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--paste-selftest"}, "--paste-selftest"},
        {{"quillbox", "--correction-selftest-window"}, std::nullopt},
        {{"quillbox", "--CORRECTION-SELFTEST"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // back() needs a non-empty list, which the program path in each row provides.
        EXPECT_EQ(replacingLaunchSwitch(c.arguments), c.expected) << c.arguments.back();
    }
}

// An empty request is what a plain launch gives. Otherwise an unknown switch wins over --help,
// which wins over --version, wherever they stand: "--help --bogus -x" reports --bogus, the first
// unknown one.
TEST(CheckLaunchArguments, UnknownSwitchesComeFirstThenHelpThenVersion) {
    using Kind = LaunchRequest::Kind;
    struct Case {
        Args arguments;
        LaunchRequest expected;
    };
    // Whether an argument is a value depends on the switch before it. --pipeline-selftest takes
    // the next one whatever it is, so "--odd name.wav" passes, while the value of
    // --capture-selftest is optional and --bogus after it is still judged as a switch. A missing
    // value passes here too.
    const std::vector<Case> cases = {
        {{"quillbox"}, {}},
        {{"--bogus"}, {}},  // the program path is no switch
        {{"quillbox", "--help"}, {Kind::help, {}, {}}},
        {{"quillbox", "--version"}, {Kind::version, {}, {}}},
        {{"quillbox", "--version", "--help"}, {Kind::help, {}, {}}},
        {{"quillbox", "--bogus"}, {Kind::unknownSwitch, "--bogus", {}}},
        {{"quillbox", "--help", "--bogus", "-x"}, {Kind::unknownSwitch, "--bogus", {}}},
        {{"quillbox", "-h"}, {Kind::unknownSwitch, "-h", {}}},
        {{"quillbox", "--cleanup-level=light"}, {Kind::unknownSwitch, "--cleanup-level=light", {}}},
        {{"quillbox", "--PASTE-SELFTEST"}, {Kind::unknownSwitch, "--PASTE-SELFTEST", {}}},
        // A switch's value is no switch, whatever it looks like.
        {{"quillbox", "--pipeline-selftest", "--odd name.wav", "--smart-timeout-ms", "5"}, {}},
        {{"quillbox", "--pipeline-selftest"}, {}},
        {{"quillbox", "--capture-selftest", "5"}, {}},
        {{"quillbox", "--capture-selftest", "--bogus"}, {Kind::unknownSwitch, "--bogus", {}}},
        {{"quillbox", "--capture-selftest", "--help"}, {Kind::help, {}, {}}},
        // Arguments that are no switch are the launch's to read.
        {{"quillbox", "take.wav", "-"}, {}},
        {{"quillbox", "--paste-selftest-window"}, {}},
        {{"quillbox", "--pill-demo", "classic"}, {}},
        {{"quillbox", "--pill-slowmo", "0.5", "--pill-demo", "--card-click-test", "--pill-click-test"}, {}},
        // A switch after the diagnostic modes' numbers is one.
        {{"quillbox", "--tap-cycle-selftest", "4", "--globe-probe", "5", "--hotkey-log"}, {}},
        {{"quillbox", "--hotkey-log", "--bogus"}, {Kind::unknownSwitch, "--bogus", {}}},
        {{"quillbox", "--emulation-selftest", "--fn-guard-selftest", "--status-icon", "recording"}, {}},
        {{"quillbox", "--emulation-selftest", "5"}, {}},
        {{"quillbox", "--paste-selftest", "--screenshot-folder", "-shots"}, {}},
    };
    for (const auto& c : cases) {
        const LaunchRequest request = checkLaunchArguments(c.arguments);
        EXPECT_EQ(request, c.expected) << ::testing::PrintToString(c.arguments);
    }
}

TEST(CheckLaunchArguments, AValueTheSwitchDoesNotTakeIsRefused) {
    using Kind = LaunchRequest::Kind;
    struct Case {
        Args arguments;
        LaunchRequest expected;
    };
    // The accepted rows mark the inclusive ends of ranges that the table of refusals in the next
    // test steps just past: 600000 ms, a factor of 0 or 100, 600 seconds, 1 and 20 cycles. Numbers
    // must be finite and fill the whole argument: 1e1 is 10 and passes, 1e309 overflows a double,
    // and " 5" fails on its leading space.
    const std::vector<Case> cases = {
        {{"quillbox", "--capture-selftest", "60"}, {}},
        {{"quillbox", "--capture-selftest", "0.5"}, {}},
        {{"quillbox", "--capture-selftest", "1e1"}, {}},
        {{"quillbox", "--capture-selftest"}, {}},
        {{"quillbox", "--capture-selftest", "0"}, {Kind::invalidValue, "--capture-selftest", "0"}},
        {{"quillbox", "--capture-selftest", "61"}, {Kind::invalidValue, "--capture-selftest", "61"}},
        {{"quillbox", "--capture-selftest", "nan"}, {Kind::invalidValue, "--capture-selftest", "nan"}},
        {{"quillbox", "--capture-selftest", "inf"}, {Kind::invalidValue, "--capture-selftest", "inf"}},
        {{"quillbox", "--capture-selftest", "1e309"}, {Kind::invalidValue, "--capture-selftest", "1e309"}},
        {{"quillbox", "--capture-selftest", "abc"}, {Kind::invalidValue, "--capture-selftest", "abc"}},
        {{"quillbox", "--capture-selftest", " 5"}, {Kind::invalidValue, "--capture-selftest", " 5"}},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "medium"}, {}},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--cleanup-level", "bogus"},
         {Kind::invalidValue, "--cleanup-level", "bogus"}},
        {{"quillbox", "--cleanup-level", "Light"}, {Kind::invalidValue, "--cleanup-level", "Light"}},
        {{"quillbox", "--cleanup-level", ""}, {Kind::invalidValue, "--cleanup-level", ""}},
        {{"quillbox", "--status-icon", "busy"}, {Kind::invalidValue, "--status-icon", "busy"}},
        // A refused value comes before the usage, as an unknown switch does.
        {{"quillbox", "--help", "--capture-selftest", "0"}, {Kind::invalidValue, "--capture-selftest", "0"}},
        {{"quillbox", "--pipeline-selftest", "a.wav", "--smart-timeout-ms", "1500"}, {}},
        {{"quillbox", "--smart-timeout-ms", "0"}, {}},
        {{"quillbox", "--smart-timeout-ms", "600000"}, {}},
        {{"quillbox", "--pill-demo", "hifi", "--pill-slowmo", "100"}, {}},
        {{"quillbox", "--pill-slowmo", "0"}, {}},
        {{"quillbox", "--globe-probe", "600", "--hotkey-log", "2.5"}, {}},
        {{"quillbox", "--tap-cycle-selftest", "1"}, {}},
        {{"quillbox", "--tap-cycle-selftest", "20"}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(checkLaunchArguments(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

// Each switch that takes a number refuses what is no number of its range,
// as the capture self-test does: NaN, a sign, out of range either way,
// empty, not a whole number where it counts; the demo refuses a skin it
// does not have.
TEST(CheckLaunchArguments, OddValuesOfTheDiagnosticSwitchesAreRefused) {
    // The same spelling can pass for one switch and fail for another: 2.5 and 1e1 are refused as
    // cycle counts, though --hotkey-log takes 2.5 and --capture-selftest takes 1e1. Both
    // whole-number switches refuse a plus sign, and skins are matched by case and without
    // trimming.
    const std::vector<std::pair<std::string, std::vector<std::string>>> refused = {
        {"--globe-probe", {"nan", "-5", "0", "601", "1e9", "", " 5", "inf", "abc"}},
        {"--hotkey-log", {"nan", "-5", "0", "601", "", "5s"}},
        {"--tap-cycle-selftest", {"nan", "-4", "0", "21", "50", "", "2.5", "1e1", "+3", "three"}},
        {"--pill-slowmo", {"nan", "-1", "101", "1e30", "", "inf", "2x", " 2", "fast"}},
        {"--smart-timeout-ms", {"nan", "-5", "600001", "99999999999999999999", "", "1.5", "x", "+1500"}},
        {"--pill-demo", {"", "bogus", "Classic", "classic "}},
    };
    for (const auto& [name, values] : refused) {
        for (const std::string& value : values) {
            // The request carries the refused value exactly as given, so an empty or padded one
            // must come back unchanged.
            const LaunchRequest expected{LaunchRequest::Kind::invalidValue, name, value};
            EXPECT_EQ(checkLaunchArguments({"quillbox", name, value}), expected) << name << " \"" << value << "\"";
        }
    }
}

TEST(CheckLaunchArguments, TheFirstSwitchGivenNamesTheRunMode) {
    EXPECT_EQ(firstLaunchSwitch({"quillbox"}), std::nullopt);
    EXPECT_EQ(firstLaunchSwitch({"quillbox", "quillbox://start", "quillbox://open?page=home"}), std::nullopt);
    EXPECT_EQ(firstLaunchSwitch({"quillbox", "quillbox://start", "--hotkey-log", "5"}), "--hotkey-log");
    EXPECT_EQ(firstLaunchSwitch({"quillbox", "--globe-probe", "--status-icon", "idle"}), "--globe-probe");
}

TEST(CheckLaunchArguments, TheUsageNamesEverySwitchAUserCanGive) {
    const std::string usage = launchUsage();
    // Each entry includes the form of the value. The trailing space on switches without one marks
    // where the name ends, so --paste-selftest-window could not stand in for --paste-selftest.
    for (const char* shown : {"--pipeline-selftest <audio file>", "--cleanup-level off|basic|light|medium",
                              "--smart-timeout-ms <integer>", "--capture-selftest [seconds]", "--paste-selftest ",
                              "--correction-selftest ", "--recovery-selftest ", "--pill-demo [skin]", "--pill-slowmo <factor>",
                              "--pill-click-test ", "--card-click-test ", "--globe-probe [seconds]", "--hotkey-log [seconds]",
                              "--emulation-selftest ", "--fn-guard-selftest ", "--tap-cycle-selftest [cycles]",
                              "--status-icon idle|recording|processing|unavailable", "--screenshot-folder <folder>",
                              "--help", "--version"})
        EXPECT_NE(usage.find(shown), std::string::npos) << shown;
    // checkLaunchArguments accepts --paste-selftest-window, yet the usage must not show it; a
    // usage line with "-window" anywhere in it fails here.
    for (const char* hidden : {"-window"})
        EXPECT_EQ(usage.find(hidden), std::string::npos) << hidden;
}

// The screenshots go to the user's cache, or where the switch names; never
// beside the program.
TEST(SelfTestShotFolder, TheCacheOrTheNamedFolder) {
    const std::filesystem::path cache = "/home/ann/.cache";
    // A relative folder is resolved against the working directory, so shots/new becomes a path
    // below this one, while an absolute folder is kept as it is.
    const std::filesystem::path here = std::filesystem::current_path();
    struct Case {
        Args arguments;
        std::filesystem::path expected;
    };
    // An empty name and a switch with nothing after it both fall back to the cache folder instead
    // of giving an empty path.
    const std::vector<Case> cases = {
        {{"/usr/bin/quillbox", "--paste-selftest"}, cache / "Quillbox" / "pill-shots" / "classic"},
        {{"/usr/bin/quillbox", "--recovery-selftest", "--screenshot-folder", "/tmp/shots"}, "/tmp/shots"},
        {{"/usr/bin/quillbox", "--screenshot-folder", "shots/new", "--paste-selftest"}, here / "shots" / "new"},
        {{"/usr/bin/quillbox", "--paste-selftest", "--screenshot-folder", ""}, cache / "Quillbox" / "pill-shots" / "classic"},
        {{"/usr/bin/quillbox", "--paste-selftest", "--screenshot-folder"}, cache / "Quillbox" / "pill-shots" / "classic"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selfTestShotFolder(c.arguments, cache), c.expected) << ::testing::PrintToString(c.arguments);
}

// The lookup does not judge what it finds: the next argument is returned even when it looks like a
// switch, and an empty one comes back as an empty string, distinct from the nullopt for a missing
// one. With light and then medium given, light wins.
TEST(ArgumentValue, TakesTheArgumentAfterTheFirstOccurrenceOnly) {
    struct Case {
        Args arguments;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"quillbox"}, std::nullopt},
        {{"quillbox", "--cleanup-level"}, std::nullopt},
        {{"quillbox", "--cleanup-level", "light"}, "light"},
        {{"quillbox", "--cleanup-level", "light", "--cleanup-level", "medium"}, "light"},
        {{"quillbox", "--cleanup-level", "--smart-timeout-ms"}, "--smart-timeout-ms"},
        {{"quillbox", "--cleanup-level=light"}, std::nullopt},
        {{"quillbox", "--CLEANUP-LEVEL", "light"}, std::nullopt},
        {{"quillbox", "--cleanup-level", ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(argumentValue("--cleanup-level", c.arguments), c.expected) << c.arguments.size();
    }
    // The search starts at index 0, whereas checkLaunchArguments does not judge the program path.
    EXPECT_EQ(argumentValue("quillbox", Args{"quillbox", "x"}), "x");  // the program path counts
}

TEST(PipelineSelfTestSwitches, AudioPathIsTheValueAfterTheSwitch) {
    // An absent switch and one with nothing after it both give nullopt, so a caller cannot tell
    // them apart from this result.
    EXPECT_EQ(PipelineSelfTest::audioPath({"quillbox"}), std::nullopt);
    EXPECT_EQ(PipelineSelfTest::audioPath({"quillbox", "--pipeline-selftest"}), std::nullopt);
    EXPECT_EQ(PipelineSelfTest::audioPath({"quillbox", "--pipeline-selftest", "/tmp/a b.wav"}), "/tmp/a b.wav");
    // A switch right after it is taken as the path: loading it then fails.
    EXPECT_EQ(PipelineSelfTest::audioPath({"quillbox", "--pipeline-selftest", "--cleanup-level", "light"}),
              "--cleanup-level");
}

// The override is a function from a word count to a budget. The whole string must be one optional
// sign and then ASCII digits, so 007 is 7, while a space, a unit or a second sign gives no
// override at all.
TEST(PipelineSelfTestSwitches, SmartTimeoutIsAStrictSignedInteger) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    struct Case {
        std::string value;
        std::optional<nanoseconds> budget;
    };
    // Budgets are compared in nanoseconds, so the limit is reached long before the milliseconds
    // run out of 64 bits. 4611686018427 ms is about 4.61e18 ns, near half of what a signed 64-bit
    // count holds, and is kept; one millisecond more is cut to longestBudget. A number that does
    // not fit 64 bits at all is refused instead of being cut.
    const std::vector<Case> cases = {
        {"1500", milliseconds(1500)},
        {"+1500", milliseconds(1500)},
        {"-5", milliseconds(-5)},
        {"0", milliseconds(0)},
        {"007", milliseconds(7)},
        {"1.5", std::nullopt},
        {"15ms", std::nullopt},
        {" 1500", std::nullopt},
        {"1500 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"٣", std::nullopt},  // a digit, but not an ASCII one
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        // Fits 64 bits as milliseconds but not as a deadline: saturates.
        {"9223372036854775807", PipelineSelfTest::longestBudget},
        {"-9223372036854775808", -PipelineSelfTest::longestBudget},
        {"4611686018427", milliseconds(4611686018427)},
        {"4611686018428", PipelineSelfTest::longestBudget},
    };
    for (const auto& c : cases) {
        const auto budget = PipelineSelfTest::smartTimeoutOverride({"quillbox", "--smart-timeout-ms", c.value});
        // This has to be an ASSERT: if only the expected side were empty, the lines below would
        // dereference an empty optional.
        ASSERT_EQ(budget.has_value(), c.budget.has_value()) << "'" << c.value << "'";
        if (!budget) continue;
        // The word count is ignored.
        EXPECT_EQ((*budget)(0), *c.budget) << c.value;
        // A second, different count shows that the match above was not owed to a count of 0.
        EXPECT_EQ((*budget)(400), *c.budget) << c.value;
    }
    EXPECT_FALSE(PipelineSelfTest::smartTimeoutOverride({"quillbox"}));
    EXPECT_FALSE(PipelineSelfTest::smartTimeoutOverride({"quillbox", "--smart-timeout-ms"}));
}

TEST(PipelineSelfTestSwitches, StrictIntegerLimits) {
    // The magnitude of INT64_MIN is one above INT64_MAX, so a parser that read the digits as a
    // positive int64 and negated them last would overflow on the next case.
    EXPECT_EQ(PipelineSelfTest::parseStrictInteger("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(PipelineSelfTest::parseStrictInteger("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(PipelineSelfTest::parseStrictInteger("-0"), 0);
}

}  // namespace
}  // namespace quillbox
