/*
 * Keeps the login item as one desktop entry file, with no state beyond its path and the program's.
 * inspect() reads that file anew and sorts it into nothing, ours, oursHidden or foreign; status(),
 * registerItem() and unregister() each act on that answer, so edits made by the desktop or the
 * user between calls are seen. registerItem() builds the text with execValue() and replaces the
 * file whole.
 */
#include "Platform/LoginItem/Linux/XdgAutostartLoginItem.hpp"

#include <sstream>
#include <system_error>

#include "Support/Error.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Paths/Paths.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view entryName = "quillbox.desktop";
// The key that marks the entry as written by Quillbox.
constexpr std::string_view ownerKey = "X-Quillbox-LoginItem";
// An autostart entry is a few lines; anything far larger is not ours.
constexpr std::size_t entryCap = 64 * 1024;

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path program, fs::path autostartFolder)
    : program_(std::move(program)), entry_(std::move(autostartFolder)) {
    if (program_.empty()) {
        std::error_code code;
        // An unreadable link leaves program_ empty instead of throwing here, so status() and
        // unregister() still work and only registerItem() refuses.
        program_ = fs::read_symlink("/proc/self/exe", code);
    }
    if (entry_.empty()) entry_ = Paths::configHome() / "autostart";
    entry_ /= entryName;
}

std::string XdgAutostartLoginItem::execValue(std::string_view program) {
    if (!text::isValidUtf8(program))
        throw QuillboxError("the program's path is not UTF-8, which an autostart entry cannot hold");
    std::string quoted = "\"";
    for (const char c : program) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would pass for
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            throw QuillboxError("the program's path holds a control character, which an autostart entry cannot hold");
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // GLib's launchers (the GNOME session's among them) look for the program
    // before they turn "%%" back into "%", and would not find it; a program
    // they find, given the path as its argument, passes that check.
    if (program.find('%') != std::string_view::npos) quoted = "/usr/bin/env " + quoted;
    // The Exec value is a string value, whose own escape is the backslash.
    std::string value;
    // A backslash is thus escaped twice: one in the path is two in the quoted form and four in the
    // value, and a$b goes through a\$b to a\\$b.
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

XdgAutostartLoginItem::Found XdgAutostartLoginItem::inspect() const {
    std::string contents;
    try {
        contents = readUserFile(entry_, entryCap);
    } catch (const UserFileError& error) {
        // Any read failure other than a missing file counts as foreign, so an entry that cannot be
        // examined is neither overwritten nor removed.
        return error.rule() == UserFileError::Rule::missing ? Found::nothing : Found::foreign;
    }
    bool ours = false;
    bool hidden = false;
    bool inMainGroup = false;
    std::istringstream lines(contents);
    for (std::string line; std::getline(lines, line);) {
        const std::string text = trimmed(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        // Keys count only inside [Desktop Entry]; an owner key in another group, such as a desktop
        // action, does not make the entry ours. A repeated key takes its last value.
        if (!inMainGroup || equals == std::string::npos) continue;
        const std::string key = trimmed(std::string_view(text).substr(0, equals));
        const std::string value = trimmed(std::string_view(text).substr(equals + 1));
        if (key == ownerKey) ours = value == "true";
        if (key == "Hidden") hidden = value == "true";
    }
    if (!ours) return Found::foreign;
    return hidden ? Found::oursHidden : Found::ours;
}

LoginItemStatus XdgAutostartLoginItem::status() const {
    return inspect() == Found::ours ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void XdgAutostartLoginItem::registerItem() {
    if (program_.empty()) throw QuillboxError("the running program's path cannot be read from /proc/self/exe");
    // A hidden entry of ours passes and is rewritten without its Hidden line, which is how
    // registering turns a switched-off item on again.
    if (inspect() == Found::foreign)
        throw QuillboxError(entry_.string() + " is not an entry Quillbox wrote; it is left as it is");
    std::string contents = "[Desktop Entry]\nType=Application\nName=Quillbox\nComment=Push-to-talk dictation\n";
    contents += "Exec=" + execValue(program_.string()) + "\n";
    contents += "Terminal=false\nNoDisplay=true\n";
    contents += std::string(ownerKey) + "=true\n";
    writeFileAtomically(entry_, contents);
}

void XdgAutostartLoginItem::unregister() {
    switch (inspect()) {
        case Found::nothing: return;
        case Found::foreign:
            throw QuillboxError(entry_.string() + " is not an entry Quillbox wrote; it is left as it is");
        case Found::ours:
        // This overload throws std::filesystem::filesystem_error when the removal fails, and
        // merely returns false if the file vanished after inspect().
        case Found::oursHidden: fs::remove(entry_); return;
    }
}

void XdgAutostartLoginItem::openSettings() {
    Log::category("app")->info("login items need no approval on this desktop; the entry is {}",
                               text::escapedForLog(entry_.string()));
}

}  // namespace quillbox
