/*
 * Collects capitalised words from two optional texts by cutting each into lines, running one
 * pattern over the kept part of a line and filtering the matches. One set of taken hints spans
 * both texts, so a word found in the first is not added again from the second. If the pattern does
 * not compile, the result is empty.
 */
#include "QuillboxCore/TextPipeline/NameHints.hpp"

#include <unordered_set>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Regex.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

namespace {

const std::optional<text::Regex>& namePattern() {
    // The closing boundary makes a match back off from a trailing hyphen: "Data-" yields "Data".
    static const std::optional<text::Regex> pattern = text::Regex::compile("\\b\\p{Lu}[\\p{L}\\p{N}_-]{2,63}\\b");
    return pattern;
}

}  // namespace

std::vector<std::string> nameHints(const std::optional<std::string>& before, const std::optional<std::string>& after) {
    std::vector<std::string> hints;
    const auto& pattern = namePattern();
    if (!pattern) return hints;
    std::unordered_set<std::string> taken;
    for (const std::optional<std::string>* source : {&before, &after}) {
        if (!*source) continue;
        const text::GraphemeString characters = stageCharacters(**source);
        std::size_t lineStart = 0;
        while (lineStart <= characters.size()) {
            std::size_t lineEnd = lineStart;
            while (lineEnd < characters.size() && !text::isNewline(characters[lineEnd])) ++lineEnd;
            // A colon at the very end of a line leaves `from` equal to `lineEnd`, so nothing is
            // searched.
            std::size_t from = lineStart;
            for (std::size_t k = lineStart; k < lineEnd; ++k) {
                if (characters[k] == ":") {
                    from = k + 1;
                    break;
                }
            }
            if (from < lineEnd) {
                const text::GraphemeString part(characters.utf8(from, lineEnd));
                for (const text::RegexMatch& match : pattern->findAll(part)) {
                    std::string hint(part.utf8(match.range));
                    if (commonWords().contains(text::lowercased(hint)) || taken.contains(hint)) continue;
                    taken.insert(hint);
                    hints.push_back(std::move(hint));
                    if (hints.size() == maxNameHints) return hints;
                }
            }
            // Steps over the line break; after the last line this gives size() + 1, which ends the
            // loop.
            lineStart = lineEnd + 1;
        }
    }
    return hints;
}

}  // namespace quillbox
