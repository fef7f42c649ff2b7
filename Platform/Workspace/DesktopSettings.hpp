#pragma once

// The desktop's own settings programs for the two things Quillbox needs of
// the session: a microphone the sound server lets it record (the sound
// settings) and assistive technologies switched on (the accessibility
// settings). A program counts as installed when its desktop entry is in the
// XDG application folders and its executable is on PATH; it is started with
// a fixed argument list of ours, never with the entry's Exec line.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Processes/Process.hpp"
#include "Platform/Workspace/DesktopEntries.hpp"

namespace quillbox {

enum class DesktopSettingsPane { sound, accessibility };

struct DesktopSettingsProgram {
    // The desktop entry that shows the program is installed, less ".desktop".
    std::string desktopID;
    std::filesystem::path executable;
    std::vector<std::string> arguments;

    bool operator==(const DesktopSettingsProgram&) const = default;
};

class DesktopSettings {
public:
    virtual ~DesktopSettings() = default;

    // The settings program installed for the pane; none when there is none.
    virtual std::optional<DesktopSettingsProgram> program(DesktopSettingsPane pane) = 0;
    // Starts the program on its own: it outlives Quillbox and is never
    // waited for. Throws ProcessLaunchError when it cannot be started.
    virtual void open(const DesktopSettingsProgram& program) = 0;
};

// One settings program that may stand for a pane.
struct DesktopSettingsCandidate {
    std::string_view desktopID;
    std::string_view executable;
    std::vector<std::string_view> arguments;
    // The XDG_CURRENT_DESKTOP names it belongs to; empty: any desktop's.
    std::vector<std::string_view> desktops;
};

// The settings programs of the desktops Debian ships (GNOME, KDE Plasma,
// Xfce, MATE, and PulseAudio Volume Control for the rest), in the order
// they are tried.
const std::vector<DesktopSettingsCandidate>& desktopSettingsCandidates(DesktopSettingsPane pane);

// The first installed candidate: those of the desktops named in
// `currentDesktops` (XDG_CURRENT_DESKTOP, names separated by ':', compared
// without regard to case) before the others, each group in table order.
std::optional<DesktopSettingsProgram> findDesktopSettings(const std::vector<DesktopSettingsCandidate>& candidates,
                                                          DesktopEntries& entries,
                                                          const ProcessEnvironment& environment);

// The Linux programs: desktop entries from the XDG folders, executables and
// XDG_CURRENT_DESKTOP from the environment given. Opening goes through
// `setsid --fork`, so the program leads a session of its own and is a child
// of the session's reaper, not of ours.
class XdgDesktopSettings final : public DesktopSettings {
public:
    explicit XdgDesktopSettings(
        ProcessEnvironment environment,
        std::function<std::vector<std::filesystem::path>()> folders = DesktopEntries::applicationFolders);

    std::optional<DesktopSettingsProgram> program(DesktopSettingsPane pane) override;
    void open(const DesktopSettingsProgram& program) override;

private:
    ProcessEnvironment environment_;
    DesktopEntries entries_;
};

// Starts the program detached through `setsid --fork` with the standard
// streams on the null device and waits (at most `within`) only for setsid
// itself. Throws ProcessLaunchError when setsid or the program cannot be
// started, QuillboxError when setsid fails or does not end in time.
void startDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   const ProcessEnvironment& environment,
                   std::chrono::milliseconds within = std::chrono::seconds(5));

}  // namespace quillbox
