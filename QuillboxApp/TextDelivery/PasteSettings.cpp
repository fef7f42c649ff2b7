/*
 * Holds the tables that tell terminals from other applications and the rules drawn from them:
 * which paste chord to send, whether to paste in pieces and where to cut, and whether a field can
 * be read back. The terminal list feeds both the identifier set and the chord table, so an entry
 * added there gains the chunk setting and, unless an earlier chord row matches, Ctrl+Shift+V. The
 * tables are built on first use and do not change afterwards; the choice of applications with
 * chunked paste lives in Preferences.
 */
#include "QuillboxApp/TextDelivery/PasteSettings.hpp"

#include <algorithm>

#include "Support/Preferences/PreferenceKeys.hpp"
#include "Support/Preferences/Preferences.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox::PasteSettings {

const std::vector<Terminal>& terminals() {
    // The terminals of this desktop, under the identifiers the workspace
    // gives them (GNOME Terminal keeps the identifier of the terminal it
    // stands for, so a stored choice still applies).
    static const std::vector<Terminal> all{
        {"com.apple.Terminal", "GNOME Terminal"},
        {"org.kde.konsole", "Konsole"},
        {"xfce4-terminal", "Xfce Terminal"},
        {"Alacritty", "Alacritty"},
        {"net.kovidgoyal.kitty", "kitty"},
        {"com.github.wez.wezterm", "WezTerm"},
        {"com.mitchellh.ghostty", "Ghostty"},
        {"xterm", "xterm"},
    };
    return all;
}

const std::set<std::string, std::less<>>& terminalBundleIDs() {
    // The transparent comparison lets setChunkedPaste look up a string_view without building a
    // string.
    static const std::set<std::string, std::less<>> ids = [] {
        std::set<std::string, std::less<>> made;
        for (const auto& terminal : terminals()) made.insert(terminal.bundleID);
        return made;
    }();
    return ids;
}

const std::set<std::string, std::less<>>& nonTextRoles() {
    static const std::set<std::string, std::less<>> roles{
        "AXButton", "AXMenuItem", "AXMenuBarItem", "AXMenuButton", "AXMenu",         "AXMenuBar",
        "AXCheckBox", "AXRadioButton", "AXImage",   "AXSlider",     "AXPopUpButton",
    };
    return roles;
}

bool chunkedPasteEnabled(const std::optional<std::string>& bundleID, const Preferences& defaults) {
    // A stored identifier alone is not enough: it must also be a known terminal.
    if (!bundleID || !terminalBundleIDs().contains(*bundleID)) return false;
    const auto stored = prefs::chunkedPasteApps(defaults);
    return std::find(stored.begin(), stored.end(), *bundleID) != stored.end();
}

void setChunkedPaste(bool on, std::string_view bundleID, Preferences& defaults) {
    if (!terminalBundleIDs().contains(bundleID)) return;
    auto stored = prefs::chunkedPasteApps(defaults);
    // Removed first in both cases, so switching on twice leaves one entry.
    std::erase(stored, bundleID);
    if (on) stored.emplace_back(bundleID);
    // Sorted, without duplicates; written even when nothing changed.
    prefs::setChunkedPasteApps(defaults, std::move(stored));
}

// Cuts only between grapheme clusters, filling each piece as far as whole clusters fit. If the
// limit were 5 bytes, "ab€cd" (7 bytes) would give "ab€" and "cd". Empty text gives one empty
// piece; a single cluster over the limit makes the whole result none.
std::optional<std::vector<std::string>> pasteChunks(std::string_view text) {
    if (text.size() <= chunkByteLimit) return std::vector<std::string>{std::string(text)};
    std::vector<std::string> pieces;
    std::string current;
    const text::GraphemeString characters(text);
    for (std::string_view character : characters) {
        if (character.size() > chunkByteLimit) return std::nullopt;
        // Never pushes an empty piece: the character fits the limit by itself, so `current` holds
        // something whenever the sum exceeds it.
        if (current.size() + character.size() > chunkByteLimit) pieces.push_back(std::exchange(current, {}));
        current.append(character);
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

bool fieldReadbackReliable(const std::optional<std::string>& bundleID) {
    // An unknown application counts as reliable.
    return !bundleID || (*bundleID != "com.apple.Terminal" && *bundleID != "com.stablyai.orca");
}

const std::vector<TerminalChord>& terminalChords() {
    static const std::vector<TerminalChord> table = [] {
        std::vector<TerminalChord> made;
        // xterm and rxvt as Debian names them (desktop entries and WM_CLASS
        // classes), before the list of terminals, which holds xterm too.
        for (std::string_view xterm : {"xterm", "uxterm", "debian-xterm", "debian-uxterm", "lxterm", "koi8rxterm",
                                       "rxvt", "urxvt", "rxvt-unicode", "urxvt-tabbed", "rxvt-xpm", "rxvt-xterm"})
            made.push_back({xterm, PasteChord::shiftInsert});
        for (const auto& terminal : terminals()) made.push_back({terminal.bundleID, PasteChord::controlShiftV});
        return made;
    }();
    return table;
}

PasteChord pasteChord(const std::optional<std::string>& bundleID, bool isTerminalEmulator) {
    if (bundleID) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        for (const TerminalChord& terminal : terminalChords()) {
            // Passing both ends demands equal lengths, so "XTerm" matches "xterm" but
            // "xterm-256color" does not. Only ASCII letters are folded, whatever the locale.
            if (std::equal(terminal.identity.begin(), terminal.identity.end(), bundleID->begin(), bundleID->end(),
                           [&](char a, char b) { return lower(a) == lower(b); }))
                return terminal.chord;
        }
    }
    // The flag matters only for applications the table does not list.
    return isTerminalEmulator ? PasteChord::controlShiftV : PasteChord::controlV;
}

bool isTerminal(const std::optional<std::string>& bundleID, bool isTerminalEmulator) {
    return pasteChord(bundleID, isTerminalEmulator) != PasteChord::controlV;
}

}  // namespace quillbox::PasteSettings
