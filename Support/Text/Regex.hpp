#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Error.hpp"
#include "Support/Text/GraphemeString.hpp"

namespace quillbox::text {

// A pattern that does not compile, or a replacement text that refers to a
// group the pattern lacks.
class RegexError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

struct RegexOptions {
    // Case-insensitive matching with full, locale-independent case folding
    // ("straße" matches "STRASSE").
    bool caseInsensitive = false;
};

// One match. Offsets are character offsets into the searched text.
struct RegexMatch {
    CharacterRange range;
    // groups[0] is the whole match, groups[i] capture group i; a group that
    // took no part in the match is absent.
    std::vector<std::optional<CharacterRange>> groups;

    bool operator==(const RegexMatch&) const = default;
};

// A regular expression in ICU syntax, compiled once. A Regex is immutable and
// may be shared between threads; each search makes its own matcher.
//
// The engine works on scalars, so a match can begin or end inside a
// character ("\p{L}+" stops before the U+0301 of "e" + U+0301). Ranges are
// widened to whole characters: the start moves back to the start of its
// character and the end forward to the end of its character, so two matches
// inside one character report the same range. An empty match inside a
// character (between CR and LF, say) is not reported by find and findAll.
class Regex {
public:
    // Throws RegexError when the pattern does not compile.
    explicit Regex(std::string_view pattern, RegexOptions options = {});
    // As the constructor, but answers nothing instead of throwing.
    static std::optional<Regex> compile(std::string_view pattern, RegexOptions options = {});

    const std::string& pattern() const;
    std::size_t groupCount() const;

    // The first match that starts at or after character `from` (which may be
    // text.size()); look-behind sees the text before `from`. Throws
    // std::out_of_range when `from` is past the end.
    std::optional<RegexMatch> find(const GraphemeString& text, std::size_t from = 0) const;
    // Every match, in order, without overlaps (as the engine finds them).
    std::vector<RegexMatch> findAll(const GraphemeString& text) const;
    // Whether the pattern matches anywhere in the text.
    bool search(std::string_view text) const;

    // The text with every (or the first) match replaced by `replacement`, in
    // which "$n" stands for group n and "\" quotes the next character.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    std::string replaceFirst(std::string_view text, std::string_view replacement) const;

    // A pattern that matches `literal` exactly.
    static std::string escapedPattern(std::string_view literal);

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace quillbox::text
