#pragma once

// How the settings window is navigated and how its pages reach the
// application: the sidebar pages, the sheet's pages, the place to open the
// window at, and the application's callbacks that the window hands down.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Support/RawValue.hpp"

namespace quillbox {

class AppUpdating;
class CleanupModelManaging;
class SettingsDiagnostics;

// The sidebar's pages, in sidebar order.
enum class SettingsPage { home, stats, dictionary, transforms, style, appearance };

inline constexpr std::array<SettingsPage, 6> allSettingsPages = {SettingsPage::home,       SettingsPage::stats,
                                                                 SettingsPage::dictionary, SettingsPage::transforms,
                                                                 SettingsPage::style,      SettingsPage::appearance};

// "home", "stats", "dictionary", "transforms", "style", "appearance".
std::string_view rawValue(SettingsPage page);
template <>
std::optional<SettingsPage> fromRawValue<SettingsPage>(std::string_view raw);

namespace SettingsPages {
// The raw value with its first letter capitalised ("Home").
std::string title(SettingsPage page);
// The symbol's name: "house", "chart.bar", "book.closed", "wand.and.stars",
// "textformat", "capsule".
std::string_view symbol(SettingsPage page);
// The page `offset` places from `from` in sidebar order, held at the first
// and the last page.
SettingsPage step(SettingsPage from, int offset);
}  // namespace SettingsPages

// The settings sheet's pages, in the sheet's order.
enum class SettingsModalPage { general, mac, health, advanced };

// "general", "mac", "health", "advanced".
std::string_view rawValue(SettingsModalPage page);
template <>
std::optional<SettingsModalPage> fromRawValue<SettingsModalPage>(std::string_view raw);

namespace SettingsModalPages {
// The raw value with its first letter capitalised ("General").
std::string title(SettingsModalPage page);
// General, Mac and Health, then Advanced only while advanced options are on.
std::vector<SettingsModalPage> visiblePages(bool advancedOptions);
}  // namespace SettingsModalPages

// Where to open the settings window: a sidebar page, a sheet page, or the
// audio-file transcription window.
struct SettingsDestination {
    struct Transcribe {
        bool operator==(const Transcribe&) const = default;
    };
    std::variant<SettingsPage, SettingsModalPage, Transcribe> value;

    static SettingsDestination page(SettingsPage page) { return {page}; }
    static SettingsDestination modal(SettingsModalPage page) { return {page}; }
    static SettingsDestination transcribe() { return {Transcribe{}}; }

    bool operator==(const SettingsDestination&) const = default;

    // The page names of the "open" command: home, stats and records,
    // spellings, phrases, writing, appearance, general, diagnostics,
    // transcribe. "settings" and any other name give none (the window opens
    // where it was).
    static std::optional<SettingsDestination> forOpenCommand(std::string_view name);
};

// The application's callbacks for the settings window's pages and sheet,
// called on the main thread. Every callback does nothing by default, and
// the default has no cleaner, no diagnostics, no updater and no download
// confirmation.
struct SettingsActions {
    std::function<void()> openSetup = [] {};
    std::function<void()> changeShortcut = [] {};
    // The cleanup-model selection: state, download and warm-up of the models.
    std::shared_ptr<CleanupModelManaging> cleaner;
    // The health record the Health sheet shows.
    std::shared_ptr<SettingsDiagnostics> diagnostics;
    // The update coordinator; none leaves the Mac sheet without its UPDATES section.
    std::shared_ptr<AppUpdating> updater;
    // The modal question before a cleanup model is downloaded, with the
    // model's name and size in megabytes; true downloads. None: nothing is
    // downloaded. The application passes CleanupMenuSection::confirmDownload.
    std::function<bool(const std::string& name, long long megabytes)> confirmDownload;
    std::function<void()> retrySpeech = [] {};
    std::function<void()> refreshDiagnostics = [] {};
    std::function<void()> toggleRemap = [] {};
    std::function<void()> openMicSettings = [] {};
    std::function<void()> openAccessibilitySettings = [] {};
    std::function<void()> openKeyboardSettings = [] {};
    std::function<void()> editDictionary = [] {};
    std::function<void()> editPhrasesFile = [] {};
    std::function<void()> chooseFont = [] {};
};

}  // namespace quillbox
