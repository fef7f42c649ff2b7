#pragma once

// The fixed knowledge and the one user choice that shape a paste: the
// terminals that can take a long text in pieces (and whether the user turned
// that on for each), the rule that cuts a text into pieces, the roles that
// cannot take a paste, and the applications whose field text does not show a
// paste reliably; and the chord that pastes into each terminal.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

class Preferences;

namespace PasteSettings {

struct Terminal {
    std::string bundleID;
    std::string name;

    bool operator==(const Terminal&) const = default;
};

// GNOME Terminal, Konsole, Xfce Terminal, Alacritty, kitty, WezTerm, Ghostty
// and xterm, in this order.
const std::vector<Terminal>& terminals();
const std::set<std::string, std::less<>>& terminalBundleIDs();
// The roles of elements that cannot take a paste.
const std::set<std::string, std::less<>>& nonTextRoles();

// The largest piece in UTF-8 bytes.
inline constexpr std::size_t chunkByteLimit = 1024;

// Whether pasting in pieces is on for this application (only terminals can).
bool chunkedPasteEnabled(const std::optional<std::string>& bundleID, const Preferences& defaults);
// Switches pasting in pieces on or off for a terminal; other identifiers
// change nothing. Entries of other identifiers already stored stay.
void setChunkedPaste(bool on, std::string_view bundleID, Preferences& defaults);

// The text in pieces of at most chunkByteLimit bytes that never split a
// character; nothing when a single character is longer than the limit.
std::optional<std::vector<std::string>> pasteChunks(std::string_view text);

// Whether reading the field back shows a paste.
bool fieldReadbackReliable(const std::optional<std::string>& bundleID);

// The key chord that pastes into an application. The xterm family binds no
// Control chord: Shift+Insert there pastes the primary selection.
enum class PasteChord { controlV, controlShiftV, shiftInsert };

struct TerminalChord {
    std::string_view identity;  // the workspace's identifier, compared without regard to case
    PasteChord chord;
};

// The terminals whose chord is known, by the identifiers the workspace gives them.
const std::vector<TerminalChord>& terminalChords();
// A terminal of the table takes its chord, any other terminal Ctrl+Shift+V,
// every other application Ctrl+V.
PasteChord pasteChord(const std::optional<std::string>& bundleID, bool isTerminalEmulator);
// A terminal: one of the table, or one whose desktop entry says so.
bool isTerminal(const std::optional<std::string>& bundleID, bool isTerminalEmulator);

}  // namespace PasteSettings

}  // namespace quillbox
