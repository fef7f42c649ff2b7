/*
 * Collects vocabulary hints from the code editor or terminal in front when a dictation starts: the
 * window title, the text around the caret and the file names of the open project. `start` checks
 * the settings and the focus, maps the bundle id to a source and hands `input` to
 * EditorHints::gather on the pool. The input carries two deferred readers, one for the caret and
 * one for the files, which work on the captured focus and on an environment shared by pointer.
 * Accessibility queries draw on one deadline, and a piece that cannot be had is left out rather
 * than reported as an error.
 */
#include "QuillboxApp/Dictation/EditorHintsGatherer.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <utility>

#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxCore/Speech/ProjectFiles.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Json/Json.hpp"
#include "Support/Text/Regex.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"

namespace quillbox {

namespace {

using namespace std::chrono_literals;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The local path of a "file:" URL without a host (or with "localhost"),
// percent escapes decoded; none for another URL or a broken escape.
std::optional<std::filesystem::path> localFilePath(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (!url.starts_with(scheme)) return std::nullopt;
    url.remove_prefix(scheme.size());
    // Removes nine characters, the host without its slash, so that the path stays absolute.
    if (url.starts_with("localhost/")) url.remove_prefix(9);
    if (!url.starts_with('/')) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        // A query or fragment ends the path. A question mark that belongs to a file name arrives
        // escaped as %3F and is kept.
        if (url[i] == '?' || url[i] == '#') break;
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        if (i + 2 >= url.size()) return std::nullopt;
        const int high = hexValue(url[i + 1]);
        const int low = hexValue(url[i + 2]);
        // An escaped zero byte is refused along with non-hex digits, because it would cut the path
        // short in system calls.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // %20 gives 2 * 16 + 0 = 32, a space. Bytes are decoded singly, so a multi-byte UTF-8
        // character is rebuilt from its consecutive escapes.
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(path);
}

}  // namespace

// ---- Which application ----

std::optional<EditorHintsSource> EditorHintsSource::from(const std::optional<std::string>& bundleID) {
    if (!bundleID) return std::nullopt;
    static const std::array<std::pair<std::string_view, std::string_view>, 3> editors{{
        {"com.microsoft.VSCode", "Code"},
        {"com.microsoft.VSCodeInsiders", "Code - Insiders"},
        {"com.todesktop.230313mzl4w4u92", "Cursor"},
    }};
    // The second value is the editor's folder under the configuration home, where workspaceFolder
    // looks for its stored workspaces. Ids are compared whole, so another edition of an editor
    // needs an entry of its own.
    for (const auto& [id, folder] : editors) {
        if (*bundleID == id) return EditorHintsSource{Kind::codeEditor, std::string(folder)};
    }
    if (*bundleID == "com.apple.dt.Xcode") return EditorHintsSource{Kind::xcode, std::nullopt};
    if (PasteSettings::terminalBundleIDs().contains(*bundleID)) return EditorHintsSource{Kind::terminal, std::nullopt};
    return std::nullopt;
}

std::optional<EditorHints::TitleStyle> EditorHintsSource::titleStyle() const {
    switch (kind) {
        case Kind::codeEditor: return EditorHints::TitleStyle::vscode;
        case Kind::xcode: return EditorHints::TitleStyle::xcode;
        // Without a title style, `input` neither parses the title nor offers a caret reader, so a
        // terminal contributes its window title and its project files only.
        case Kind::terminal: return std::nullopt;
    }
    return std::nullopt;
}

// ---- Caret text ----

std::optional<AccessibilityTimeout> AccessibilityTextSource::messagingTimeout(Clock::SteadyTime until,
                                                                              Clock::SteadyTime now) {
    // No time left gives no timeout at all, which callers take as the signal to skip the query.
    // Asking again before each query makes a slow answer shorten the wait allowed to the next.
    if (until <= now) return std::nullopt;
    return boundedMessagingTimeout(until - now);
}

std::optional<AccessibleTextRange> AccessibilityTextSource::selectedRange() const {
    const auto wait = timeout();
    if (!wait) return std::nullopt;
    auto range = accessibility_->rangeAttribute(ref_, "AXSelectedTextRange", *wait);
    if (!range || range->location < 0 || range->length < 0) return std::nullopt;
    return range;
}

std::optional<std::string> AccessibilityTextSource::string(std::int64_t location, std::int64_t length) const {
    const auto wait = timeout();
    if (!wait) return std::nullopt;
    return accessibility_->stringForRange(ref_, {location, length}, *wait);
}

// Reads the text on both sides of the selection, leaving the selected text itself out. The text
// before it is required; the text after it is optional and falls back to empty when the length is
// unknown or the query fails.
std::optional<InsertionContext> AccessibilityTextSource::read() const {
    const auto range = selectedRange();
    if (!range) return std::nullopt;
    std::optional<std::int64_t> count;
    if (const auto wait = timeout()) count = accessibility_->integerAttribute(ref_, "AXNumberOfCharacters", *wait);
    if (range->location == 0) {
        // At position 0 there is no text before the caret. An empty context is given only when the
        // field is known to be empty; with text after the caret, or an unknown count, there is
        // none.
        if (count == 0) return InsertionContext(std::string(), std::string());
        return std::nullopt;
    }
    // Clamped so that a caret closer to the start than unitsBefore reads from 0 and not from a
    // negative position.
    const std::int64_t start = std::max<std::int64_t>(0, range->location - unitsBefore);
    auto before = string(start, range->location - start);
    if (!before) return std::nullopt;
    const std::int64_t end = range->location + range->length;
    std::string after;
    // The length is capped by what remains: with 100 characters and a selection ending at 90, at
    // most 10 units are asked for. A selection that ends at the last character skips the query.
    if (count && end < *count) after = string(end, std::min(*count - end, unitsAfter)).value_or(std::string());
    return InsertionContext(std::move(before), std::move(after));
}

// ---- The gatherer ----

struct EditorHintsGatherer::Shared : Environment {
    explicit Shared(Environment environment) : Environment(std::move(environment)) {}
};

// What projectFiles needs, held by value because the reading may start after the caller of `input`
// has returned.
struct EditorHintsGatherer::FilesRequest {
    EditorHintsSource source;
    FocusSnapshot focus;
    Clock::SteadyTime deadline;
    std::optional<EditorHints::ParsedTitle> parsedTitle;
};

EditorHintsGatherer::EditorHintsGatherer(Environment environment)
    : shared_(std::make_shared<const Shared>(std::move(environment))) {}

// A missing and an empty subrole count the same; a text area with another subrole is not taken for
// an editor.
bool EditorHintsGatherer::isEditorTextArea(const std::optional<std::string>& role,
                                           const std::optional<std::string>& subrole) {
    return role == "AXTextArea" && (!subrole || subrole->empty());
}

// "Terminal 1, bash" matches, and so does "terminal" alone; "terminals" does not, since a space,
// digit, comma or the end must follow. "Terminal 2.txt" passes the first pattern but is ruled out
// by the second as a file name.
bool EditorHintsGatherer::namesTerminal(std::string_view text) {
    static const text::Regex terminal("^terminal(?=$|[\\s\\d,])", {.caseInsensitive = true});
    static const text::Regex fileName("\\.[A-Za-z0-9]{1,10}$", {.caseInsensitive = true});
    return terminal.search(text) && !fileName.search(text);
}

bool EditorHintsGatherer::readable(const Shared& shared, const FocusSnapshot& focus) {
    // Secure keyboard entry has no X11 counterpart: a secure field is known by its role alone.
    if (focus.isSecure || !focus.element || !focus.pid || focus.focusedOwnerPID != focus.pid) return false;
    // The focus was captured earlier, so the same process must still be in front; otherwise the
    // query would go to an application the user has left.
    return shared.workspace && shared.workspace->frontmostProcessID() == focus.pid;
}

std::optional<InsertionContext> EditorHintsGatherer::readCursor(const Shared& shared, const FocusSnapshot& focus,
                                                                Clock::SteadyTime deadline) {
    if (!readable(shared, focus) || !isEditorTextArea(focus.role, focus.subrole)) return std::nullopt;
    const Clock& clock = shared.scheduler->clock();
    const AccessibleElement& ref = focus.element->ref();
    // Either label can reveal a terminal inside the editor's window, which has the role of a text
    // area too. Its contents are not read as editor text.
    for (const std::string_view attribute : {"AXDescription", "AXTitle"}) {
        const auto wait = AccessibilityTextSource::messagingTimeout(deadline, clock.uptime());
        if (!wait) continue;
        const auto label = shared.accessibility->stringAttribute(ref, attribute, *wait);
        if (label && namesTerminal(text::trimWhiteSpace(*label))) return std::nullopt;
    }
    return AccessibilityTextSource(shared.accessibility, clock, ref, deadline).read();
}

// Goes from the focused element to its window and from there to the window's document. The timeout
// is worked out anew for the second query, as the first may have used up much of the time.
std::optional<std::filesystem::path> EditorHintsGatherer::documentURL(const Shared& shared,
                                                                      const FocusSnapshot& focus,
                                                                      Clock::SteadyTime deadline) {
    if (!readable(shared, focus)) return std::nullopt;
    const Clock& clock = shared.scheduler->clock();
    auto wait = AccessibilityTextSource::messagingTimeout(deadline, clock.uptime());
    if (!wait) return std::nullopt;
    const auto window = shared.accessibility->elementAttribute(focus.element->ref(), "AXWindow", *wait);
    if (!window) return std::nullopt;
    wait = AccessibilityTextSource::messagingTimeout(deadline, clock.uptime());
    if (!wait) return std::nullopt;
    const auto document = shared.accessibility->stringAttribute(*window, "AXDocument", *wait);
    if (!document) return std::nullopt;
    return localFilePath(*document);
}

std::optional<InsertionContext> EditorHintsGatherer::readCursor(const FocusSnapshot& focus,
                                                                Clock::SteadyTime deadline) const {
    return readCursor(*shared_, focus, deadline);
}

std::optional<std::filesystem::path> EditorHintsGatherer::documentURL(const FocusSnapshot& focus,
                                                                      Clock::SteadyTime deadline) const {
    return documentURL(*shared_, focus, deadline);
}

// Finds the project's folder by its name among the workspaces the editor has stored. The name
// alone can be ambiguous, so a path is given only when exactly one existing folder fits.
std::optional<std::filesystem::path> EditorHintsGatherer::workspaceFolder(const std::filesystem::path& configHome,
                                                                          std::string_view supportFolder,
                                                                          std::string_view project) {
    const std::filesystem::path storage = configHome / supportFolder / "User" / "workspaceStorage";
    std::error_code error;
    std::filesystem::directory_iterator entries(storage, error);
    if (error) return std::nullopt;
    std::set<std::string> found;
    std::size_t seen = 0;
    // Each entry counts towards the limit, including those skipped as unreadable or not fitting,
    // which bounds the work in a large storage folder. The error_code overloads keep a failing
    // directory from throwing.
    for (auto it = entries; it != std::filesystem::directory_iterator() && seen < maxWorkspaceEntries;
         it.increment(error), ++seen) {
        if (error) break;
        std::string text;
        try {
            text = readUserFile(it->path() / "workspace.json", workspaceFileLimit - 1);
        } catch (const std::exception&) {
            continue;
        }
        Json json;
        try {
            json = parseJson(text, maxUserJsonDepth);
        } catch (const std::exception&) {
            continue;
        }
        if (!json.is_object() || json.empty()) continue;
        const auto folder = json.find("folder");
        if (folder == json.end() || !folder->is_string()) continue;
        const auto path = localFilePath(folder->get_ref<const std::string&>());
        if (!path || path->filename().string() != project) continue;
        // Folders deleted since are passed over, so a stale entry does not compete with the live
        // one. The set merges several entries for the same path.
        if (std::filesystem::exists(*path, error)) found.insert(path->string());
    }
    // Entries for /a/app and /b/app both fit the project "app"; with two candidates no folder is
    // given rather than a guess.
    if (found.size() != 1) return std::nullopt;
    return std::filesystem::path(*found.begin());
}

// Finds a starting folder in the way that fits the source, widens it to the repository root and
// lists that root's tracked files. Without a root the list is empty.
Task<std::vector<std::string>> EditorHintsGatherer::projectFiles(std::shared_ptr<const Shared> shared,
                                                                 FilesRequest request) {
    std::optional<std::filesystem::path> root;
    switch (request.source.kind) {
        case EditorHintsSource::Kind::xcode: {
            // A named task: GCC 12 destroys a lambda temporary inside co_await twice.
            auto read = [shared, focus = request.focus, deadline = request.deadline] {
                return documentURL(*shared, focus, deadline);
            };
            auto reading =
                EditorHints::runBlocking(request.deadline, nullptr, std::move(read), *shared->scheduler, *shared->pool);
            auto document = co_await std::move(reading);
            // The outer optional is that of runBlocking, the inner one that of documentURL; both
            // must hold a value before the path is used.
            if (document && *document) root = ProjectFiles::repositoryRoot((*document)->parent_path());
            break;
        }
        case EditorHintsSource::Kind::terminal:
            if (request.focus.pid && shared->processes) {
                const auto directory =
                    TerminalWorkingDirectory::directory(*shared->processes, *request.focus.pid, request.focus.windowTitle);
                if (directory) root = ProjectFiles::repositoryRoot(*directory);
            }
            break;
        case EditorHintsSource::Kind::codeEditor:
            // The project name from the title and the editor's support folder are both needed for
            // the lookup; a title that names no project gives no files.
            if (request.parsedTitle && request.parsedTitle->project && request.source.supportFolder) {
                const auto folder =
                    workspaceFolder(shared->configHome, *request.source.supportFolder, *request.parsedTitle->project);
                if (folder) root = ProjectFiles::repositoryRoot(*folder);
            }
            break;
    }
    if (!root) co_return std::vector<std::string>{};
    std::filesystem::path folder = root->lexically_normal();
    // A path with a trailing slash has an empty last component: /src/app/ becomes /src/app, whose
    // name is "app". The folder's name goes first in the list, ahead of the tracked files.
    if (folder.filename().empty()) folder = folder.parent_path();
    std::vector<std::string> files{folder.filename().string()};
    std::vector<std::string> tracked = co_await ProjectFiles::trackedFiles(*root);
    files.insert(files.end(), std::make_move_iterator(tracked.begin()), std::make_move_iterator(tracked.end()));
    co_return files;
}

// Only prepares the work: nothing is queried here. The readers capture the shared environment and
// copies of the focus, so they remain valid after this gatherer is gone.
EditorHints::Input EditorHintsGatherer::input(const FocusSnapshot& focus, const EditorHintsSource& source,
                                              Clock::SteadyTime deadline) const {
    EditorHints::Input input;
    input.windowTitle = focus.windowTitle;
    input.titleStyle = source.titleStyle();
    FilesRequest request{source, focus, deadline, std::nullopt};
    if (input.titleStyle) {
        request.parsedTitle = EditorHints::parseTitle(focus.windowTitle.value_or(std::string()), *input.titleStyle);
        if (isEditorTextArea(focus.role, focus.subrole)) {
            input.readCursor = [shared = shared_, focus](Clock::SteadyTime until) {
                return readCursor(*shared, focus, until);
            };
        }
    }
    // The request is passed by copy, so the closure keeps its own and can be called again.
    input.files = [shared = shared_, request = std::move(request)] { return projectFiles(shared, request); };
    return input;
}

std::shared_ptr<EditorHintsTask> EditorHintsGatherer::start(const FocusSnapshot& focus) const {
    const Shared& shared = *shared_;
    // Both settings must be on, and one that was not supplied counts as off. They are read at each
    // start, so a change takes effect with the next dictation.
    if (!shared.editorHints || !shared.editorHints() || !shared.boostSavedWords || !shared.boostSavedWords())
        return nullptr;
    // A password field is turned away before anything is built, so not even its window title
    // enters the hints.
    if (focus.isSecure) return nullptr;
    const auto source = EditorHintsSource::from(focus.bundleID);
    if (!source) return nullptr;
    // The absolute deadline is for the readers that `input` builds, while gather receives the same
    // span as a duration.
    const Clock::SteadyTime deadline = shared.scheduler->clock().uptime() + EditorHints::defaultDeadline;
    return EditorHintsTask::start(*shared.pool, EditorHints::gather(input(focus, *source, deadline),
                                                                    EditorHints::defaultDeadline, *shared.scheduler,
                                                                    *shared.pool));
}

}  // namespace quillbox
