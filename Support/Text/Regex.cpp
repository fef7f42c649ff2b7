/*
 * Runs ICU regular expressions over UTF-8 text and reports matches in character offsets. The
 * constructor compiles the pattern into a shared, constant Compiled; each search converts its text
 * to UTF-16 and makes a matcher of its own. For find and findAll, Utf16Text maps the engine's
 * offsets back to characters, reportable drops empty matches that fall inside a character, and
 * currentMatch builds the result. The search and replace functions need no offsets and work on the
 * converted text directly.
 */
#include "Support/Text/Regex.hpp"

#include <algorithm>
#include <stdexcept>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "Support/Text/Utf8.hpp"

namespace quillbox::text {

// Held through a pointer to const, so copies of a Regex share one compiled pattern and none can
// change it.
struct Regex::Compiled {
    std::string source;
    std::unique_ptr<icu::RegexPattern> pattern;
    std::size_t groupCount = 0;
};

namespace {

icu::UnicodeString toUnicode(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The matcher refers to the pattern and the input without copying them, so both must outlive it.
// Callers therefore keep the converted text in a named variable rather than pass a temporary.
std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern, const icu::UnicodeString& input) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) {
        throw std::runtime_error(std::string("ICU could not make a regular expression matcher: ") + u_errorName(status));
    }
    matcher->reset(input);
    return matcher;
}

// The searched text in UTF-16, with the UTF-16 offset at which each
// character starts, so that the engine's offsets map back to characters.
class Utf16Text {
public:
    // For "e" + U+0301 followed by "😀" the starts are 0, 2, 4: two units for the first character
    // and a surrogate pair for the second. The last entry is the text's length, so the index
    // size() is valid too.
    explicit Utf16Text(const GraphemeString& text) : unicode_(toUnicode(text.utf8())) {
        starts_.reserve(text.size() + 1);
        int32_t offset = 0;
        starts_.push_back(0);
        for (const std::string_view character : text) {
            offset += static_cast<int32_t>(utf16Length(character));
            starts_.push_back(offset);
        }
    }

    const icu::UnicodeString& unicode() const { return unicode_; }
    int32_t utf16Offset(std::size_t characterIndex) const { return starts_[characterIndex]; }
    bool isCharacterStart(int32_t offset) const { return std::binary_search(starts_.begin(), starts_.end(), offset); }

    // The engine's UTF-16 range widened to whole characters.
    CharacterRange characters(int32_t start, int32_t end) const {
        // With starts 0, 2, 4, the engine's range 0..1 becomes characters 0..1, since the end
        // moves up to 2. An empty match at 2 stays empty as 1..1, but one at 1 would widen to
        // 0..1, which is why reportable filters it out first.
        const std::size_t first = characterAtOrBefore(start);
        const auto after = std::lower_bound(starts_.begin(), starts_.end(), end);
        return {first, static_cast<std::size_t>(after - starts_.begin())};
    }

private:
    std::size_t characterAtOrBefore(int32_t offset) const {
        const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
        return static_cast<std::size_t>(it - starts_.begin()) - 1;
    }

    icu::UnicodeString unicode_;
    std::vector<int32_t> starts_;
};

// An empty match inside a character is no position in the character array.
bool reportable(const icu::RegexMatcher& matcher, const Utf16Text& text) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t start = matcher.start(status);
    return matcher.end(status) != start || text.isCharacterStart(start);
}

// The matcher must be standing on a successful match; otherwise ICU reports an error for the group
// offsets and this throws.
RegexMatch currentMatch(const icu::RegexMatcher& matcher, const Utf16Text& text) {
    UErrorCode status = U_ZERO_ERROR;
    RegexMatch match;
    const int32_t groups = matcher.groupCount();
    match.groups.reserve(static_cast<std::size_t>(groups) + 1);
    for (int32_t group = 0; group <= groups; ++group) {
        const int32_t start = matcher.start(group, status);
        const int32_t end = matcher.end(group, status);
        if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU regular expression match: ") + u_errorName(status));
        // ICU gives -1 for a group that took no part: "(a)|b" on "b" leaves group 1 absent.
        if (start < 0) {
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(text.characters(start, end));
        }
    }
    // Group 0 is the whole match and so is present after any successful find.
    match.range = *match.groups[0];
    return match;
}

std::string compileMessage(UErrorCode status, const UParseError& where) {
    std::string message = std::string("The regular expression could not be compiled: ") + u_errorName(status);
    if (where.offset >= 0) message += " at offset " + std::to_string(where.offset);
    return message + ".";
}

}  // namespace

Regex::Regex(std::string_view pattern, RegexOptions options) {
    auto compiled = std::make_shared<Compiled>();
    compiled->source = std::string(pattern);
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    const uint32_t flags = options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0;
    compiled->pattern.reset(icu::RegexPattern::compile(toUnicode(pattern), flags, where, status));
    if (U_FAILURE(status) || !compiled->pattern) throw RegexError(compileMessage(status, where));
    // ICU offers the group count on a matcher, not on the pattern, so one is made just to ask it.
    std::unique_ptr<icu::RegexMatcher> probe(compiled->pattern->matcher(status));
    if (U_FAILURE(status) || !probe) {
        throw std::runtime_error(std::string("ICU could not make a regular expression matcher: ") + u_errorName(status));
    }
    compiled->groupCount = static_cast<std::size_t>(probe->groupCount());
    compiled_ = std::move(compiled);
}

// Only RegexError turns into an empty result; an overlong pattern or a matcher that cannot be made
// still throws.
std::optional<Regex> Regex::compile(std::string_view pattern, RegexOptions options) {
    try {
        return Regex(pattern, options);
    } catch (const RegexError&) {
        return std::nullopt;
    }
}

const std::string& Regex::pattern() const { return compiled_->source; }

std::size_t Regex::groupCount() const { return compiled_->groupCount; }

std::optional<RegexMatch> Regex::find(const GraphemeString& text, std::size_t from) const {
    if (from > text.size()) throw std::out_of_range("search start past the end of the text");
    const Utf16Text utf16(text);
    auto matcher = makeMatcher(*compiled_->pattern, utf16.unicode());
    UErrorCode status = U_ZERO_ERROR;
    // Finding from an offset resets the matcher but keeps the whole input, so text before the
    // offset remains visible to look-behind. The plain find() calls below then carry on from the
    // previous match.
    bool found = matcher->find(utf16.utf16Offset(from), status) && U_SUCCESS(status);
    while (found && !reportable(*matcher, utf16)) found = matcher->find();
    if (!found) return std::nullopt;
    return currentMatch(*matcher, utf16);
}

std::vector<RegexMatch> Regex::findAll(const GraphemeString& text) const {
    const Utf16Text utf16(text);
    auto matcher = makeMatcher(*compiled_->pattern, utf16.unicode());
    std::vector<RegexMatch> matches;
    while (matcher->find()) {
        if (reportable(*matcher, utf16)) matches.push_back(currentMatch(*matcher, utf16));
    }
    return matches;
}

// Empty matches inside a character count here: a pattern that matches only between CR and LF makes
// this true while find returns nothing.
bool Regex::search(std::string_view text) const {
    const icu::UnicodeString unicode = toUnicode(text);
    return makeMatcher(*compiled_->pattern, unicode)->find();
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString unicode = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    // Replacement acts on the engine's exact range, not one widened to characters: replacing "e"
    // by "a" in "e" + U+0301 gives "a" + U+0301. A reference to a group the pattern lacks comes
    // back as a failed status.
    const icu::UnicodeString result = makeMatcher(*compiled_->pattern, unicode)->replaceAll(toUnicode(replacement), status);
    if (U_FAILURE(status)) throw RegexError(std::string("The replacement text is not valid: ") + u_errorName(status) + ".");
    return toUtf8(result);
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacement) const {
    const icu::UnicodeString unicode = toUnicode(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result =
        makeMatcher(*compiled_->pattern, unicode)->replaceFirst(toUnicode(replacement), status);
    if (U_FAILURE(status)) throw RegexError(std::string("The replacement text is not valid: ") + u_errorName(status) + ".");
    return toUtf8(result);
}

std::string Regex::escapedPattern(std::string_view literal) {
    static constexpr std::string_view special = "\\^$.|?*+()[]{}-&~#/";
    std::string out;
    out.reserve(literal.size() + literal.size() / 4);
    // Going byte by byte is sound because the special characters are ASCII, which never occurs
    // inside a multi-byte UTF-8 sequence. "a.b" becomes "a\.b". Letters and digits stay bare,
    // since a backslash would give many of them a meaning of their own.
    for (const char c : literal) {
        if (special.find(c) != std::string_view::npos) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace quillbox::text
