#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

// The argument right after the first argument equal to `flag` (the program
// path counts as an argument too). None when no argument equals the flag or
// when the first one that does is the last. The value is returned whatever it
// looks like, even when it starts with "--"; later occurrences are ignored.
std::optional<std::string> argumentValue(std::string_view flag, const std::vector<std::string>& arguments);

// Whether one of the arguments equals the switch exactly.
bool hasArgument(std::string_view flag, const std::vector<std::string>& arguments);

// Where the desktop self-tests ("--paste-selftest", "--recovery-selftest")
// write their screenshots: the folder named after "--screenshot-folder"
// (relative to the working folder), else "Quillbox/pill-shots/classic" in the
// user's cache folder. The program's own folder is never written: an install
// owned by root could not take the files, and removing it would leave them.
inline constexpr std::string_view screenshotFolderSwitch = "--screenshot-folder";
std::filesystem::path selfTestShotFolder(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& cacheHome);
// Makes that folder and the missing folders above it (mode 0700); when it
// cannot, the line that says why ("the screenshot folder <folder> could not
// be made: <path> is not a folder"), and the check of the screenshot then
// finds no file.
std::optional<std::string> makeShotFolder(const std::filesystem::path& folder);

// The launch switches that replace the normal start, in the order they are
// tested: the first one present wins.
inline constexpr std::string_view replacingLaunchSwitches[] = {"--pill-demo", "--correction-selftest",
                                                               "--paste-selftest", "--recovery-selftest",
                                                               "--pipeline-selftest"};
// The first of those switches that is present; none without one.
std::optional<std::string_view> replacingLaunchSwitch(const std::vector<std::string>& arguments);

// What the command line asks for before anything is opened or started.
struct LaunchRequest {
    enum class Kind { run, help, version, unknownSwitch, invalidValue };
    Kind kind = Kind::run;
    // The first argument that names no switch of this build (unknownSwitch),
    // or the switch whose value this build does not take (invalidValue).
    std::string unknownSwitch;
    // The value refused (invalidValue).
    std::string value;

    bool operator==(const LaunchRequest&) const = default;
};

// Checks the arguments after the program path: each one that starts with
// "-" must be a switch of this build, except the value after a switch that
// takes one ("--pipeline-selftest <file>": the next argument whatever it is;
// "--capture-selftest [seconds]": the next one unless it starts with "-";
// "--tap-cycle-selftest [cycles]" and the probes' "[seconds]": the next one
// unless it starts with "--", so that "-4" is a value).
// Other arguments are left to the launch. A value given must be one the
// switch takes: one of the words its usage lists ("off|basic|light|medium"),
// a skin's name for "--pill-demo", or a number in the range its usage gives
// ("--capture-selftest": seconds above 0 and at most 60; the probes: at most
// 600; "--tap-cycle-selftest": 1 to 20 cycles; "--pill-slowmo": 0 to 100;
// "--smart-timeout-ms": 0 to 600000).
// The first unknown switch or refused value comes before "--help", which
// comes before "--version".
LaunchRequest checkLaunchArguments(const std::vector<std::string>& arguments);

// The first switch of this build that the command line gives (values and
// other arguments aside); none for a plain start or one with URLs only.
std::optional<std::string> firstLaunchSwitch(const std::vector<std::string>& arguments);

// The usage text: what a start without a switch does, and the switches this
// build has, one per line with its value and what it does.
std::string launchUsage();

// The numbers a switch takes: from `lowest` (itself too, unless excluded)
// to `highest`, whole numbers only where asked.
struct LaunchRange {
    enum class Least { included, excluded };
    enum class Whole { no, yes };
    double lowest;
    double highest;
    Least least = Least::included;
    Whole whole = Whole::no;
};

// The number a switch's text gives: a plain decimal number in C notation (no
// spaces, no sign, neither infinite nor NaN; digits alone for a whole
// number) in the range; none otherwise.
std::optional<double> launchNumber(std::string_view text, const LaunchRange& range);
// The number of seconds: above 0 and at most `longest`.
std::optional<double> launchSeconds(std::string_view text, double longest);

}  // namespace quillbox
