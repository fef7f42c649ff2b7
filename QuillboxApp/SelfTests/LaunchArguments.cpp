#include "QuillboxApp/SelfTests/LaunchArguments.hpp"

#include <algorithm>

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
    std::string_view argument;
    std::string_view help;
};

constexpr LaunchSwitch launchSwitches[] = {
    {"--pipeline-selftest", LaunchSwitch::Value::required, "<audio file>",
     "dictate the file into a new history in the temporary directory"},
    {"--cleanup-level", LaunchSwitch::Value::required, "off|basic|light|medium",
     "the cleanup level of that dictation"},
    {"--smart-timeout-ms", LaunchSwitch::Value::required, "<integer>",
     "a fixed time budget for the language-model cleanup"},
    {"--capture-selftest", LaunchSwitch::Value::optional, "[seconds]",
     "record the microphone for 2 s (or 0 < seconds <= 60) and report it"},
    {"--paste-selftest", LaunchSwitch::Value::none, "",
     "paste into a test window with the text inserter (X11, AT-SPI)"},
    {"--correction-selftest", LaunchSwitch::Value::none, "",
     "learn from a correction once on a test window (X11, AT-SPI)"},
    {"--recovery-selftest", LaunchSwitch::Value::none, "",
     "replay crash recovery, queued takes, the length limit and a lost microphone (X11, AT-SPI)"},
    {"--pill-demo", LaunchSwitch::Value::optional, "[skin]",
     "play the overlay's tour (classic|glass|matrix|minimal|hifi) and quit"},
    {"--pill-slowmo", LaunchSwitch::Value::required, "<factor>", "with --pill-demo: the tour that many times slower"},
    {"--pill-click-test", LaunchSwitch::Value::none, "", "with --pill-demo: click the pill's controls"},
    {"--card-click-test", LaunchSwitch::Value::none, "", "with --pill-demo: click the cards' controls instead"},
    {"--globe-probe", LaunchSwitch::Value::number, "[seconds]",
     "remap F13, log every key event and gesture for 30 s (or 0 < seconds <= 600), put the key map back"},
    {"--hotkey-log", LaunchSwitch::Value::number, "[seconds]",
     "log every key event and gesture for 30 s (or 0 < seconds <= 600) without the remap"},
    {"--emulation-selftest", LaunchSwitch::Value::none, "",
     "check the remap, the key emulation and the input counter on this X server, then quit"},
    {"--fn-guard-selftest", LaunchSwitch::Value::none, "",
     "turn the remap on, off, on, off with the guard tool, logging each step, then quit"},
    {"--tap-cycle-selftest", LaunchSwitch::Value::number, "[cycles]",
     "start and stop the key listener 3 times (or 1 to 20), then quit"},
    {"--status-icon", LaunchSwitch::Value::required, "idle|recording|processing|unavailable",
     "show that status icon whatever the state"},
    {"--help", LaunchSwitch::Value::none, "", "show this text"},
    {"--version", LaunchSwitch::Value::none, "", "show the version"},
    {"--paste-selftest-window", LaunchSwitch::Value::none, "", ""},
    {"--correction-selftest-window", LaunchSwitch::Value::none, "", ""},
    {"--recovery-selftest-window", LaunchSwitch::Value::none, "", ""},
};

const LaunchSwitch* launchSwitch(std::string_view name) {
    for (const LaunchSwitch& known : launchSwitches)
        if (known.name == name) return &known;
    return nullptr;
}

}  // namespace

LaunchRequest checkLaunchArguments(const std::vector<std::string>& arguments) {
    bool help = false;
    bool version = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (argument.size() < 2 || argument.front() != '-') continue;
        const LaunchSwitch* known = launchSwitch(argument);
        if (!known) return {LaunchRequest::Kind::unknownSwitch, argument};
        help = help || argument == "--help";
        version = version || argument == "--version";
        const bool hasNext = index + 1 < arguments.size();
        if (known->value == LaunchSwitch::Value::required && hasNext) ++index;
        if (known->value == LaunchSwitch::Value::optional && hasNext && !arguments[index + 1].starts_with("-")) ++index;
        if (known->value == LaunchSwitch::Value::number && hasNext && !arguments[index + 1].starts_with("--")) ++index;
    }
    if (help) return {LaunchRequest::Kind::help, {}};
    if (version) return {LaunchRequest::Kind::version, {}};
    return {};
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
        if (known.help.empty()) continue;
        std::string head = "  " + std::string(known.name);
        if (!known.argument.empty()) head += " " + std::string(known.argument);
        text += head;
        constexpr std::size_t column = 42;
        text += head.size() < column ? std::string(column - head.size(), ' ') : "\n" + std::string(column, ' ');
        text += std::string(known.help) + "\n";
    }
    return text;
}

std::optional<std::string> argumentValue(std::string_view flag, const std::vector<std::string>& arguments) {
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end() || std::next(found) == arguments.end()) return std::nullopt;
    return *std::next(found);
}

bool hasArgument(std::string_view flag, const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

std::optional<std::string_view> replacingLaunchSwitch(const std::vector<std::string>& arguments) {
    for (const std::string_view flag : replacingLaunchSwitches) {
        if (hasArgument(flag, arguments)) return flag;
    }
    return std::nullopt;
}

}  // namespace quillbox
