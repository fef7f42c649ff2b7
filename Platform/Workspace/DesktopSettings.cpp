/*
 * Chooses an installed settings program for a pane and starts it detached. A fixed table per pane
 * is walked twice, first for candidates of the current desktop and then for the rest, and the
 * first one with both a desktop entry and an executable is taken. Its path and arguments then go
 * to setsid, which forks the program into a session of its own. The same stored environment serves
 * the search and the start.
 */
#include "Platform/Workspace/DesktopSettings.hpp"

#include <algorithm>
#include <cerrno>

#include "Platform/Processes/SpawnedProcess.hpp"

namespace quillbox {

namespace {

// Desktop names compare without regard to ASCII case ("XFCE", "xfce").
bool sameDesktopName(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // With both ends given, std::equal also requires equal lengths, so "KDE" does not match
    // "KDE5".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

// "ubuntu:GNOME" gives two names; empty parts are skipped, and an unset variable gives none. The
// names are views into the environment's string, so the environment must outlive them and stay
// unchanged.
std::vector<std::string_view> desktopNames(const ProcessEnvironment& environment) {
    std::vector<std::string_view> names;
    const auto found = environment.find("XDG_CURRENT_DESKTOP");
    if (found == environment.end()) return names;
    std::string_view rest = found->second;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view name = rest.substr(0, colon);
        if (!name.empty()) names.push_back(name);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return names;
}

// A candidate that lists no desktops never belongs to the current one and so waits for the second
// pass.
bool belongsTo(const DesktopSettingsCandidate& candidate, const std::vector<std::string_view>& current) {
    return std::any_of(candidate.desktops.begin(), candidate.desktops.end(), [&](std::string_view desktop) {
        return std::any_of(current.begin(), current.end(),
                           [&](std::string_view name) { return sameDesktopName(desktop, name); });
    });
}

std::optional<DesktopSettingsProgram> installed(const DesktopSettingsCandidate& candidate, DesktopEntries& entries,
                                                const ProcessEnvironment& environment) {
    const auto entry = entries.byID(std::string(candidate.desktopID));
    // The entry alone is not enough: it may outlast its program, or be a link or folder entry. One
    // executable can also serve several panels, so the entry tells whether this panel is there.
    if (!entry || entry->type != "Application") return std::nullopt;
    auto executable = findExecutable(candidate.executable, environment, {"/usr/bin", "/bin"});
    if (!executable) return std::nullopt;
    return DesktopSettingsProgram{std::string(candidate.desktopID), std::move(*executable),
                                  std::vector<std::string>(candidate.arguments.begin(), candidate.arguments.end())};
}

}  // namespace

const std::vector<DesktopSettingsCandidate>& desktopSettingsCandidates(DesktopSettingsPane pane) {
    // The tables are built once, on first use, and live until the program ends, so the returned
    // reference stays valid. Their order decides which of several installed programs wins.
    static const std::vector<DesktopSettingsCandidate> sound{
        {"gnome-sound-panel", "gnome-control-center", {"sound"}, {"GNOME"}},
        {"kcm_pulseaudio", "systemsettings", {"kcm_pulseaudio"}, {"KDE"}},
        {"mate-volume-control", "mate-volume-control", {"--page=input"}, {"MATE"}},
        // The mixer Xfce and LXDE open, on its input devices tab.
        {"pavucontrol", "pavucontrol", {"--tab=4"}, {"XFCE", "LXDE"}},
        {"pavucontrol-qt", "pavucontrol-qt", {}, {"LXQt"}},
    };
    static const std::vector<DesktopSettingsCandidate> accessibility{
        {"gnome-universal-access-panel", "gnome-control-center", {"universal-access"}, {"GNOME"}},
        {"kcm_access", "systemsettings", {"kcm_access"}, {"KDE"}},
        {"xfce4-accessibility-settings", "xfce4-accessibility-settings", {}, {"XFCE"}},
        {"mate-at-properties", "mate-at-properties", {}, {"MATE"}},
    };
    return pane == DesktopSettingsPane::sound ? sound : accessibility;
}

std::optional<DesktopSettingsProgram> findDesktopSettings(const std::vector<DesktopSettingsCandidate>& candidates,
                                                          DesktopEntries& entries,
                                                          const ProcessEnvironment& environment) {
    const std::vector<std::string_view> current = desktopNames(environment);
    // Each candidate is tested in exactly one of the two passes. With XDG_CURRENT_DESKTOP "XFCE"
    // the sound pane tries pavucontrol first, then the GNOME, KDE, MATE and LXQt rows in table
    // order. Without a desktop name the first pass tests nothing and the second takes the table as
    // it stands.
    for (const bool ownDesktop : {true, false}) {
        for (const DesktopSettingsCandidate& candidate : candidates) {
            if (belongsTo(candidate, current) != ownDesktop) continue;
            if (auto program = installed(candidate, entries, environment)) return program;
        }
    }
    return std::nullopt;
}

XdgDesktopSettings::XdgDesktopSettings(ProcessEnvironment environment,
                                       std::function<std::vector<std::filesystem::path>()> folders)
    : environment_(std::move(environment)), entries_(std::move(folders)) {}

std::optional<DesktopSettingsProgram> XdgDesktopSettings::program(DesktopSettingsPane pane) {
    return findDesktopSettings(desktopSettingsCandidates(pane), entries_, environment_);
}

// Returns once setsid has ended, so it can block for up to the default time limit; failures reach
// the caller as exceptions.
void XdgDesktopSettings::open(const DesktopSettingsProgram& program) {
    startDetached(program.executable, program.arguments, environment_);
}

void startDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   const ProcessEnvironment& environment, std::chrono::milliseconds within) {
    // setsid's child cannot tell us that its exec failed: look first.
    if (!executable.is_absolute() || !isExecutableFile(executable)) throw ProcessLaunchError(executable, ENOENT);
    const auto setsid = findExecutable("setsid", environment, {"/usr/bin", "/bin"});
    if (!setsid) throw ProcessLaunchError("setsid", ENOENT);
    SpawnRequest request;
    request.executable = *setsid;
    // With --fork setsid forks, and its parent process exits at once while the child runs the
    // program. That makes the wait below short even though the program runs on.
    request.arguments = {"--fork", executable.string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = environment;
    request.newSession = true;
    SpawnedProcess setsidProcess(request);
    const std::optional<ProcessExit> exit = setsidProcess.wait(within);
    // No exit status means the time ran out. The setsid process is stopped before throwing, so it
    // is not left running.
    if (!exit) {
        setsidProcess.stop(std::chrono::milliseconds(200));
        throw QuillboxError("setsid did not start " + executable.filename().string() + " in time");
    }
    // Success tells only that setsid forked, not that the program came up. The -1 in the message
    // stands for an exit without an exit code.
    if (!exit->succeeded())
        throw QuillboxError("setsid could not start " + executable.filename().string() + " (status " +
                            std::to_string(exit->exitCode.value_or(-1)) + ")");
}

}  // namespace quillbox
