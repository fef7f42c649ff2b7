/*
 * Reads the command line against one table of switches. givenSwitches() walks the arguments and
 * pairs each switch with the value it takes, checkLaunchArguments() turns that list into a request
 * to run, to show help or the version, or to refuse, and launchUsage() prints the same table. The
 * numeric checks all end in launchNumber(). The remaining functions look up raw arguments without
 * the table, and two of them choose and make the screenshot folder.
 */
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "QuillboxApp/Pill/PillTypes.hpp"
#include "Support/Files/Files.hpp"

namespace quillbox {

namespace {

// A switch of this build: its value, and a line of the usage text (none for
// the switches that are not for users: the self-tests' own test windows).
struct LaunchSwitch {
    // optional: the next argument unless it starts with "-"; number: the
    // next one unless it starts with "--" (a negative number is a value).
    enum class Value { none, required, optional, number };
    std::string_view name;
    Value value;
    // Shown in the usage text and also read by takesValue(): a list such as "a|b" that does not
    // open with "<" or "[" is the set of accepted words, so an edit here changes what the switch
    // takes.
    std::string_view argument;
    std::string_view help;
    // The numbers the switch takes; none where its value is not a number.
    std::optional<LaunchRange> range = std::nullopt;
};

// The lower end is excluded, so "0" is refused while "0.5" and "60" pass.
constexpr LaunchRange captureSeconds{0, 60, LaunchRange::Least::excluded};
constexpr LaunchRange probeSeconds{0, 600, LaunchRange::Least::excluded};

// Lookup, value checks and usage text all read this table, and the usage keeps its order. The
// limits named in the help texts are written by hand, so they have to change together with the
// ranges.
constexpr LaunchSwitch launchSwitches[] = {
    {"--pipeline-selftest", LaunchSwitch::Value::required, "<audio file>",
     "dictate the file into a new history in the temporary directory"},
    {"--cleanup-level", LaunchSwitch::Value::required, "off|basic|light|medium",
     "the cleanup level of that dictation"},
    {"--smart-timeout-ms", LaunchSwitch::Value::required, "<integer>",
     "a fixed time budget in milliseconds (0 to 600000) for the language-model cleanup",
     LaunchRange{0, 600'000, LaunchRange::Least::included, LaunchRange::Whole::yes}},
    {"--capture-selftest", LaunchSwitch::Value::optional, "[seconds]",
     "record the microphone for 2 s (or 0 < seconds <= 60) and report it", captureSeconds},
    {"--paste-selftest", LaunchSwitch::Value::none, "",
     "paste into a test window with the text inserter (X11, AT-SPI)"},
    {"--correction-selftest", LaunchSwitch::Value::none, "",
     "learn from a correction once on a test window (X11, AT-SPI)"},
    {"--recovery-selftest", LaunchSwitch::Value::none, "",
     "replay crash recovery, queued takes, the length limit and a lost microphone (X11, AT-SPI)"},
    {"--screenshot-folder", LaunchSwitch::Value::required, "<folder>",
     "with --paste-selftest or --recovery-selftest: write the screenshots there (by default in "
     "$XDG_CACHE_HOME/Quillbox/pill-shots/classic)"},
    {"--pill-demo", LaunchSwitch::Value::optional, "[skin]",
     "play the overlay's tour (classic|glass|matrix|minimal|hifi) and quit"},
    {"--pill-slowmo", LaunchSwitch::Value::required, "<factor>",
     "with --pill-demo: the tour that many times slower (0 to 100)", LaunchRange{0, 100}},
    {"--pill-click-test", LaunchSwitch::Value::none, "", "with --pill-demo: click the pill's controls"},
    {"--card-click-test", LaunchSwitch::Value::none, "", "with --pill-demo: click the cards' controls instead"},
    {"--globe-probe", LaunchSwitch::Value::number, "[seconds]",
     "remap F13, log every key event and gesture for 30 s (or 0 < seconds <= 600), put the key map back",
     probeSeconds},
    {"--hotkey-log", LaunchSwitch::Value::number, "[seconds]",
     "log every key event and gesture for 30 s (or 0 < seconds <= 600) without the remap", probeSeconds},
    {"--emulation-selftest", LaunchSwitch::Value::none, "",
     "check the remap, the key emulation and the input counter on this X server, then quit"},
    {"--fn-guard-selftest", LaunchSwitch::Value::none, "",
     "turn the remap on, off, on, off with the guard tool, logging each step, then quit"},
    {"--tap-cycle-selftest", LaunchSwitch::Value::number, "[cycles]",
     "start and stop the key listener 3 times (or 1 to 20), then quit",
     LaunchRange{1, 20, LaunchRange::Least::included, LaunchRange::Whole::yes}},
    {"--status-icon", LaunchSwitch::Value::required, "idle|recording|processing|unavailable",
     "show that status icon whatever the state"},
    {"--help", LaunchSwitch::Value::none, "", "show this text"},
    {"--version", LaunchSwitch::Value::none, "", "show the version"},
    {"--paste-selftest-window", LaunchSwitch::Value::none, "", ""},
    {"--correction-selftest-window", LaunchSwitch::Value::none, "", ""},
    {"--recovery-selftest-window", LaunchSwitch::Value::none, "", ""},
};

// Names are compared whole, so "--hel" and "--help=1" find nothing. The pointer leads into the
// constant table and stays valid for the whole run.
const LaunchSwitch* launchSwitch(std::string_view name) {
    for (const LaunchSwitch& known : launchSwitches)
        if (known.name == name) return &known;
    return nullptr;
}

// Whether the switch takes the value: a number in its range where it takes
// numbers, a skin's name for the pill demo, one of the words of its usage
// where it lists them; any other value is the launch's to read.
bool takesValue(const LaunchSwitch& known, std::string_view value) {
    // A range decides alone, before the argument text is looked at; "<integer>" is then just a
    // label for the usage.
    if (known.range) return launchNumber(value, *known.range).has_value();
    if (known.name == "--pill-demo") return fromRawValue<PillSkinKind>(value).has_value();
    if (known.argument.find('|') == std::string_view::npos || known.argument.starts_with("<") ||
        known.argument.starts_with("["))
        return true;
    // For "light" in "off|basic|light|medium" the loop compares "off", then "basic", then matches.
    // The last word has no bar after it, so substr takes the rest whole and the empty view ends
    // the loop.
    std::string_view words = known.argument;
    while (!words.empty()) {
        const auto bar = words.find('|');
        if (words.substr(0, bar) == value) return true;
        words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
    }
    return false;
}

// A switch as the command line gives it: its entry (none for a switch this
// build does not have) and the value it took.
struct GivenSwitch {
    // The name and the value are views into the caller's arguments, so an entry must not outlive
    // that vector; functions that hand them on copy them into strings.
    std::string_view name;
    const LaunchSwitch* known;
    std::optional<std::string_view> value;
};

// The switches after the program path in order, up to the first unknown one.
std::vector<GivenSwitch> givenSwitches(const std::vector<std::string>& arguments) {
    std::vector<GivenSwitch> given;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // Plain words, URLs and a lone "-" are passed over. The size test comes first because
        // front() needs a string that is not empty.
        if (argument.size() < 2 || argument.front() != '-') continue;
        const LaunchSwitch* known = launchSwitch(argument);
        given.push_back({argument, known, std::nullopt});
        // The unknown switch is already in the list, where the check finds it. Reading stops there
        // since nothing tells whether the next argument would be its value.
        if (!known) break;
        const bool hasNext = index + 1 < arguments.size();
        // After "--tap-cycle-selftest", "-4" is taken as the value and later refused by the range;
        // after "--capture-selftest" it is left alone and read as an unknown switch. A required
        // value is taken whatever it looks like, so "--cleanup-level --help" refuses "--help" as a
        // level and shows no help.
        const bool takesNext =
            hasNext && ((known->value == LaunchSwitch::Value::required) ||
                        (known->value == LaunchSwitch::Value::optional && !arguments[index + 1].starts_with("-")) ||
                        (known->value == LaunchSwitch::Value::number && !arguments[index + 1].starts_with("--")));
        // Moving the index on here keeps the value from being read again as a switch.
        if (takesNext) given.back().value = arguments[++index];
    }
    return given;
}

}  // namespace

LaunchRequest checkLaunchArguments(const std::vector<std::string>& arguments) {
    bool help = false;
    bool version = false;
    // Errors return at once, while help and version are only noted until the loop ends. That way
    // "--help --bogus" reports "--bogus" instead of showing the help.
    for (const GivenSwitch& given : givenSwitches(arguments)) {
        if (!given.known) return {LaunchRequest::Kind::unknownSwitch, std::string(given.name), {}};
        if (given.value && !takesValue(*given.known, *given.value))
            return {LaunchRequest::Kind::invalidValue, std::string(given.name), std::string(*given.value)};
        help = help || given.name == "--help";
        version = version || given.name == "--version";
    }
    if (help) return {LaunchRequest::Kind::help, {}, {}};
    if (version) return {LaunchRequest::Kind::version, {}, {}};
    return {};
}

std::optional<std::string> firstLaunchSwitch(const std::vector<std::string>& arguments) {
    const auto given = givenSwitches(arguments);
    if (given.empty()) return std::nullopt;
    return std::string(given.front().name);
}

std::string launchUsage() {
    std::string text =
        "Usage: quillbox [switch]\n"
        "\n"
        "Without a switch, on an X11 desktop: push-to-talk dictation into the focused application, one instance\n"
        "per user session (a second start says so and ends). Hold F13 to talk, double-tap it to lock.\n"
        "\n"
        "With a quillbox: URL (quillbox://start, stop, toggle, cancel, copy-last, paste-last, or\n"
        "quillbox://open?page=<page>): hands it to the running instance, or starts with it.\n"
        "\n"
        "Switches:\n";
    for (const LaunchSwitch& known : launchSwitches) {
        // An empty help text is what keeps the self-tests' window switches out of the usage.
        if (known.help.empty()) continue;
        std::string head = "  " + std::string(known.name);
        if (!known.argument.empty()) head += " " + std::string(known.argument);
        text += head;
        constexpr std::size_t column = 42;
        // Descriptions start at column 42: "  --help" has 8 characters and gets 34 spaces. A head
        // of 42 characters or more, such as that of "--status-icon", stays alone on its line and
        // its description goes below it. The size test also keeps the unsigned subtraction from
        // wrapping.
        text += head.size() < column ? std::string(column - head.size(), ' ') : "\n" + std::string(column, ' ');
        text += std::string(known.help) + "\n";
    }
    return text;
}

std::optional<double> launchNumber(std::string_view text, const LaunchRange& range) {
    // from_chars takes "nan", "inf" and a leading "-"; none of them is a value here.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
        return std::nullopt;
    // The spelling is tested, not the value: "10" passes, while "10.0" and "1e1" are refused
    // although they are whole.
    if (range.whole == LaunchRange::Whole::yes &&
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Text left over, as in "2s", moves stop away from end, and a number too large for a double,
    // such as "1e999", comes back as an error.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    // Only the lower end can be excluded; the highest number is part of the range in both cases.
    const bool belowLeast = range.least == LaunchRange::Least::excluded ? value <= range.lowest : value < range.lowest;
    if (belowLeast || value > range.highest) return std::nullopt;
    return value;
}

std::optional<double> launchSeconds(std::string_view text, double longest) {
    return launchNumber(text, LaunchRange{0, longest, LaunchRange::Least::excluded});
}

std::optional<std::string> argumentValue(std::string_view flag, const std::vector<std::string>& arguments) {
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

std::filesystem::path selfTestShotFolder(const std::vector<std::string>& arguments,
                                         const std::filesystem::path& cacheHome) {
    const std::optional<std::string> named = argumentValue(screenshotFolderSwitch, arguments);
    // An empty folder name counts as none given and falls through to the cache folder. The path is
    // made absolute here, so a later change of the working folder does not move it.
    if (named && !named->empty()) return std::filesystem::absolute(*named);
    return cacheHome / "Quillbox" / "pill-shots" / "classic";
}

std::optional<std::string> makeShotFolder(const std::filesystem::path& folder) {
    try {
        createPrivateDirectories(folder);
        // No value means success; a returned string is the reason for the failure, so testing the
        // result like a bool reads the opposite way round.
        return std::nullopt;
    } catch (const std::filesystem::filesystem_error& error) {
        const std::string cause = error.code() == std::errc::not_a_directory
                                      ? error.path1().string() + " is not a folder"
                                      : error.path1().string() + ": " + error.code().message();
        return "the screenshot folder " + folder.string() + " could not be made: " + cause;
    }
}

// Compares every argument, the program path and the values of other switches included, because the
// table is not consulted here.
bool hasArgument(std::string_view flag, const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<std::string_view> replacingLaunchSwitch(const std::vector<std::string>& arguments) {
    // The order of the constant list decides, not that of the command line: "--paste-selftest
    // --pill-demo" gives "--pill-demo". The view returned points into that list, so it does not
    // depend on the arguments' lifetime.
    for (const std::string_view flag : replacingLaunchSwitches) {
        if (hasArgument(flag, arguments)) return flag;
    }
    return std::nullopt;
}

}  // namespace quillbox
