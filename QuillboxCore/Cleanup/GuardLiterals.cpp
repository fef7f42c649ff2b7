// Literal spans, acronyms and numbers.

#include <unordered_set>

#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Support/Text/Text.hpp"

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

// The literal pattern for a text. The fourth alternative (a run holding an
// at sign, a slash or a backslash) cannot match a text without those
// characters, yet it scans to the end of the run from every position of a
// long run; such a text gets the same pattern without it, which finds the
// same matches.
const std::optional<text::Regex>& literalRegex(std::string_view text) {
    if (text.find_first_of("@/\\") != std::string_view::npos) return literalRegex();
    static const std::string source = [] {
        std::string pattern(SmartCleanupGuard::literalPattern);
        static constexpr std::string_view runs = "|[^\\s`]*[@/\\\\][^\\s`]*";
        pattern.erase(pattern.find(runs), runs.size());
        return pattern;
    }();
    static const auto& withoutRuns = guardtext::pattern(source);
    return withoutRuns;
}

}  // namespace

std::vector<SmartCleanupGuard::Literal> SmartCleanupGuard::literals(std::string_view input) {
    std::vector<Literal> found;
    const auto& regex = literalRegex(input);
    if (!regex) return found;
    const text::GraphemeString characters(input);
    for (const text::RegexMatch& match : regex->findAll(characters)) {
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
