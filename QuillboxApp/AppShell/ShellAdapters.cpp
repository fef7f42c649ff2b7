/*
 * Forwards the settings window calls through two callbacks: showing goes through the one that
 * builds the window, while the quit question uses the one that only looks it up.
 */
#include "QuillboxApp/AppShell/ShellAdapters.hpp"

#include <string>

#include "QuillboxApp/SettingsWindow/SettingsWindow.hpp"
#include "QuillboxApp/Support/AppLog.hpp"

namespace quillbox {

namespace {

// "stats", "health", "transcribe"; "where it was" without a destination.
std::string destinationName(const std::optional<SettingsDestination>& destination) {
    if (!destination) return "where it was";
    if (const auto* page = std::get_if<SettingsPage>(&destination->value)) return std::string(rawValue(*page));
    if (const auto* modal = std::get_if<SettingsModalPage>(&destination->value)) return std::string(rawValue(*modal));
    // Reached when the value holds neither a page nor a modal page.
    return "transcribe";
}

}  // namespace

bool LazySettingsWindow::shouldQuit() {
    // Null before the first show; `build_` here would make a window just to quit.
    SettingsWindow* window = built_();
    return !window || window->shouldQuit();
}

void LazySettingsWindow::show(const std::optional<SettingsDestination>& destination) {
    appLog()->info("settings window shown at {}", destinationName(destination));
    build_().show(destination);
}

}  // namespace quillbox
