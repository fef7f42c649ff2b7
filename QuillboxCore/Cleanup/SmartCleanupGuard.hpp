#pragma once

// The acceptance test for a language model's cleanup of one dictation: it
// compares the model's output with the text the model was given and either
// accepts it (none) or returns a short reason in English. All members are
// static and pure, and may be called from any thread; the tables are built
// once on first use.
//
// Texts are compared by their characters (grapheme clusters) under
// canonical equivalence: the entry points rejection() and
// copiedSurroundingText() put every text they are given in NFC first. The
// finer operations expect texts in NFC, as every text in the system is.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "Support/Text/GraphemeString.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

// One phrase taken from a line of the text around the insertion point.
struct ContextPhrase {
    std::size_t characters = 0;      // characters of the phrase text
    std::vector<std::string> words;  // its normalized words
    bool isNameRun = false;          // a run of capitalised name words, or a line made only of them

    bool operator==(const ContextPhrase&) const = default;
};

// A range of word indices, end excluded.
struct WordWindow {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const WordWindow&) const = default;
};

struct SmartCleanupGuard {
    SmartCleanupGuard() = delete;

    // One mention of a number in a text.
    struct Quantity {
        std::set<std::string> accepted;  // the forms that count as the same number
        std::size_t position = 0;        // index of the whitespace word that holds it
        std::string label;               // the form quoted in the reason

        bool operator==(const Quantity&) const = default;
    };

    // A literal span and the character range of the whole match.
    struct Literal {
        std::string text;
        text::CharacterRange range;

        bool operator==(const Literal&) const = default;
    };

    // ---- Entry points ----

    // None when the output is accepted, else the reason of the first test
    // that fails. The level has no effect on any rule. `nearbySpellings` are
    // compared lower-cased; `resolvedInput` is used only by the
    // saved-spelling test.
    static std::optional<std::string> rejection(std::string_view input, std::string_view output, CleanupLevel level,
                                                const std::vector<DictionaryRule>& dictionary,
                                                const std::vector<Snippet>& snippets,
                                                const std::vector<std::string>& nearbySpellings,
                                                std::optional<std::string_view> resolvedInput);

    // 0.5 at every level.
    static double minimumKept(CleanupLevel level);
    static double maximumNovel(CleanupLevel level);

    // The output with its final full stop, question mark or exclamation mark
    // replaced by the input's, when both have one and they differ. A mark is
    // replaced, never added.
    static std::string restoringTerminal(std::string_view input, std::string_view output);

    // Whether the output holds text copied from the surroundings (the text
    // before and after the insertion point) that the speaker did not say.
    static bool copiedSurroundingText(std::string_view input, std::string_view output,
                                      const std::vector<std::string>& contexts);

    // ---- Meaning ----

    // "negation changed", "certainty changed", "time of day added or
    // changed", "question changed into a statement", or none.
    static std::optional<std::string> meaningChange(std::string_view input, std::string_view output);
    static std::size_t negationCount(std::string_view text);
    static std::vector<std::string> certaintyTokens(std::string_view text);
    // A subset of {"a", "p"}.
    static std::set<std::string> timesOfDay(std::string_view text);

    // ---- Literals, acronyms and numbers ----

    static std::optional<std::string> changedLiteral(std::string_view input, std::string_view output);
    static std::vector<Literal> literals(std::string_view text);
    static std::optional<std::string> missingAcronym(std::string_view input, std::string_view output);
    static std::vector<Quantity> quantities(std::string_view text);
    static std::optional<std::string> missingNumber(std::string_view input, std::string_view output);

    // ---- Spellings and names ----

    static std::optional<std::string> missingProtectedPhrase(std::string_view input, std::string_view output,
                                                             const std::vector<DictionaryRule>& dictionary,
                                                             const std::vector<Snippet>& snippets);
    static std::optional<std::string> missingName(std::string_view input, std::string_view output);
    // `nearby` holds lower-case spellings.
    static std::optional<std::string> changedNearbySpelling(std::string_view input, std::string_view output,
                                                            const WordSet& nearby);
    static std::optional<std::string> addedNearbySpelling(std::string_view input, std::string_view output,
                                                          const WordSet& nearby);

    // ---- Content words ----

    static std::vector<std::string> contentWords(std::string_view text);
    static bool contentWordsMatch(std::string_view a, std::string_view b);

    // ---- Copied context ----

    static std::vector<ContextPhrase> contextPhrases(std::string_view line);
    static bool looksLikeNameWord(std::string_view word);
    // The window of `haystack` closest to `needle` by word edits (free start
    // and end), when it costs at most half the needle's length.
    static std::optional<WordWindow> bestWindow(const std::vector<std::string>& haystack,
                                                const std::vector<std::string>& needle);
    static std::unordered_set<std::string> fourGrams(const std::vector<std::string>& words);

    // ---- Text primitives ----

    // The token without punctuation and symbols at either end and without a
    // final "'s" or "’s".
    static std::string trimmedToken(std::string_view token);
    // Spoken spellings of acronyms and numbers compacted: "A P I" → "API",
    // "USB C" → "USBC", "one oh one" → "101", "2 point 5" → "2.5",
    // "MP three" → "MP3", "three D" → "3D".
    static std::string canonicalForm(std::string_view text);
    // Whether a self-correction cue ("actually", "no wait", ...) starts at
    // the token or within the four tokens after it.
    static bool isCorrectedAway(const std::vector<std::string_view>& tokens, std::size_t index);
    // The final full stop, question mark or exclamation mark, ignoring
    // trailing white space.
    static std::optional<char> terminalMark(std::string_view text);

    // ---- Tables ----

    static std::optional<char> digitWord(std::string_view word);  // zero, oh, one ... nine
    static const std::vector<std::vector<std::string>>& correctionCues();
    static const WordSet& negationWords();
    static const WordSet& certaintyWords();
    static const WordSet& questionWords();
    static const WordSet& morningWords();
    static const WordSet& eveningWords();
    static const WordValues& numberWordValues();
    static const WordValues& ordinalValues();
    static const WordSet& stopWords();
    static const WordSet& pronouns();
    static const WordSet& nameParticles();

    // Code in backticks, text in straight or curly double quotes, runs with
    // an at sign, slash or backslash, and dotted names.
    static constexpr std::string_view literalPattern =
        "`[^`\\r\\n]+`"
        "|(?<![\\p{L}\\p{N}])\"[^\"\\r\\n]+\"(?![\\p{L}\\p{N}])"
        "|(?<![\\p{L}\\p{N}])\u201C[^\u201D\\r\\n]+\u201D(?![\\p{L}\\p{N}])"
        "|[^\\s`]*[@/\\\\][^\\s`]*"
        "|(?<![\\p{L}\\p{N}_.])\\.[\\p{L}_][\\p{L}\\p{N}_.-]*";
};

// The character classes of the guard. A class reads a character's first
// scalar unless it says otherwise.
namespace guardtext {

bool isPunctuationOrSymbol(std::string_view character);  // General_Category P* or S*
// A single scalar with the Uppercase property; otherwise a character that
// upper-casing leaves unchanged and that is cased (a single Cased scalar, or
// lower-casing changes it). "ª" is both upper and lower case by this rule.
bool isUppercaseLetter(std::string_view character);
bool isLowercaseLetter(std::string_view character);
bool hasUppercaseLetter(std::string_view text);
bool hasLowercaseLetter(std::string_view text);
bool hasLetter(std::string_view text);
bool hasNumber(std::string_view text);

}  // namespace guardtext

}  // namespace quillbox
