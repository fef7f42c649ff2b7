// Turning caret text, title names and file paths into editor vocabulary terms.

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuillboxCore/Cleanup/OrdinaryWords.hpp"
#include "QuillboxCore/Speech/EditorHints.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// Words common in program text, separated by single spaces and line breaks.
constexpr std::string_view storedStopWords =
    "user users data value values item items name names type types list lists string strings number\n"
    "numbers index key keys node nodes text file files path paths size time date result results error\n"
    "errors count flag mode state config options option info input output default object objects\n"
    "array arrays model models view views action actions event events handler manager service\n"
    "controller request response message messages content body title label button page pages image\n"
    "images status code codes line lines table row rows column field fields entry entries buffer\n"
    "cache queue stack parent child children source target client server session context format parse\n"
    "parser build builder test tests make load save update delete create remove insert append return\n"
    "self this none null true false void init main run start stop open close read write send receive\n"
    "set get add copy move find search filter sort group merge split join reset clear check valid\n"
    "invalid enable disable enabled disabled";

bool isLetterOrNumber(std::string_view character) { return text::isLetter(character) || text::isNumber(character); }

// A dot is not accepted, so tokens cuts "foo.bar" into foo and bar, and buildTerm drops a
// candidate with a dot left inside it.
bool isIdentifierCharacter(std::string_view character) {
    return isLetterOrNumber(character) || character == "_" || character == "-";
}

bool isUnderscoreOrHyphen(std::string_view character) { return character == "_" || character == "-"; }

bool isUnderscoreHyphenOrDot(std::string_view character) {
    return character == "_" || character == "-" || character == ".";
}

bool containsLetter(const text::GraphemeString& text) {
    return std::any_of(text.begin(), text.end(), [](std::string_view character) { return text::isLetter(character); });
}

// Splits at a byte, dropping empty pieces.
std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    // The pieces are views into the text's storage and must not outlive it; candidates copies the
    // ones it returns into strings.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        // After the last piece, end is the text's size and start becomes size + 1, which ends the
        // loop. "a//b" gives a and b, and an empty text gives no pieces.
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}


// A term and whether all of its several spoken words are everyday words.
struct BuiltTerm {
    VocabularyBias::Term term;
    // Stays false for a one-word term, which buildTerm drops outright when it is everyday.
    bool everydayCompound = false;
};

// The checks run on the trimmed text, and that same text becomes the term. Both term and terms
// come through here; terms also needs the flag for its cap on everyday compounds.
std::optional<BuiltTerm> buildTerm(std::string_view candidate, bool allowEverydayCompound) {
    const std::string trimmed(text::trimCharacters(candidate, isUnderscoreHyphenOrDot));
    const text::GraphemeString characters(trimmed);
    // Counted in characters after trimming, both bounds included: ".env" is down to env, 3
    // characters, and is dropped.
    if (characters.size() < EditorHints::minLength || characters.size() > EditorHints::maxLength) return std::nullopt;
    if (!std::all_of(characters.begin(), characters.end(), isIdentifierCharacter)) return std::nullopt;
    // "2024-01" passes the two checks above and is dropped here.
    if (!containsLetter(characters)) return std::nullopt;

    const std::vector<std::string> words = EditorHints::spokenWords(trimmed);
    if (words.empty()) return std::nullopt;
    if (words.size() == 1) {
        // Lower-cased because isEveryday expects it: "Parser" becomes parser, a stop word, and is
        // dropped. A single word that survives gets no alias, as its spoken form would only repeat
        // it in lower case.
        if (EditorHints::isEveryday(text::lowercased(trimmed))) return std::nullopt;
        return BuiltTerm{{trimmed, {}}, false};
    }
    // "fileName" splits into file and name, both stop words, so it is kept, with the alias "file
    // name", only when the caller allows everyday compounds.
    const bool everyday = std::all_of(words.begin(), words.end(), EditorHints::isEveryday);
    if (everyday && !allowEverydayCompound) return std::nullopt;
    return BuiltTerm{{trimmed, {text::joined(words, " ")}}, everyday};
}

}  // namespace

const std::vector<std::string>& EditorHints::stopWordList() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> list;
        for (const std::string_view word : text::splitAtWhiteSpace(storedStopWords)) list.emplace_back(word);
        return list;
    }();
    return words;
}

const WordSet& EditorHints::stopWords() {
    // Both iterators must come from one vector, which holds because stopWordList returns a
    // reference to its single static list, not a copy.
    static const WordSet words(stopWordList().begin(), stopWordList().end());
    return words;
}

// Does no lower-casing of its own: buildTerm lower-cases a single word first, and spokenWords
// already returns lower-case words.
bool EditorHints::isEveryday(std::string_view word) {
    return commonWords().contains(word) || OrdinaryWords::isOrdinary(word) || stopWords().contains(word);
}

std::vector<std::string> EditorHints::tokens(std::string_view text) {
    std::vector<std::string> found;
    const text::GraphemeString characters(text);
    std::size_t index = 0;
    while (index < characters.size()) {
        if (!isIdentifierCharacter(characters[index])) {
            ++index;
            continue;
        }
        const std::size_t start = index;
        while (index < characters.size() && isIdentifierCharacter(characters[index])) ++index;
        // Only the ends are trimmed: "__init__" gives init, "snake_case" stays whole, and a run
        // such as "--" ends up empty and is skipped.
        const std::string_view run = text::trimCharacters(characters.utf8(start, index), isUnderscoreOrHyphen);
        if (!run.empty()) found.emplace_back(run);
    }
    return found;
}

std::vector<std::string> EditorHints::spokenWords(std::string_view identifier) {
    std::vector<std::string> words;
    std::string current;
    // Ends the word being collected. With nothing collected it adds nothing, so no empty word can
    // get into the result.
    const auto close = [&] {
        if (!current.empty()) words.push_back(text::lowercased(current));
        current.clear();
    };
    std::string_view rest = identifier;
    // Pieces between "_" and "-".
    while (!rest.empty()) {
        const std::size_t cut = rest.find_first_of("_-");
        // Without a further separator cut is npos, and substr then takes all that is left.
        const std::string_view piece = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (piece.empty()) continue;

        const text::GraphemeString characters(piece);
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const std::string_view character = characters[i];
            // Only an upper-case character can start a new word inside a piece; digits stay with
            // what precedes them. The i > 0 test also keeps the look at the previous character in
            // range.
            if (i > 0 && text::isUppercase(character)) {
                const std::string_view previous = characters[i - 1];
                const bool afterLower = text::isLowercase(previous);
                const bool afterNumber = text::isNumber(previous);
                // In "parseJSONResponse" the J closes parse because e is lower-case, S, O and N
                // close nothing, and R closes JSON because it follows a capital and precedes a
                // lower-case e. In "utf8Decoder" the D closes utf8 because it follows a number.
                const bool endsAcronym = text::isUppercase(previous) && i + 1 < characters.size() &&
                                         text::isLowercase(characters[i + 1]);
                if (afterLower || afterNumber || endsAcronym) close();
            }
            current += character;
        }
        close();
    }
    return words;
}

bool EditorHints::looksLikeCode(std::string_view token) {
    if (!containsLetter(text::GraphemeString(token))) return false;
    const std::vector<std::string> words = spokenWords(token);
    if (words.size() < 2) return false;
    // Hyphens also join plain prose, so a token with hyphens and no underscore needs at least one
    // word that is not everyday: "read-write" fails, while "read_write" and "readWrite" pass.
    const bool hyphen = token.find('-') != std::string_view::npos;
    const bool underscore = token.find('_') != std::string_view::npos;
    if (!hyphen || underscore) return true;
    return !std::all_of(words.begin(), words.end(), isEveryday);
}

std::vector<std::string> EditorHints::identifiers(const std::optional<std::string>& before,
                                                  const std::optional<std::string>& after) {
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    const auto take = [&](const std::string& token) {
        if (!looksLikeCode(token)) return;
        // The lower-cased text is only the key; the spelling met first, so the one nearest the
        // caret on the earlier side, is what gets stored.
        if (seen.insert(text::lowercased(token)).second) found.push_back(token);
    };
    // Walked backwards so that the token next to the caret comes first. The order matters because
    // terms stops taking caret candidates at its limit.
    const std::vector<std::string> beforeTokens = tokens(before.value_or(std::string()));
    for (auto token = beforeTokens.rbegin(); token != beforeTokens.rend(); ++token) take(*token);
    for (const std::string& token : tokens(after.value_or(std::string()))) take(token);
    return found;
}

std::vector<std::string> EditorHints::candidates(std::string_view fileName) {
    const std::vector<std::string_view> parts = splitAt(fileName, '/');
    // With no parts (an empty name or slashes alone) back() would be undefined, so the name is
    // passed on as it is.
    std::string_view name = parts.empty() ? fileName : parts.back();
    // The extension goes; a leading dot alone (".env") is no extension.
    if (name.find('.', 1) != std::string_view::npos) name = name.substr(0, name.rfind('.'));
    std::vector<std::string> stems;
    // Empty pieces are dropped, so ".env" gives env.
    for (const std::string_view stem : splitAt(name, '.')) stems.emplace_back(stem);
    return stems;
}

std::vector<std::string> EditorHints::nameCandidates(const std::vector<std::string>& paths) {
    std::vector<const std::string*> ordered;
    ordered.reserve(paths.size());
    for (const std::string& path : paths) ordered.push_back(&path);
    // Fewer slashes sort first: "README.md" (0) comes before "src/app/Main.cpp" (2). The stable
    // sort keeps the given order among paths of equal depth, and earlier names win when terms runs
    // out of room.
    std::stable_sort(ordered.begin(), ordered.end(), [](const std::string* a, const std::string* b) {
        return std::count(a->begin(), a->end(), '/') < std::count(b->begin(), b->end(), '/');
    });

    std::vector<std::string> stems;
    for (const std::string* path : ordered) {
        const std::vector<std::string_view> components = splitAt(*path, '/');
        if (components.empty()) continue;
        // Only the last component is tested, so a visible file inside a hidden folder still
        // counts. front() is valid because splitAt gives no empty pieces.
        if (components.back().front() == '.') continue;  // a hidden file
        for (std::string& stem : candidates(*path)) stems.push_back(std::move(stem));
    }
    return stems;
}

std::optional<VocabularyBias::Term> EditorHints::term(std::string_view candidate, bool allowEverydayCompound) {
    std::optional<BuiltTerm> built = buildTerm(candidate, allowEverydayCompound);
    if (!built) return std::nullopt;
    return std::move(built->term);
}

std::vector<VocabularyBias::Term> EditorHints::terms(const std::vector<std::string>& cursor,
                                                     const std::vector<std::string>& title,
                                                     const std::vector<std::string>& files) {
    std::vector<VocabularyBias::Term> result;
    std::unordered_set<std::string> seen;
    // Returns whether the term was added, so the caller counts only real additions. The key is the
    // term's text, not its alias: "fooBar" and "foo_bar" are both kept though they are spoken
    // alike.
    const auto addIfNew = [&](VocabularyBias::Term&& term) {
        if (!seen.insert(text::lowercased(term.text)).second) return false;
        result.push_back(std::move(term));
        return true;
    };

    std::size_t cursorTerms = 0;
    std::size_t everydayCompounds = 0;
    for (const std::string& candidate : cursor) {
        // Stopping caret terms at 20 leaves at least 20 of the 40 places for the title and the
        // files.
        if (result.size() >= maxTerms || cursorTerms >= maxCursorTerms) break;
        std::optional<BuiltTerm> built = buildTerm(candidate, true);
        if (!built) continue;
        // Skipped without being marked seen, so the same text may still come
        // from another source.
        if (built->everydayCompound && everydayCompounds >= maxEverydayCompoundTerms) continue;
        const bool everyday = built->everydayCompound;
        // A duplicate uses up neither limit.
        if (addIfNew(std::move(built->term))) {
            ++cursorTerms;
            if (everyday) ++everydayCompounds;
        }
    }
    // The title goes first, so it gets its places before a long file list can fill them. Order
    // within each source is kept.
    for (const std::vector<std::string>* source : {&title, &files}) {
        for (const std::string& candidate : *source) {
            if (result.size() >= maxTerms) break;
            // Everyday compounds are refused here, unlike at the caret: a file stem such as
            // "test-data" gives no term.
            std::optional<BuiltTerm> built = buildTerm(candidate, false);
            if (built) addIfNew(std::move(built->term));
        }
    }
    return result;
}

}  // namespace quillbox
