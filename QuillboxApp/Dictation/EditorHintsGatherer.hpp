#pragma once

// What the editor-hint terms of a dictation are gathered from when the user
// dictates into a code editor or a terminal: which application it is, the
// text around the caret and the open document (read through the
// accessibility layer), the project folder of an editor window or the
// working directory of a terminal's shell, and git's list of that project's
// files. The gathering runs on its own while the user talks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Accessibility/Accessibility.hpp"
#include "QuillboxCore/Speech/EditorHints.hpp"
#include "Support/Async/Clock.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"
#include "QuillboxApp/Dictation/DictationSession.hpp"
#include "QuillboxApp/Dictation/TerminalWorkingDirectory.hpp"
#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

class Workspace;

// The kind of application in front, by its identifier; applications that are
// not listed get no hints.
struct EditorHintsSource {
    enum class Kind { codeEditor, xcode, terminal };

    Kind kind = Kind::codeEditor;
    // For code editors: the folder of their settings.
    std::optional<std::string> supportFolder;

    // Compared exactly; none for another application or no identifier.
    static std::optional<EditorHintsSource> from(const std::optional<std::string>& bundleID);
    // How the kind's window titles read; none for terminals.
    std::optional<EditorHints::TitleStyle> titleStyle() const;

    bool operator==(const EditorHintsSource&) const = default;
};

// Reads the text around the caret of one element, making no call after the
// deadline.
class AccessibilityTextSource {
public:
    static constexpr std::int64_t unitsBefore = 300;  // UTF-16 units
    static constexpr std::int64_t unitsAfter = 40;

    AccessibilityTextSource(std::shared_ptr<Accessibility> accessibility, const Clock& clock, AccessibleElement ref,
                            Clock::SteadyTime deadline)
        : accessibility_(std::move(accessibility)), clock_(clock), ref_(std::move(ref)), deadline_(deadline) {}

    std::optional<InsertionContext> read() const;
    std::optional<AccessibleTextRange> selectedRange() const;
    std::optional<std::string> string(std::int64_t location, std::int64_t length) const;

    // The time left before the deadline, at most 0.25 s and at least 5 ms;
    // none once it has passed.
    static std::optional<AccessibilityTimeout> messagingTimeout(Clock::SteadyTime until, Clock::SteadyTime now);

private:
    std::optional<AccessibilityTimeout> timeout() const { return messagingTimeout(deadline_, clock_.uptime()); }

    std::shared_ptr<Accessibility> accessibility_;
    const Clock& clock_;
    AccessibleElement ref_;
    Clock::SteadyTime deadline_;
};

class EditorHintsGatherer {
public:
    struct Environment {
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<Workspace> workspace;
        std::shared_ptr<TerminalWorkingDirectory::ProcessTable> processes;
        // The deadlines' clock and timers; it outlives every gathering.
        Scheduler* scheduler = nullptr;
        // Where the gathering and the blocking reads run.
        Executor* pool = nullptr;
        // The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config).
        std::filesystem::path configHome;
        // The two settings the hints need: the code names and the saved-word boost.
        std::function<bool()> editorHints;
        std::function<bool()> boostSavedWords;
    };

    static constexpr std::size_t maxWorkspaceEntries = 500;
    static constexpr std::size_t workspaceFileLimit = 4096;  // bytes; files this large are skipped

    explicit EditorHintsGatherer(Environment environment);

    // Starts the gathering for the dictation's start focus; none when no
    // hints are to be gathered (a setting off, a secure field, an
    // application that is not an editor or a terminal). The gathering ends on
    // its own within the hints' deadline.
    std::shared_ptr<EditorHintsTask> start(const FocusSnapshot& focus) const;

    // The gathering's input for a focus of this kind.
    EditorHints::Input input(const FocusSnapshot& focus, const EditorHintsSource& source,
                             Clock::SteadyTime deadline) const;

    // An editor's text area: the role "AXTextArea" without a subrole.
    static bool isEditorTextArea(const std::optional<std::string>& role, const std::optional<std::string>& subrole);
    // An element described or titled like an editor's built-in terminal
    // ("Terminal 2", "terminal, zsh"), not like a file ("terminal 2.md").
    static bool namesTerminal(std::string_view text);

    // Blocking: the text before and after the caret of the focused text area.
    std::optional<InsertionContext> readCursor(const FocusSnapshot& focus, Clock::SteadyTime deadline) const;
    // Blocking: the file the focused window shows.
    std::optional<std::filesystem::path> documentURL(const FocusSnapshot& focus, Clock::SteadyTime deadline) const;
    // Blocking: the one folder a code editor has open under the project name.
    static std::optional<std::filesystem::path> workspaceFolder(const std::filesystem::path& configHome,
                                                                std::string_view supportFolder,
                                                                std::string_view project);

private:
    struct Shared;
    // Whether the focus is still the frontmost application's own, readable element.
    static bool readable(const Shared& shared, const FocusSnapshot& focus);
    static std::optional<InsertionContext> readCursor(const Shared& shared, const FocusSnapshot& focus,
                                                      Clock::SteadyTime deadline);
    static std::optional<std::filesystem::path> documentURL(const Shared& shared, const FocusSnapshot& focus,
                                                            Clock::SteadyTime deadline);
    struct FilesRequest;
    static Task<std::vector<std::string>> projectFiles(std::shared_ptr<const Shared> shared, FilesRequest request);

    std::shared_ptr<const Shared> shared_;
};

}  // namespace quillbox
