// Literal spans, acronyms and numbers.

#include <unordered_set>

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// Full stop, comma, semicolon, colon, ! ? ( ) [ ] { } " ' and the curly quotes.
bool inLiteralTrimSet(std::string_view c) {
    static const std::unordered_set<std::string_view> set = {
        ".", ",", ";", ":", "!", "?", "(", ")", "[", "]", "{", "}", "\"", "'", "\u201C", "\u201D", "\u2018", "\u2019"};
    return set.contains(c);
}

bool inLiteralLeadSet(std::string_view c) { return c != "." && inLiteralTrimSet(c); }

std::unordered_set<std::string> lowerTrimmedWords(std::string_view text) {
    std::unordered_set<std::string> words;
    for (const std::string_view word : guardtext::whitespaceWords(text)) {
        words.insert(text::lowercased(SmartCleanupGuard::trimmedToken(word)));
    }
    return words;
}

std::vector<std::string> correctionWords(std::string_view between) {
    std::vector<std::string> words;
    for (const std::string_view word : guardtext::whitespaceWords(between)) {
        std::string w = text::lowercased(SmartCleanupGuard::trimmedToken(word));
        if (!w.empty()) words.push_back(std::move(w));
    }
    return words;
}

bool isCuePhrase(const std::vector<std::string>& words) {
    for (const std::vector<std::string>& cue : SmartCleanupGuard::correctionCues()) {
        if (cue == words) return true;
    }
    return false;
}

const std::optional<text::Regex>& literalRegex() {
    static const auto& regex = guardtext::pattern(SmartCleanupGuard::literalPattern);
    return regex;
}

// The literal pattern without its fourth alternative (a run of characters
// other than white space and backticks that holds an at sign, a slash or a
// backslash).
const std::optional<text::Regex>& literalRegexWithoutRuns() {
    static const std::string source = [] {
        std::string pattern(SmartCleanupGuard::literalPattern);
        static constexpr std::string_view runs = "|[^\\s`]*[@/\\\\][^\\s`]*";
        pattern.erase(pattern.find(runs), runs.size());
        return pattern;
    }();
    static const auto& regex = guardtext::pattern(source);
    return regex;
}

bool isRunBreak(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == '`'; }  // \s (White_Space) or a backtick
bool isRunSpecial(char c) { return c == '@' || c == '/' || c == '\\'; }

}  // namespace

namespace guardtext {

// The matches of the literal pattern. The engine tries all five
// alternatives at every position, and the fourth scans to the end of the
// run from each of them, which makes the pattern slow on dictation-sized
// texts. For ASCII text the same matches are found faster: the pattern
// without the fourth alternative finds the other literals, and the fourth
// is worked out directly. At a position where it matches it takes the rest
// of the run (its first part takes the run whole and gives back up to the
// last special character, its last part takes the run again), and it
// matches exactly where that rest holds a special character. It is tried
// after the first three alternatives and before the fifth, so at one
// position a match of the first three (which begin with a backtick or a
// double quote) wins over it, and it wins over the fifth (which begins with
// a full stop). Other text goes through the whole pattern.
std::vector<text::RegexMatch> literalMatches(const text::GraphemeString& characters) {
    const auto& full = literalRegex();
    const auto& reduced = literalRegexWithoutRuns();
    if (!full) return {};
    const std::string_view bytes = characters.utf8();
    if (!characters.isAscii() || !reduced) return full->findAll(characters);

    // Runs that hold a special character, with the byte just after the last one.
    struct Run {
        std::size_t start;
        std::size_t end;
        std::size_t afterLastSpecial;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < bytes.size();) {
        if (isRunBreak(bytes[i])) {
            ++i;
            continue;
        }
        Run run{i, i, 0};
        for (; run.end < bytes.size() && !isRunBreak(bytes[run.end]); ++run.end) {
            if (isRunSpecial(bytes[run.end])) run.afterLastSpecial = run.end + 1;
        }
        i = run.end;
        if (run.afterLastSpecial > 0) runs.push_back(run);
    }

    std::vector<text::RegexMatch> matches;
    std::size_t cur = 0;  // character index
    std::size_t nextRun = 0;
    std::optional<text::RegexMatch> other;
    bool otherSearched = false;
    while (cur <= characters.size()) {
        if (!otherSearched || (other && other->range.start < cur)) {
            other = reduced->find(characters, cur);
            otherSearched = true;
        }
        // The first position at or after cur where the fourth alternative matches.
        const std::size_t curByte = characters.byteOffset(cur);
        while (nextRun < runs.size() && runs[nextRun].afterLastSpecial <= curByte) ++nextRun;
        std::optional<text::CharacterRange> run;
        if (nextRun < runs.size()) {
            const std::size_t startByte = std::max(curByte, runs[nextRun].start);
            run = text::CharacterRange{characters.characterIndexAtByte(startByte),
                                       characters.characterIndexAtByte(runs[nextRun].end)};
        }
        if (!run && !other) break;
        const bool takeRun = run && (!other || run->start < other->range.start ||
                                     (run->start == other->range.start && characters[run->start] == "."));
        if (takeRun) {
            matches.push_back(text::RegexMatch{*run, {*run}});
            cur = run->end;
        } else {
            matches.push_back(*other);
            cur = other->range.end;
            otherSearched = false;
        }
    }
    return matches;
}

}  // namespace guardtext

std::vector<SmartCleanupGuard::Literal> SmartCleanupGuard::literals(std::string_view input) {
    std::vector<Literal> found;
    const text::GraphemeString characters(input);
    for (const text::RegexMatch& match : guardtext::literalMatches(characters)) {
        const text::CharacterRange range = match.range;
        if (range.empty()) continue;
        const std::string_view first = characters[range.start];
        if (first == "\"" || first == "\u201C") {
            // Straight and curly quotes give the same literal.
            const std::size_t innerEnd = range.size() >= 2 ? range.end - 1 : range.start + 1;
            found.push_back({"\"" + std::string(characters.utf8(range.start + 1, innerEnd)) + "\"", range});
            continue;
        }
        std::size_t start = range.start;
        std::size_t end = range.end;
        while (start < end && inLiteralLeadSet(characters[start])) ++start;
        while (end > start && inLiteralTrimSet(characters[end - 1])) --end;
        const std::string_view kept = characters.utf8(start, end);
        if (kept.find('`') == std::string_view::npos && !guardtext::hasLetter(kept)) continue;
        found.push_back({std::string(kept), range});
    }
    return found;
}

std::optional<std::string> SmartCleanupGuard::changedLiteral(std::string_view input, std::string_view output) {
    if (!literalRegex()) return std::nullopt;
    std::unordered_set<std::string> present;
    for (Literal& literal : literals(output)) present.insert(std::move(literal.text));
    const std::vector<Literal> wanted = literals(input);
    if (wanted.empty()) return std::nullopt;
    const text::GraphemeString characters(input);
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        if (present.contains(wanted[k].text)) continue;
        // "`foo` actually `bar`": the speaker took the first literal back.
        if (k + 1 < wanted.size() && present.contains(wanted[k + 1].text)) {
            const std::size_t from = wanted[k].range.end;
            const std::size_t to = std::max(from, wanted[k + 1].range.start);
            if (isCuePhrase(correctionWords(characters.utf8(from, to)))) continue;
        }
        return wanted[k].text;
    }
    return std::nullopt;
}

std::optional<std::string> SmartCleanupGuard::missingAcronym(std::string_view input, std::string_view output) {
    const std::unordered_set<std::string> present = lowerTrimmedWords(output);
    for (const std::string_view word : guardtext::whitespaceWords(input)) {
        const std::string token = trimmedToken(word);
        std::size_t count = 0;
        bool letter = false;
        const bool every = guardtext::everyCharacter(token, [&](std::string_view c) {
            ++count;
            letter = letter || text::isAlphabetic(c);
            return guardtext::isUppercaseLetter(c) || text::isNumeric(c);
        });
        if (!every || count < 2 || !letter) continue;
        if (!present.contains(text::lowercased(token))) return token;
    }
    return std::nullopt;
}

std::vector<SmartCleanupGuard::Quantity> SmartCleanupGuard::quantities(std::string_view input) {
    std::vector<Quantity> found;
    const std::vector<std::string_view> words = guardtext::whitespaceWords(input);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string token = text::lowercased(trimmedToken(words[i]));
        const WordValues& numbers = numberWordValues();
        const WordValues& ordinals = ordinalValues();
        if (const auto number = numbers.find(token); number != numbers.end()) {
            found.push_back({{token, std::to_string(number->second)}, i, token});
            continue;
        }
        if (const auto ordinal = ordinals.find(token); ordinal != ordinals.end()) {
            found.push_back({{token, std::to_string(ordinal->second)}, i, token});
            continue;
        }
        // Digit runs: "1,000" gives 1000, "3.50" gives 3.50, "1-2" gives 1 and 2.
        std::string buffer;
        bool previousIsNumber = false;
        const auto endRun = [&] {
            const std::size_t first = buffer.find_first_not_of('.');
            if (first != std::string::npos) {
                const std::string run = buffer.substr(first, buffer.find_last_not_of('.') - first + 1);
                found.push_back({{run}, i, run});
            }
            buffer.clear();
        };
        guardtext::everyCharacter(words[i], [&](std::string_view c) {
            const bool number = text::isNumeric(c);
            if (number) {
                buffer += c;
            } else if ((c == "," || c == ".") && previousIsNumber) {
                if (c == ".") buffer += '.';
            } else {
                endRun();
            }
            previousIsNumber = number;
            return true;
        });
        endRun();
    }
    return found;
}

std::optional<std::string> SmartCleanupGuard::missingNumber(std::string_view input, std::string_view output) {
    std::unordered_set<std::string> accepted = lowerTrimmedWords(output);
    for (const Quantity& quantity : quantities(output)) accepted.insert(quantity.accepted.begin(), quantity.accepted.end());
    const std::vector<std::string_view> tokens = guardtext::whitespaceWords(input);
    for (const Quantity& quantity : quantities(input)) {
        bool shared = false;
        for (const std::string& form : quantity.accepted) shared = shared || accepted.contains(form);
        if (!shared && !isCorrectedAway(tokens, quantity.position)) return quantity.label;
    }
    return std::nullopt;
}

}  // namespace quillbox
