/*
 * Finds the class of a single English word from built-in lists of closed-class words and from
 * WordNet files in one folder. A lookup normalises the word, tries the lists, handles
 * contractions, and only then scores the word as noun, verb, adjective and adverb and picks the
 * strongest. The files are loaded once, by prewarm or by the first lookup that gets as far as
 * scoring, and the tables do not change afterwards. If loading fails, the lists and the
 * contraction rules still give answers.
 */
#include "Platform/LexicalTagger/WordNetLexicalTagger.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/CaseMapping.hpp"

namespace quillbox {

namespace {

// The four open classes, in the order that breaks ties.
constexpr std::array<LexicalClass, 4> openClasses = {LexicalClass::noun, LexicalClass::verb,
                                                     LexicalClass::adjective, LexicalClass::adverb};
// Must keep the order of openClasses: one position selects the class, the file names, the
// detachment rules and the tables, so reordering a single array would, for example, score verbs as
// nouns.
constexpr std::array<std::string_view, 4> fileSuffixes = {"noun", "verb", "adj", "adv"};

// Being transparent, together with std::equal_to<>, lets find() take a string_view without
// building a temporary std::string.
struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
template <class V>
using Map = std::unordered_map<std::string, V, Hash, std::equal_to<>>;

// Suffix detachment of each part of speech: an ending and what replaces it.
struct Detachment {
    std::string_view ending;
    std::string_view replacement;
};
// Endings may overlap, since each match only proposes a candidate: the verb "hoping" gives both
// "hope" and "hop", and score() keeps the one the index ranks higher. Adverbs have no rules and
// depend on the index and the exceptions.
const std::vector<Detachment>& detachments(std::size_t part) {
    static const std::array<std::vector<Detachment>, 4> rules = {{
        {{"s", ""}, {"ses", "s"}, {"xes", "x"}, {"zes", "z"}, {"ches", "ch"}, {"shes", "sh"}, {"men", "man"},
         {"ies", "y"}},
        {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}},
        {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}},
        {},
    }};
    return rules[part];
}

const Map<LexicalClass>& closedClasses() {
    static const Map<LexicalClass> table = [] {
        Map<LexicalClass> words;
        const auto add = [&words](LexicalClass lexicalClass, std::initializer_list<std::string_view> list) {
            // emplace keeps an existing entry, so a word put in two lists would have the class of
            // the list added first.
            for (std::string_view word : list) words.emplace(std::string(word), lexicalClass);
        };
        add(LexicalClass::pronoun,
            {"i",        "me",        "mine",       "myself",   "you",      "yours",    "yourself", "yourselves",
             "he",       "him",       "himself",    "she",      "her",      "hers",     "herself",  "it",
             "itself",   "we",        "us",         "ours",     "ourselves", "they",    "them",     "theirs",
             "themselves", "oneself", "who",        "whom",     "whoever",  "whomever", "whatever", "whichever",
             "someone",  "somebody",  "something",  "anyone",   "anybody",  "anything", "everyone", "everybody",
             "everything", "nobody",  "nothing",    "y'all"});
        add(LexicalClass::determiner,
            {"the",  "a",     "an",    "this",    "that",    "these", "those",   "my",     "your",
             "his",  "its",   "our",   "their",   "some",    "any",   "no",      "every",  "each",
             "either", "neither", "all", "both",  "several", "what",  "which",   "whose",  "another",
             "enough"});
        add(LexicalClass::preposition,
            {"about",  "above",   "across",  "after",   "against", "along",      "amid",    "among",
             "around", "at",      "before",  "behind",  "below",   "beneath",    "beside",  "besides",
             "between", "beyond", "by",      "despite", "down",    "during",     "except",  "for",
             "from",   "in",      "inside",  "into",    "like",    "near",       "of",      "off",
             "on",     "onto",    "out",     "outside", "over",    "past",       "per",     "since",
             "through", "throughout", "till", "to",     "toward",  "towards",    "under",   "underneath",
             "unlike", "until",   "up",      "upon",    "via",     "with",       "within",  "without"});
        add(LexicalClass::conjunction, {"and", "or", "but", "nor", "because", "although", "though", "while",
                                        "whereas", "unless", "whether", "if", "than"});
        add(LexicalClass::interjection,
            {"oh",  "ah",   "aha",  "hey",  "hi",  "hello", "bye",  "goodbye", "wow", "ouch", "oops",
             "yay", "yeah", "yes",  "yep",  "yup", "nope",  "nah",  "ok",      "okay", "um",  "uh",
             "hmm", "huh",  "ugh",  "hooray", "alas"});
        // Auxiliaries are fixed as verbs here because this table is asked before the index: "can"
        // and "will" are verbs however their noun senses score.
        add(LexicalClass::verb, {"am", "is", "are", "was", "were", "be", "been", "being", "do", "does", "did",
                                 "have", "has", "had", "can", "could", "will", "would", "shall", "should",
                                 "may", "might", "must", "ought"});
        return words;
    }();
    return table;
}

// How strongly WordNet ties a lemma to one part of speech.
struct Score {
    std::uint32_t tagged = 0;  // senses tagged in the semantic concordance
    std::uint32_t senses = 0;  // all senses

    // Members are compared in declaration order, so senses matters only when tagged is equal: {2,
    // 3} beats {1, 9}, and {2, 4} beats {2, 3}. Swapping the fields would change the chosen
    // classes.
    auto operator<=>(const Score&) const = default;
};

// Cuts the first field off the front of line: "dog n 7" returns "dog" and leaves "n 7". Without a
// space the whole rest is the field and line becomes empty; an empty line gives an empty field, so
// a line that is too short does no harm.
std::string_view nextField(std::string_view& line) {
    const std::size_t space = line.find(' ');
    std::string_view field = line.substr(0, space);
    line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
    return field;
}

// A field that does not start with a digit, or a value too large for 32 bits, gives 0, because
// from_chars then leaves value untouched.
std::uint32_t number(std::string_view field) {
    std::uint32_t value = 0;
    std::from_chars(field.data(), field.data() + field.size(), value);
    return value;
}

std::string normalisedWord(std::string_view word) {
    std::string lower = text::lowercased(word);
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // U+2019 takes three bytes in UTF-8. One apostrophe replaces them, and i skips two bytes
        // besides the loop's own step. Near the end of the string compare() shortens its range by
        // itself.
        if (lower.compare(i, 3, "\u2019") == 0) {
            out.push_back('\'');
            i += 2;
        } else {
            out.push_back(lower[i]);
        }
    }
    return out;
}

}  // namespace

struct WordNetLexicalTagger::Tables {
    std::array<Map<Score>, 4> index;                              // lemma → score, per part of speech
    std::array<Map<std::vector<std::string>>, 4> exceptions;  // inflected form → base forms

    void readIndex(std::size_t part, const std::string& contents) {
        std::string_view rest = contents;
        while (!rest.empty()) {
            const std::size_t newline = rest.find('\n');
            std::string_view line = rest.substr(0, newline);
            rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
            if (line.empty() || line.front() == ' ') continue;  // the licence at the top
            // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt [synset_offset...]
            const std::string_view lemma = nextField(line);
            if (lemma.find('_') != std::string_view::npos) continue;  // collocations: never one scanned word
            nextField(line);
            const std::uint32_t senses = number(nextField(line));
            const std::uint32_t pointers = number(nextField(line));
            // The pointer symbols vary in number and have to be skipped to reach the counts behind
            // them. "x n 2 1 @ 2 1" gives senses 2 and pointers 1, skips "@" and the second 2, and
            // stores Score{1, 2}. The check for an empty line ends the loop early when the count
            // is larger than the line.
            for (std::uint32_t k = 0; k < pointers && !line.empty(); ++k) nextField(line);
            nextField(line);
            const std::uint32_t tagged = number(nextField(line));
            index[part].insert_or_assign(std::string(lemma), Score{tagged, senses});
        }
    }

    void readExceptions(std::size_t part, const std::string& contents) {
        std::string_view rest = contents;
        while (!rest.empty()) {
            const std::size_t newline = rest.find('\n');
            std::string_view line = rest.substr(0, newline);
            rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
            const std::string_view inflected = nextField(line);
            if (inflected.empty()) continue;
            // operator[] returns an existing entry as it is, so a second line for the same form
            // adds to its bases instead of replacing them.
            std::vector<std::string>& bases = exceptions[part][std::string(inflected)];
            while (!line.empty()) {
                const std::string_view base = nextField(line);
                if (!base.empty()) bases.emplace_back(base);
            }
        }
    }

    // Gives the best score among the word itself, its listed base forms and the stems left by
    // detachment, or none if the index has none of them. Stems need not be real words: the noun
    // "flies" proposes "flie" and "fly", and a candidate counts only if it is in the index.
    std::optional<Score> score(std::size_t part, std::string_view word) const {
        const Map<Score>& lemmas = index[part];
        std::optional<Score> best;
        const auto consider = [&](std::string_view lemma) {
            if (const auto found = lemmas.find(lemma); found != lemmas.end() && (!best || *best < found->second)) {
                best = found->second;
            }
        };
        consider(word);
        if (const auto found = exceptions[part].find(word); found != exceptions[part].end()) {
            for (const std::string& base : found->second) consider(base);
        }
        for (const Detachment& rule : detachments(part)) {
            // The word must be longer than the ending so that a stem remains: "women" becomes
            // "woman", but "men" is left alone and needs an entry in the exceptions.
            if (word.size() <= rule.ending.size() || !word.ends_with(rule.ending)) continue;
            std::string base(word.substr(0, word.size() - rule.ending.size()));
            base.append(rule.replacement);
            consider(base);
        }
        return best;
    }

    std::optional<LexicalClass> classOf(std::string_view word) const {
        std::optional<LexicalClass> chosen;
        Score best;
        for (std::size_t part = 0; part < openClasses.size(); ++part) {
            const auto found = score(part, word);
            // Only a strictly higher score replaces the choice, so the earlier class wins a tie:
            // noun and verb both at {1, 2} give noun.
            if (found && (!chosen || best < *found)) {
                chosen = openClasses[part];
                best = *found;
            }
        }
        return chosen;
    }
};

std::filesystem::path WordNetLexicalTagger::defaultFolder() { return "/usr/share/wordnet"; }

// Reports a missing index file at construction, before any lookup, but reads nothing yet. The
// exception files are not checked, because loading skips those that are absent.
WordNetLexicalTagger::WordNetLexicalTagger(std::filesystem::path folder) : folder_(std::move(folder)) {
    for (std::string_view suffix : fileSuffixes) {
        const std::filesystem::path file = folder_ / ("index." + std::string(suffix));
        std::error_code error;
        // This overload returns false on a file system error instead of throwing, so an unreadable
        // path ends in the same LexicalTaggerError.
        if (!std::filesystem::is_regular_file(file, error)) {
            throw LexicalTaggerError("The WordNet index file " + file.string() +
                                     " is missing; install the package wordnet-base.");
        }
    }
}

// Defined here because destroying tables_ needs the complete type Tables.
WordNetLexicalTagger::~WordNetLexicalTagger() = default;

// Concurrent first callers wait in call_once until one of them has loaded the files. The result is
// null if loading failed.
const WordNetLexicalTagger::Tables* WordNetLexicalTagger::tables() const {
    std::call_once(loadOnce_, [this] {
        auto tables = std::make_unique<Tables>();
        try {
            for (std::size_t part = 0; part < fileSuffixes.size(); ++part) {
                const std::string suffix(fileSuffixes[part]);
                tables->readIndex(part, readFile(folder_ / ("index." + suffix)));
                const std::filesystem::path exceptions = folder_ / (suffix + ".exc");
                std::error_code error;
                if (std::filesystem::is_regular_file(exceptions, error)) {
                    tables->readExceptions(part, readFile(exceptions));
                }
            }
            // Assigned only after all four parts are read, so tables_ is never half filled. A
            // failure is caught inside the call, so call_once counts it as done and later lookups
            // do not try again.
            tables_ = std::move(tables);
        } catch (const std::exception& failure) {
            Log::category("tagger")->error("Could not read the WordNet files in {}: {}; only closed word classes are known",
                                           folder_.string(), failure.what());
        }
    });
    return tables_.get();
}

void WordNetLexicalTagger::prewarm() const { tables(); }

std::optional<LexicalClass> WordNetLexicalTagger::closedClass(std::string_view word) {
    if (const auto found = closedClasses().find(word); found != closedClasses().end()) return found->second;
    return std::nullopt;
}

std::optional<LexicalClass> WordNetLexicalTagger::lexicalClass(std::string_view word) const {
    const std::string lower = normalisedWord(word);
    if (lower.empty()) return std::nullopt;
    // Comes before tables(), so closed-class words are answered without loading the files.
    if (const auto closed = closedClass(lower)) return closed;
    // Negated auxiliaries such as "don't" and "isn't" are verbs. The length check keeps a bare
    // "n't" out.
    if (lower.size() > 3 && lower.ends_with("n't")) return LexicalClass::verb;
    if (const std::size_t apostrophe = lower.rfind('\''); apostrophe != std::string::npos && apostrophe > 0) {
        const std::string_view ending = std::string_view(lower).substr(apostrophe + 1);
        if (ending == "s" || ending == "m" || ending == "re" || ending == "ve" || ending == "ll" || ending == "d") {
            // The class is that of the word before the ending: "it's" gives the pronoun of "it",
            // and "who'd've" goes through "who'd" to "who". Each call gets a shorter word, so the
            // recursion ends. An apostrophe at the start, as in "'s", is not split off, since
            // nothing would remain.
            return lexicalClass(std::string_view(lower).substr(0, apostrophe));
        }
    }
    const Tables* loaded = tables();
    if (!loaded) return std::nullopt;
    return loaded->classOf(lower);
}

}  // namespace quillbox
