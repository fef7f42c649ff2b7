// The guard's entry point: the order of its tests and their reasons, and the
// repair of the final mark.

#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"

#include "QuillboxCore/Cleanup/GuardContentWords.hpp"
#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// Decides whether a model's rewrite may replace the text it was given, and repairs the rewrite's
// final mark. The rejection test normalizes its arguments, then runs its checks one after another
// and returns the reason of the first that fails, so the order of the checks decides which reason
// is reported. Some checks read the plain texts, others a form with spoken acronyms and numbers
// compacted. The mark repair is a separate step that never rejects anything. Neither keeps state
// between calls.
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

double SmartCleanupGuard::minimumKept(CleanupLevel) { return 0.5; }

double SmartCleanupGuard::maximumNovel(CleanupLevel) { return 0.5; }

std::optional<std::string> SmartCleanupGuard::rejection(std::string_view rawInput, std::string_view rawOutput,
                                                        CleanupLevel level,
                                                        const std::vector<DictionaryRule>& rawDictionary,
                                                        const std::vector<Snippet>& rawSnippets,
                                                        const std::vector<std::string>& nearbySpellings,
                                                        std::optional<std::string_view> rawResolvedInput) {
    // Every text in NFC, so that byte comparisons are canonical equivalence.
    const std::string input = text::nfc(rawInput);
    const std::string output(text::trimWhiteSpace(text::nfc(rawOutput)));

    // The trim above makes an output of white space alone count as empty, even when the input is
    // empty too.
    if (output.empty()) return "empty output";

    const std::size_t outputWords = text::wordCount(output);
    // Ten input words allow 3 × 10 + 48 = 78 output words, so 79 are rejected; the constant leaves
    // short inputs room to grow.
    const std::size_t limit = 3 * text::wordCount(input) + 48;
    if (outputWords > limit) {
        return "output has " + std::to_string(outputWords) + " words, over the " + std::to_string(limit) + " limit";
    }

    if (std::optional<std::string> change = meaningChange(input, output)) return change;
    if (std::optional<std::string> literal = changedLiteral(input, output)) return "literal " + inQuotes(*literal) + " changed";

    // Compacting both sides lets "A P I" match "API" in the acronym, number and name tests. The
    // literal test above needs the uncompacted texts, because a literal has to survive as written.
    const std::string ci = canonicalForm(input);
    const std::string co = canonicalForm(output);

    if (std::optional<std::string> acronym = missingAcronym(ci, co)) return "acronym " + *acronym + " missing or changed";
    if (std::optional<std::string> number = missingNumber(ci, co)) return "number " + *number + " missing or changed";

    std::vector<DictionaryRule> dictionary;
    dictionary.reserve(rawDictionary.size());
    for (const DictionaryRule& rule : rawDictionary) {
        dictionary.emplace_back(text::nfc(rule.heard), text::nfc(rule.written), rule.starred);
    }
    // Each candidate is tested in turn and one reported spelling is enough to reject, so passing a
    // resolved input can only make this test stricter.
    std::vector<std::string> candidates = {input};
    if (rawResolvedInput) candidates.push_back(text::nfc(*rawResolvedInput));
    for (const std::string& candidate : candidates) {
        if (std::optional<std::string> spelling = DictionaryReplacer::addedSpelling(candidate, output, dictionary)) {
            return "dictionary spelling " + inQuotes(*spelling) + " added without an exact match";
        }
    }

    std::vector<Snippet> snippets;
    snippets.reserve(rawSnippets.size());
    for (const Snippet& snippet : rawSnippets) snippets.emplace_back(text::nfc(snippet.trigger), text::nfc(snippet.expansion));
    if (std::optional<std::string> phrase = missingProtectedPhrase(input, output, dictionary, snippets)) {
        return inQuotes(*phrase) + " missing";
    }

    if (std::optional<std::string> name = missingName(ci, co)) return "name " + inQuotes(*name) + " missing";

    WordSet nearby;
    // Normalizing comes after lower-casing because a change of case can leave a text outside NFC.
    for (const std::string& spelling : nearbySpellings) nearby.insert(text::nfc(text::lowercased(spelling)));
    if (std::optional<std::string> changed = changedNearbySpelling(input, output, nearby)) {
        return "nearby spelling " + inQuotes(*changed) + " changed";
    }
    if (std::optional<std::string> added = addedNearbySpelling(ci, co, nearby)) {
        return "nearby spelling " + inQuotes(*added) + " added";
    }

    return guardtext::contentBalance(ci, co, level);
}

std::string SmartCleanupGuard::restoringTerminal(std::string_view rawInput, std::string_view rawOutput) {
    // Only invalid UTF-8 is repaired here; valid text keeps its bytes and is not put in NFC,
    // unlike in rejection().
    const std::string input = text::isValidUtf8(rawInput) ? std::string(rawInput) : text::repairUtf8(rawInput);
    std::string output = text::isValidUtf8(rawOutput) ? std::string(rawOutput) : text::repairUtf8(rawOutput);
    const std::optional<char> mark = terminalMark(input);
    if (!mark) return output;
    static const auto& trailingSpace = guardtext::pattern(R"(\s+$)");
    const std::string t = trailingSpace ? trailingSpace->replaceAll(output, "") : output;
    // An output that is empty or all white space has no last character to inspect or cut.
    if (t.empty()) return output;
    const std::string_view last = text::lastCharacter(t);
    if (last == std::string_view(&*mark, 1)) return output;
    // The three marks are one byte each, so cutting one byte removes exactly the mark. With input
    // "Ready?", the output "Ready. " becomes "Ready?": trailing white space goes too, though only
    // when a mark is replaced.
    if (last == "." || last == "?" || last == "!") return t.substr(0, t.size() - 1) + *mark;
    return output;
}

}  // namespace quillbox
