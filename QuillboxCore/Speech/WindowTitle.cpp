// Reading the file and project names out of an editor's window title.

#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Speech/EditorHints.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// A single byte that the three dash separators are turned into, so parseTitle() splits on one
// mark.
constexpr std::string_view unitSeparator = "\x1F";

// Replaces matches from left to right without rescanning what it inserted. `from` must not be
// empty, or the search would never advance.
std::string replacedAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start));
        result.append(to);
        start = at + from.size();
    }
    result.append(text.substr(start));
    return result;
}

// Spaces (the Unicode space separators) and tabs at either end; line breaks stay.
std::string trimSpaces(std::string_view text) {
    // Built once, on the first call, and reused for each title after that.
    static const text::Regex blanks("\\A[\\p{Zs}\\t]+|[\\p{Zs}\\t]+\\z");
    return blanks.replaceAll(text, "");
}

std::string lowercased(std::string_view text) { return text::lowercased(text); }

}  // namespace

// The entries are lower case, so a name must be lower-cased before it is looked up. "insiders" is
// an entry of its own because a dash can split it from the name before it.
const WordSet& EditorHints::editorNames() {
    static const WordSet names{"visual studio code", "cursor", "code", "insiders", "vscodium", "windsurf", "xcode"};
    return names;
}

// The order matters: "app (Workspace) [SSH: box]" loses the bracketed note first, and only then
// does "(Workspace)" stand at the end where its pattern can match, leaving "app".
std::string EditorHints::cleanTitlePart(std::string_view part) {
    static const text::Regex leadingNote("^\\[[^\\]]*\\]\\s*");
    static const text::Regex trailingNote("\\s*\\[[^\\]]*\\]$");
    static const text::Regex workspaceNote("\\s*\\((Workspace|Untitled)[^)]*\\)$");

    const std::string_view first = text::firstCharacter(part);
    // The marker is dropped as a whole character, which is three bytes for U+25CF but one for "*".
    if (first == "\u25CF" || first == "\u2022" || first == "*") part.remove_prefix(first.size());
    std::string cleaned = leadingNote.replaceAll(part, "");
    cleaned = trailingNote.replaceAll(cleaned, "");
    cleaned = workspaceNote.replaceAll(cleaned, "");
    return trimSpaces(cleaned);
}

// The last dot decides: "main.cpp" passes, while ".gitignore" (dot in front), "Makefile" (no dot)
// and "notes." (empty extension) fail.
bool EditorHints::looksLikeFileName(std::string_view text) {
    if (text.find(' ') != std::string_view::npos) return false;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const text::GraphemeString extension(text.substr(dot + 1));
    if (extension.empty() || extension.size() > 10) return false;
    for (const std::string_view character : extension) {
        if (!text::isLetter(character) && !text::isNumber(character)) return false;
    }
    return true;
}

// Splits, drops editor names from the end, cleans what is left and assigns it by position.
// "main.cpp - app - Visual Studio Code" in the vscode style gives file "main.cpp" and project
// "app".
EditorHints::ParsedTitle EditorHints::parseTitle(std::string_view title, TitleStyle style) {
    std::string joined = replacedAll(title, " \u2014 ", unitSeparator);
    joined = replacedAll(joined, " \u2013 ", unitSeparator);
    joined = replacedAll(joined, " - ", unitSeparator);

    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= joined.size()) {
        std::size_t end = joined.find(unitSeparator, start);
        if (end == std::string::npos) end = joined.size();
        std::string piece = trimSpaces(std::string_view(joined).substr(start, end - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        // With no separator left this moves past the end of the text, which ends the loop.
        start = end + unitSeparator.size();
    }

    while (!pieces.empty() && editorNames().contains(lowercased(pieces.back()))) pieces.pop_back();
    // Comes after the editor names are gone, since only the last piece is tested.
    if (style == TitleStyle::xcode && !pieces.empty() && lowercased(pieces.back()) == "edited") pieces.pop_back();

    std::vector<std::string> parts;
    for (const std::string& piece : pieces) {
        // A piece that was nothing but a note, such as "[Preview]", cleans to empty and must not
        // take up a position.
        std::string cleaned = cleanTitlePart(piece);
        if (!cleaned.empty()) parts.push_back(std::move(cleaned));
    }

    ParsedTitle parsed;
    if (parts.empty()) return parsed;
    if (parts.size() == 1) {
        // With one part there is no position to go by, so its shape decides, whatever the style.
        if (looksLikeFileName(parts[0])) {
            parsed.file = parts[0];
        } else {
            parsed.project = parts[0];
        }
        return parsed;
    }
    switch (style) {
        case TitleStyle::vscode:
            // Position alone decides here, so "Makefile" still counts as a file.
            parsed.file = parts[0];
            parsed.project = parts[1];
            break;
        case TitleStyle::xcode:
            // The project comes first in this style; a second part that does not look like a file
            // name is left out.
            if (looksLikeFileName(parts[1])) parsed.file = parts[1];
            parsed.project = parts[0];
            break;
    }
    return parsed;
}

}  // namespace quillbox
