#pragma once

// Internal to the cleanup guard: small shared helpers over words and characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Text/GraphemeString.hpp"
#include "Support/Text/Regex.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::guardtext {

// Calls f(character) for each character of the text, in order; stops early
// when f returns false. Returns whether it went through the whole text.
template <typename F>
bool everyCharacter(std::string_view text, F&& f) {
    if (text::isAscii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const std::size_t length = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
            if (!f(text.substr(i, length))) return false;
            i += length - 1;
        }
        return true;
    }
    const text::GraphemeString characters(text);
    for (const std::string_view character : characters) {
        if (!f(character)) return false;
    }
    return true;
}

template <typename F>
bool anyCharacter(std::string_view text, F&& f) {
    return !everyCharacter(text, [&](std::string_view character) { return !f(character); });
}

// The whitespace words of a text.
inline std::vector<std::string_view> whitespaceWords(std::string_view text) { return text::splitAtWhiteSpace(text); }

// " " + the words joined with single spaces + " ".
std::string padded(const std::vector<std::string>& words);

// The words joined with single spaces.
std::string joined(const std::vector<std::string_view>& words);

// The matches of SmartCleanupGuard::literalPattern in the text, as the
// pattern's findAll() gives them.
std::vector<text::RegexMatch> literalMatches(const text::GraphemeString& text);

// A pattern compiled once; none when it does not compile.
const std::optional<text::Regex>& pattern(std::string_view source);

}  // namespace quillbox::guardtext
