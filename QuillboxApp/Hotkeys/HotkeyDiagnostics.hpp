#pragma once

// The diagnostic run modes of the hotkey component, chosen by launch
// arguments: they exercise the real taps, the Fn remap and the key emulation
// and report through the "probe" log. Each replaces normal input for the
// whole process; the caller ends the process when the run returns.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuillboxCore/Gestures/HotkeyInput.hpp"
#include "QuillboxCore/Gestures/TapSample.hpp"
#include "Support/Async/Task.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/FnRemap/FnRemap.hpp"
#include "QuillboxApp/Hotkeys/HotkeyService.hpp"

namespace quillbox {

struct HotkeyDiagnosticMode {
    struct GlobeProbe {
        double seconds;
        bool operator==(const GlobeProbe&) const = default;
    };
    struct HotkeyLog {
        double seconds;
        bool operator==(const HotkeyLog&) const = default;
    };
    struct TapCycle {
        int cycles;
        bool operator==(const TapCycle&) const = default;
    };
    enum class SelfTest { emulation, fnGuard };

    std::variant<GlobeProbe, HotkeyLog, TapCycle, SelfTest> value;

    // The process arguments, program path first.
    static std::optional<HotkeyDiagnosticMode> parse(const std::vector<std::string>& arguments);

    bool operator==(const HotkeyDiagnosticMode&) const = default;
};

// The seconds after a flag: 30 when the flag ends the list or the value is no
// number, zero or less, above 600 or not a number; none without the flag.
std::optional<double> secondsArgument(const std::string& after, const std::vector<std::string>& in);

// "type=keyDown keyCode=0 flags=0x100 fn=false autorepeat=false synthetic=false ts=12".
std::string describeSample(const TapSample& sample);

// The textual form of a published event, e.g. "locked(at: 12, trigger: fnSpace)".
std::string describeEvent(const HotkeyEvent& event);

// What the run modes run on.
struct HotkeyDiagnosticsContext {
    HotkeyService::Environment environment;
    // The application's defaults: the self-tests open their scratch suites from it.
    Preferences& preferences;
    // The name prefix of scratch suites and of the tap thread.
    std::string bundleIdentifier = "quillbox";
};

// Runs the mode; the caller asks the application to terminate afterwards.
Task<void> runHotkeyDiagnosticMode(HotkeyDiagnosticMode mode, FnRemap& remap, HotkeyDiagnosticsContext context);

Task<void> runHotkeyProbe(double seconds, bool appliesRemap, FnRemap& remap, HotkeyDiagnosticsContext context);
Task<void> runTapProbe(HotkeySource source, double seconds, HotkeyDiagnosticsContext context);
Task<void> runTapCycleSelfTest(int cycles, HotkeyDiagnosticsContext context);
Task<void> runEmulationSelfTest(FnRemap& remap, HotkeyDiagnosticsContext context);

}  // namespace quillbox
