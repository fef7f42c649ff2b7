#pragma once

// The sections of the status menu for dictation, settings and help: the
// attention line, the speech-model retry, "Open Quillbox" and "Settings…",
// the last take's paste and copy, the file transcription and the how-to.
// Each keeps its items for its whole life and only changes their title, key
// equivalent, hidden or enabled flag. A closure that is none leaves its item
// shown disabled (its window is not built yet). Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/Gestures/DictationShortcut.hpp"
#include "QuillboxCore/Gestures/HotKeyProcessor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "QuillboxApp/EngineHost/EngineHost.hpp"
#include "QuillboxApp/MenuBar/MenuSection.hpp"
#include "QuillboxApp/Settings/SettingsDiagnostics.hpp"

class QMessageBox;
class QPixmap;

namespace quillbox {

// The most urgent health problem, as one line that opens the place to fix it.
// With `follow`, the line also follows the health record between openings
// (on that executor), so that a panel that lays the exported menu out before
// it opens it shows the line as it is.
class AttentionMenuSection final : public MenuSection {
public:
    // The item shows the health record's summary, and hides while all is well.
    AttentionMenuSection(std::shared_ptr<const SettingsDiagnostics> diagnostics, std::function<void()> open,
                         Executor* follow = nullptr);
    std::vector<std::shared_ptr<MenuItem>> items() override;
    void refresh() override;

    const std::shared_ptr<MenuItem> item;
    // Told when the line changed outside an opening (only with `follow`).
    std::function<void()> onChange;

private:
    void recordChanged();

    std::shared_ptr<const SettingsDiagnostics> diagnostics_;
    std::function<void()> open_;
    Executor* follow_;
    Observation watch_;
};

// "Retry Speech Model", shown while the speech model has failed to load; it
// follows the host's state between openings too.
class EngineRetryMenuSection final : public MenuSection {
public:
    EngineRetryMenuSection(std::shared_ptr<EngineHost> host, Executor& main);
    std::vector<std::shared_ptr<MenuItem>> items() override { return {item}; }
    void refresh() override;

    const std::shared_ptr<MenuItem> item;
    // Told when the item's hidden flag changed outside an opening.
    std::function<void()> onChange;

private:
    std::shared_ptr<EngineHost> host_;
    Observation observation_;
};

// "Open Quillbox" and "Settings…".
class SettingsMenuSection final : public MenuSection {
public:
    SettingsMenuSection(std::function<void()> open, std::function<void()> openHome);
    std::vector<std::shared_ptr<MenuItem>> items() override { return {homeItem, item}; }
    // The settings window's own menu bar: "Quillbox", "File" and "Edit".
    // `standard` runs an item that has no target of the section ("Quit
    // Quillbox", "Close Window", the Edit items) by its action name.
    std::shared_ptr<Menu> makeMainMenu(std::function<void(const std::string& action)> standard) const;

    const std::shared_ptr<MenuItem> homeItem;
    const std::shared_ptr<MenuItem> item;

private:
    std::function<void()> open_;
    std::function<void()> openHome_;
};

// "Paste Last Take" and "Copy Last Take" with Ctrl+Super+V and Ctrl+Super+C,
// unless the user's dictation shortcut is that very combination.
class ActionsMenuSection final : public MenuSection {
public:
    ActionsMenuSection(std::shared_ptr<const Preferences> defaults, std::function<void()> onPasteLast,
                       std::function<void()> onCopyLast);
    std::vector<std::shared_ptr<MenuItem>> items() override { return {pasteItem, copyItem}; }
    void refresh() override;

    const std::shared_ptr<MenuItem> pasteItem;
    const std::shared_ptr<MenuItem> copyItem;

private:
    std::shared_ptr<const Preferences> defaults_;
};

// "Transcribe Audio File…".
class FileTranscriptionMenuSection final : public MenuSection {
public:
    explicit FileTranscriptionMenuSection(std::function<void()> open);
    std::vector<std::shared_ptr<MenuItem>> items() override { return {item}; }
    const std::shared_ptr<MenuItem> item;
};

// "How to Use Quillbox…" and the how-to text.
class HelpMenuSection final : public MenuSection {
public:
    explicit HelpMenuSection(std::function<void()> onShow);
    std::vector<std::shared_ptr<MenuItem>> items() override { return {item}; }

    // The how-to text for a shortcut (none: the default key) and a recording mode.
    static std::string usageText(const std::optional<DictationShortcut>& shortcut, RecordingMode mode);
    // The how-to alert over the saved shortcut and mode, with the
    // application's icon. Its two settings buttons run `openMicrophone` and
    // `openAccessibility`; an empty one leaves its button disabled. Done,
    // Escape, its × and Ctrl+W close it.
    static std::unique_ptr<QMessageBox> howToAlert(const Preferences& defaults, std::function<void()> openMicrophone,
                                                   std::function<void()> openAccessibility);
    // Shows that alert without blocking the other windows, or raises the one
    // already open. GUI thread only.
    static void presentHowTo(const Preferences& defaults, const std::function<void()>& openMicrophone,
                             const std::function<void()>& openAccessibility);

    const std::shared_ptr<MenuItem> item;
};

// "About Quillbox": the name, this build's version and the icon. OK,
// Escape, its × and Ctrl+W close it; present() shows it without blocking the
// other windows, or raises the one already open (GUI thread only).
struct AboutPanel {
    static std::unique_ptr<QMessageBox> make();
    static void present();
};

// The confirmation before a cleanup model is downloaded.
struct CleanupMenuSection {
    // "850 MB" below 1000, else "%.1f GB" of megabytes / 1000.
    static std::string sizeText(long long megabytes);
    // The download question's detail: the size, where it comes from, where it runs.
    static std::string downloadDetail(long long megabytes);
    // The alert; true when the user chose "Download".
    static bool confirmDownload(const std::string& name, long long megabytes);
};

// The item's action, or none when `run` is none: the item then shows disabled.
std::function<void(MenuItem&)> runs(std::function<void()> run);

}  // namespace quillbox
