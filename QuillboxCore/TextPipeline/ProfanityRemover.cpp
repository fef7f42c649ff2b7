/*
 * Softens swearing in a text in three passes, run by apply(). The first cuts exclamations, curses
 * and intensifiers together with the punctuation they leave dangling, the second swaps or drops
 * the swear words that remain, and the third corrects "a" and "an" where the word after the
 * article has changed. Each pass builds a fresh ProfanityScan over the previous pass's output,
 * collects TextSpans in it without altering its text, and hands them to applySpans. Position maps
 * carry the offsets of later passes back to the original input, so the edits of every pass are
 * reported in input positions.
 */
#include "QuillboxCore/TextPipeline/ProfanityRemover.hpp"

#include <algorithm>
#include <cassert>
#include <optional>
#include <set>
#include <unordered_map>

#include "Support/Async/ThreadPool.hpp"
#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

using Index = std::ptrdiff_t;
using Replacements = std::unordered_map<std::string, std::string, WordHash, std::equal_to<>>;

// ---- Word tables ----

const WordSet& expletivesAfterThe() {
    // "hell" is not in ProfanityRemover::words(), so it is acted on only here, directly after
    // "the"; elsewhere it stays.
    static const WordSet words = {"fuck", "hell"};
    return words;
}
const WordSet& afterHoly() {
    static const WordSet words = {"shit", "crap", "fuck"};
    return words;
}
const WordSet& curseVerbs() {
    // "screw" is not in ProfanityRemover::words() either: when no curse clause is recognised it is
    // left as written.
    static const WordSet words = {"fuck", "screw"};
    return words;
}
const WordSet& curseObjects() {
    static const WordSet words = {"you", "yourself", "off", "that", "this", "it", "me"};
    return words;
}
const WordSet& clauseSubjects() {
    static const WordSet words = {"i", "we", "they", "he", "she"};
    return words;
}
const WordSet& standaloneCurses() {
    static const WordSet words = {"dammit", "goddamnit"};
    return words;
}
const WordSet& damnForms() {
    static const WordSet words = {"damn", "damned", "goddamn", "goddamned"};
    return words;
}
const WordSet& exclamationWords() {
    static const WordSet words = {"fuck", "fucking", "motherfucking", "shit",    "bullshit",
                                  "crap", "damn",    "damned",        "goddamn", "goddamned"};
    return words;
}
const WordSet& intensifierWords() {
    // These are removed in pass 1 as runs. "damned" and "goddamned" are kept apart in
    // lateIntensifiers() and wait for pass 2, which removes them one by one.
    static const WordSet words = {"fucking", "motherfucking", "damn", "goddamn"};
    return words;
}
const WordSet& lateIntensifiers() {
    static const WordSet words = {"damned", "goddamned"};
    return words;
}
const WordSet& stopStartVerbs() {
    static const WordSet words = {"stop", "stopped", "stopping", "quit",  "quitting", "keep",
                                  "keeps", "kept",   "keeping",  "start", "started",  "starting"};
    return words;
}
const WordSet& auxiliaries() {
    static const WordSet words = {"is",    "are",   "was",    "were",  "am",    "be",   "been", "being",
                                  "has",   "have",  "had",    "will",  "would", "can",  "could", "should",
                                  "might", "must",  "did",    "does",  "do",    "'s",   "'re",  "'m"};
    return words;
}
const WordSet& verbOpeners() {
    // Spelled with straight apostrophes only, so a word has to go through withStraightApostrophes
    // before it is looked up here.
    static const WordSet words = {"i",       "we",       "they",   "to",       "will",      "would",   "can",
                                  "could",   "should",   "might",  "must",     "may",       "shall",   "not",
                                  "never",   "don't",    "doesn't", "didn't",  "won't",     "can't",   "couldn't",
                                  "wouldn't", "shouldn't", "i'll",  "we'll",   "they'll",   "you'll",  "he'll",
                                  "she'll",  "it'll",    "i'd",    "we'd",     "they'd",    "you'd",   "he'd",
                                  "she'd"};
    return words;
}
const WordSet& nounOpeners() {
    // "you" matters only to the fallback rule for "shits": verbUse answers for "you" before it
    // gets to this table.
    static const WordSet words = {"a",     "an",     "the",     "this",  "that",    "these", "those", "my",
                                  "your",  "his",    "her",     "its",   "our",     "their", "some",  "any",
                                  "no",    "each",   "every",   "another", "such",  "what",  "whose", "many",
                                  "few",   "several", "more",   "most",  "other",   "of",    "one",   "two",
                                  "three", "four",   "five",    "six",   "seven",   "eight", "nine",  "ten",
                                  "like",  "you",    "stupid"};
    return words;
}
const WordSet& giveQuantities() {
    static const WordSet words = {"a", "one", "two", "three", "no", "any"};
    return words;
}
const WordSet& giveVerbs() {
    static const WordSet words = {"give", "gives", "gave", "giving", "given"};
    return words;
}
const WordSet& talkVerbs() {
    static const WordSet words = {"talk", "talks", "talked", "talking"};
    return words;
}
const WordSet& objects() {
    static const WordSet words = {"her", "him", "them", "me", "us", "you"};
    return words;
}
const WordSet& forgetObjects() {
    static const WordSet words = {"the", "those", "these", "my",         "his",      "her",      "their",
                                  "our", "your",  "him",   "them", "everything", "everyone", "everybody"};
    return words;
}
const WordSet& particleStoppers() {
    static const WordSet words = {"and",  "or",  "but",    "to",  "of",  "in", "on", "at", "for",
                                  "with", "up",  "around", "off", "out", "so", "if", "because"};
    return words;
}
const WordSet& messParticles() {
    static const WordSet words = {"up", "around", "with"};
    return words;
}
const WordSet& clauseConjunctions() {
    static const WordSet words = {"and", "but", "so", "or", "because", "that", "if", "then", "when", "while"};
    return words;
}
const WordSet& fuckForms() {
    // A form added here needs an entry in messForms, cheatForms, sleepForms and messUpForms as
    // well, since WordRules reads those with at(), which throws on a missing key.
    static const WordSet words = {"fuck", "fucks", "fucked", "fucking"};
    return words;
}

const WordSet& contractions() {
    // Built once from stems and endings, each with the straight and the curly apostrophe, because
    // newClauseAt looks words up as they stand. Pairs that are not English, such as "i're", do no
    // harm in a lookup table.
    static const WordSet words = [] {
        WordSet set;
        for (std::string_view stem : {"it", "he", "she", "that", "there", "here", "what", "who", "let"}) {
            for (std::string_view ending : {"'s", "\u2019s", "'ll", "\u2019ll", "'d", "\u2019d"}) {
                set.insert(std::string(stem) + std::string(ending));
            }
        }
        for (std::string_view stem : {"i", "you", "we", "they"}) {
            for (std::string_view ending : {"m", "re", "ve", "ll", "d"}) {
                set.insert(std::string(stem) + "'" + std::string(ending));
                set.insert(std::string(stem) + "\u2019" + std::string(ending));
            }
        }
        return set;
    }();
    return words;
}

const Replacements& plainReplacements() {
    // The last resort of pass 2 for words outside the "fuck" family. A swear word with no entry
    // here and no rule of its own, such as a "damn" that pass 1 did not remove, stays in the text.
    static const Replacements table = {
        {"asshole", "jerk"},      {"assholes", "jerks"}, {"fucker", "jerk"},  {"fuckers", "jerks"},
        {"motherfucker", "jerk"}, {"motherfuckers", "jerks"}, {"bullshit", "nonsense"}, {"shitty", "bad"},
        {"crappy", "bad"},        {"crap", "junk"},      {"bitching", "complaining"}, {"ass", "butt"},
        {"asses", "butts"},
    };
    return table;
}
const Replacements& messForms() {
    static const Replacements table = {{"fuck", "mess"}, {"fucks", "messes"}, {"fucked", "messed"}, {"fucking", "messing"}};
    return table;
}
const Replacements& cheatForms() {
    static const Replacements table = {
        {"fuck", "cheat"}, {"fucks", "cheats"}, {"fucked", "cheated"}, {"fucking", "cheating"}};
    return table;
}
const Replacements& sleepForms() {
    static const Replacements table = {{"fuck", "sleep with"},
                                       {"fucks", "sleeps with"},
                                       {"fucked", "slept with"},
                                       {"fucking", "sleeping with"}};
    return table;
}
const Replacements& messUpForms() {
    static const Replacements table = {
        {"fuck", "mess up"}, {"fucks", "messes up"}, {"fucked", "messed up"}, {"fucking", "messing up"}};
    return table;
}

// ---- Characters ----

bool isGlue(std::string_view c) {
    // A word touching one of these counts as part of a path, handle, identifier or compound and is
    // not free to be changed.
    return c == "/" || c == "\\" || c == "@" || c == "_" || c == "`" || c == "-" || c == "#" || c == "$";
}
bool isClauseMark(std::string_view c) {
    return c == "," || c == "." || c == "!" || c == "?" || c == "\u2026" || c == ";" || c == ":";
}
bool isSentenceMark(std::string_view c) { return c == "." || c == "!" || c == "?" || c == "\u2026"; }

// Works on bytes: the curly apostrophe takes three bytes in UTF-8, so a hit skips two more besides
// the loop's own step. Near the end compare() sees a shorter piece, which cannot be equal.
std::string withStraightApostrophes(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word.compare(i, 3, "\u2019") == 0) {
            out.push_back('\'');
            i += 2;
        } else {
            out.push_back(word[i]);
        }
    }
    return out;
}

// The replacement with its first character upper-cased.
std::string capitalised(std::string_view replacement) {
    // Split into characters first, so that a first letter made of several bytes is upper-cased
    // whole.
    const text::GraphemeString characters(replacement);
    if (characters.empty()) return std::string(replacement);
    std::string out = text::uppercased(characters[0]);
    out.append(characters.utf8(1, characters.size()));
    return out;
}

// ---- ProfanityScan ----

// One pass's view of its text.
class ProfanityScan {
public:
    // Members are initialised in the order they are declared, and lowered, words, n and the flag
    // vectors are all derived from chars, so chars has to stay declared first. The word sets and
    // the tagger are kept by reference or pointer and must outlive the scan; the patterns are read
    // only during construction.
    ProfanityScan(std::string_view in, const ProfanityRemover::PhrasePattern* patterns, std::size_t patternCount,
         const WordSet& protectedWords, const std::unordered_set<std::string>& writtenForms,
         const LexicalTagger* tagger)
        : chars(stageCharacters(in)),
          lowered(lowercasedCharacters(chars)),
          words(scanWords(chars, lowered)),
          n(characterCount(chars)),
          protectedWords_(protectedWords),
          writtenForms_(writtenForms),
          tagger_(tagger),
          wordChar_(chars.size()),
          inPhrase_(chars.size(), false),
          removed_(chars.size(), false),
          removedFrom_(chars.size(), 0),
          classes_(words.size()) {
        // Has to be filled before the phrases are marked, because markPhrase reads these flags to
        // find word boundaries.
        for (std::size_t k = 0; k < chars.size(); ++k) wordChar_[k] = text::isWordCharacter(chars[k]);
        for (std::size_t p = 0; p < patternCount; ++p) markPhrase(patterns[p]);
    }

    // Offsets in a scan count characters of this string, not bytes.
    text::GraphemeString chars;
    // Must match chars position by position: markPhrase uses one index for both.
    text::GraphemeString lowered;
    std::vector<ScanWord> words;
    Index n = 0;
    // The changes found so far, in offsets of this scan's text. The text itself is not touched
    // while they are collected, so word indexes and offsets stay valid for the whole pass.
    std::vector<TextSpan> spans;
    // Where the last removal or capitalisation of pass 1 ended. Later cuts are held to start no
    // earlier, which keeps them from overlapping.
    Index lastCutEnd = 0;

    Index count() const { return static_cast<Index>(words.size()); }
    const ScanWord& word(Index k) const { return words[static_cast<std::size_t>(k)]; }
    // Has no range check, unlike lowerIs and lowerIn, which answer false for an index outside the
    // words. Callers establish the range first, often through closelyFollowed.
    std::string_view lower(Index k) const { return word(k).lower; }
    bool lowerIs(Index k, std::string_view text) const { return k >= 0 && k < count() && lower(k) == text; }
    bool lowerIn(Index k, const WordSet& set) const { return k >= 0 && k < count() && set.contains(lower(k)); }
    std::string_view at(Index p) const { return chars[static_cast<std::size_t>(p)]; }
    bool isWordChar(Index p) const { return p >= 0 && p < n && wordChar_[static_cast<std::size_t>(p)]; }
    std::string_view text(Index from, Index to) const {
        return chars.utf8(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    }
    std::string_view written(Index k) const { return text(word(k).start, word(k).end); }
    bool isRemoved(Index p) const { return removed_[static_cast<std::size_t>(p)]; }
    // Flags removed characters. Each keeps the start of the run of removed
    // characters it belongs to, so that walking back over a long stretch of
    // removals is one step.
    void markRemoved(Index from, Index to) {
        from = std::max<Index>(0, from);
        to = std::min(to, n);
        if (from >= to) return;
        // A removal that touches an earlier one joins its run: after [4,8) and then [8,12), every
        // character of the second also stores 4, and skipBack(12) lands on 3 in one jump. This
        // relies on removals being flagged from left to right.
        const Index runStart = from > 0 && isRemoved(from - 1) ? removedFrom_[static_cast<std::size_t>(from - 1)] : from;
        for (Index p = from; p < to; ++p) {
            removed_[static_cast<std::size_t>(p)] = true;
            removedFrom_[static_cast<std::size_t>(p)] = runStart;
        }
    }
    // The first offset before p that is not removed and not a space or tab
    // (or, with `allWhiteSpace`, not white space other than a line break);
    // -1 at the start of the text.
    Index skipBack(Index p, bool allWhiteSpace) const {
        Index k = p - 1;
        while (k >= 0) {
            if (isRemoved(k)) {
                // The stored start is the first removed character of the run, so the walk goes on
                // just before it.
                k = removedFrom_[static_cast<std::size_t>(k)] - 1;
            } else if (allWhiteSpace ? text::isWhiteSpace(at(k)) && !text::isNewline(at(k)) : text::isSpaceOrTab(at(k))) {
                --k;
            } else {
                break;
            }
        }
        return k;
    }

    // ---- Shared tests ----

    bool closelyFollowed(Index k) const {
        // True also guarantees that k and k + 1 are valid word indexes, which many callers rely on
        // before reading word k + 1. A line break or any punctuation in the gap makes it false,
        // and so do two words that touch.
        return k >= 0 && k + 1 < count() && word(k + 1).start > word(k).end &&
               onlySpacesOrTabs(chars, word(k).end, word(k + 1).start);
    }
    // Accepts an index one past the last word and answers false, so loops may test last + 1
    // without a check of their own.
    bool closelyPreceded(Index k) const { return k > 0 && closelyFollowed(k - 1); }

    bool inPhrase(Index from, Index to) const {
        // One character shared with a protected phrase is enough.
        for (Index p = from; p < to; ++p) {
            if (inPhrase_[static_cast<std::size_t>(p)]) return true;
        }
        return false;
    }
    bool wordInPhrase(Index k) const { return inPhrase(word(k).start, word(k).end); }
    bool isProtectedWord(Index k) const { return protectedWords_.contains(lower(k)); }

    bool insideToken(Index from, Index to) const {
        if (from > 0) {
            const std::string_view before = at(from - 1);
            if (isGlue(before)) return true;
            // A "." binds only with a word character on its far side: the last word of
            // "example.shit" is inside a token, while in "Oh. Shit" the space after the dot keeps
            // it free.
            if (before == "." && from >= 2 && isWordChar(from - 2)) return true;
        }
        if (to < n) {
            const std::string_view after = at(to);
            if (isGlue(after)) return true;
            if (after == "." && isWordChar(to + 1)) return true;
        }
        return false;
    }
    bool wordInsideToken(Index k) const { return insideToken(word(k).start, word(k).end); }

    // The gate for changing a word: not protected by itself, not touched by a protected phrase,
    // not part of a larger token.
    bool isFree(Index k) const { return !isProtectedWord(k) && !wordInPhrase(k) && !wordInsideToken(k); }
    bool isFreeSwear(Index k) const { return k >= 0 && k < count() && ProfanityRemover::words().contains(lower(k)) && isFree(k); }

    // Guards capitalisation rather than replacement, so it compares the written form with its
    // case: with "pH" protected, a "pH" that now opens a sentence keeps its small letter.
    // Stretches with digits or "_" and the front of things like "example.com" are left alone too.
    bool isProtectedStretch(Index from, Index to) const {
        if (inPhrase(from, to)) return true;
        if (writtenForms_.contains(std::string(text(from, to)))) return true;
        for (Index p = from; p < to; ++p) {
            if (text::isNumber(at(p)) || at(p) == "_") return true;
        }
        if (to + 1 < n) {
            const std::string_view after = at(to);
            if ((after == "." || after == "/" || after == "\\" || after == "@") && isWordChar(to + 1)) return true;
        }
        return false;
    }
    bool isProtectedWordStretch(Index k) const { return isProtectedStretch(word(k).start, word(k).end); }

    bool sentenceStartAt(Index p) const {
        // Skips removed text, so once "Fuck. " is cut the next word counts as the start of the
        // sentence. A quotation mark or bracket before the word is not skipped and makes the
        // answer false.
        const Index k = skipBack(p, true);
        return k < 0 || text::isNewline(at(k)) || isSentenceMark(at(k));
    }

    // The end of the text and a line break end a clause just as a mark does; spaces and tabs
    // before them are ignored.
    bool clauseEndAt(Index p) const {
        while (p < n && text::isSpaceOrTab(at(p))) ++p;
        return p >= n || text::isNewline(at(p)) || isClauseMark(at(p));
    }

    // Opens a clause: a sentence starts at word k, or a "," is the first
    // character before it other than spaces and tabs.
    bool opensClause(Index k) const {
        if (sentenceStartAt(word(k).start)) return true;
        // A plain walk is enough: findUnits is the only caller and runs before anything has been
        // flagged as removed.
        Index p = word(k).start - 1;
        while (p >= 0 && text::isSpaceOrTab(at(p))) --p;
        return p >= 0 && at(p) == ",";
    }

    // Tags the word on its own, as written, and asks the tagger at most once per word. Without a
    // tagger, or outside the words, there is no class, and the rules that need one do not fire.
    std::optional<LexicalClass> classOf(Index k) {
        if (k < 0 || k >= count()) return std::nullopt;
        auto& cached = classes_[static_cast<std::size_t>(k)];
        if (!cached) cached = tagger_ ? tagger_->lexicalClass(written(k)) : std::nullopt;
        return *cached;
    }

    // Tells whether word k starts a clause of its own: a contraction such as "it's" does, and so
    // does a pronoun or determiner closely followed by a verb. The first test works without a
    // tagger.
    bool newClauseAt(Index k) {
        if (k < 0 || k >= count()) return false;
        if (contractions().contains(lower(k))) return true;
        if (!closelyFollowed(k)) return false;
        const auto own = classOf(k);
        return (own == LexicalClass::pronoun || own == LexicalClass::determiner) && classOf(k + 1) == LexicalClass::verb;
    }

    bool intensifiesNext(Index k) {
        const auto next = classOf(k + 1);
        if (!next) return false;
        // After "stop" or "keep" the swear word is itself the verb, as in "stop fucking around",
        // so it cannot be dropped as an intensifier.
        if (closelyPreceded(k) && lowerIn(k - 1, stopStartVerbs())) return false;
        switch (*next) {
            case LexicalClass::adjective:
            case LexicalClass::adverb:
            case LexicalClass::interjection:
            case LexicalClass::noun: return true;
            // Before a verb it intensifies only after an auxiliary, as in "is fucking running";
            // otherwise removing it could take the clause's own verb.
            case LexicalClass::verb: return closelyPreceded(k) && lowerIn(k - 1, auxiliaries());
            default: return false;
        }
    }

    // Decides verb or noun from the word before. thirdPerson is set for the forms in "-s". The
    // order of the tests counts: "you" is settled first, then the verb openers, then the noun
    // openers, and only an "-s" form goes on to ask the tagger whether a noun or pronoun precedes,
    // as in "the dog shits".
    bool verbUse(Index k, bool thirdPerson) {
        if (!closelyPreceded(k)) return false;
        const std::string previous = withStraightApostrophes(lower(k - 1));
        // "you shit on it" is a verb because a word follows closely; in "you shit!" nothing does,
        // and it is a noun.
        if (previous == "you") return !thirdPerson && closelyFollowed(k);
        if (verbOpeners().contains(previous)) return true;
        if (nounOpeners().contains(previous)) return false;
        if (!thirdPerson) return false;
        const auto own = classOf(k - 1);
        return own == LexicalClass::noun || own == LexicalClass::pronoun;
    }

    // The index of a free `particle` two to four words after word k, with
    // every word in between closely joined and none a particle stopper.
    std::optional<Index> particleAhead(Index k, std::string_view particle) const {
        // Starts at k + 2 because callers test the direct neighbour themselves. In "fucked the
        // plan up" with k = 0, candidate 2 is "plan" and passes, and candidate 3 is "up" and is
        // returned.
        for (Index candidate = k + 2; candidate <= k + 4; ++candidate) {
            // The gap after word k needs its own test, since candidate - 1 begins at k + 1 and
            // never covers it.
            if (candidate >= count() || !closelyFollowed(candidate - 1) || !closelyFollowed(k)) return std::nullopt;
            if (lowerIn(candidate - 1, particleStoppers())) return std::nullopt;
            if (lower(candidate) == particle && isFree(candidate)) return candidate;
        }
        return std::nullopt;
    }

    bool whollyCapitals(Index from, Index to) const {
        // A single capital does not count, so "I" or a one-letter word is not taken for an
        // initialism.
        if (to - from < 2) return false;
        for (Index p = from; p < to; ++p) {
            if (!text::isLetter(at(p)) || !text::isUppercase(at(p))) return false;
        }
        return true;
    }

    // "fuck the rules" and "fuck London" read as "forget ...": the next word is a listed object or
    // looks like a name, meaning it has a leading capital, is not "I" and is not all capitals. A
    // word closely before it, as in "they fuck the rules", rules this reading out.
    bool forgetUse(Index k) const {
        if (!closelyFollowed(k) || !isFree(k + 1)) return false;
        const Index next = k + 1;
        const bool name = text::isUppercase(at(word(next).start)) && lower(next) != "i" &&
                          !whollyCapitals(word(next).start, word(next).end);
        if (!lowerIn(next, forgetObjects()) && !name) return false;
        return k == 0 || !closelyPreceded(k);
    }

    // The give context: "give a shit", "gives two fucks".
    bool giveContext(Index k) const {
        if (k < 2 || !closelyFollowed(k - 2) || !closelyFollowed(k - 1)) return false;
        return giveQuantities().contains(withStraightApostrophes(lower(k - 1))) && lowerIn(k - 2, giveVerbs());
    }

    bool startsUppercase(Index k) const { return text::isUppercase(at(word(k).start)); }

    // The word that starts, or ends, exactly at a character offset.
    std::optional<Index> wordStartingAt(Index p) const {
        // The binary searches here and in wordEndingAt need the words in text order without
        // overlaps. An offset inside a word, or on a space or mark, gives no word.
        const auto found = std::lower_bound(words.begin(), words.end(), p,
                                            [](const ScanWord& w, Index offset) { return w.start < offset; });
        if (found == words.end() || found->start != p) return std::nullopt;
        return static_cast<Index>(found - words.begin());
    }
    std::optional<Index> wordEndingAt(Index p) const {
        const auto found = std::lower_bound(words.begin(), words.end(), p,
                                            [](const ScanWord& w, Index offset) { return w.end < offset; });
        if (found == words.end() || found->end != p) return std::nullopt;
        return static_cast<Index>(found - words.begin());
    }

private:
    // Flags every occurrence of one protected phrase. The pattern must not be empty, since its
    // first entry is read at once; the constructor of ProfanityRemover drops blank phrases for
    // that reason.
    void markPhrase(const ProfanityRemover::PhrasePattern& pattern) {
        const auto m = static_cast<std::size_t>(n);
        std::size_t i = 0;
        while (i < m) {
            // An occurrence may only start where no word character comes before: the phrase "hell
            // fire" is not found in "shell fire".
            if ((i > 0 && wordChar_[i - 1]) || lowered[i] != pattern.front()) {
                ++i;
                continue;
            }
            std::size_t d = i;
            bool fits = true;
            for (const std::string& c : pattern) {
                if (c == " ") {
                    const auto isSpace = [&](std::size_t q) { return !wordChar_[q] && text::isWhiteSpace(chars[q]); };
                    if (d >= m || !isSpace(d)) {
                        fits = false;
                        break;
                    }
                    while (d < m && isSpace(d)) ++d;
                } else {
                    if (d >= m || lowered[d] != c) {
                        fits = false;
                        break;
                    }
                    ++d;
                }
            }
            // The far end needs a boundary too, so "hell fire" does not match in "hell fired".
            // After a failure the search moves on by one character only, as another occurrence may
            // begin inside the part just tried.
            if (!fits || (d < m && wordChar_[d])) {
                ++i;
                continue;
            }
            // Occurrences of different phrases may overlap; flags simply add up.
            for (std::size_t q = i; q < d; ++q) inPhrase_[q] = true;
            i = d;
        }
    }

    const WordSet& protectedWords_;
    const std::unordered_set<std::string>& writtenForms_;
    const LexicalTagger* tagger_;
    std::vector<bool> wordChar_;
    std::vector<bool> inPhrase_;
    std::vector<bool> removed_;
    // Meaningful only where removed_ is true; elsewhere it holds 0.
    std::vector<Index> removedFrom_;
    // The outer optional tells whether the tagger has been asked, the inner one holds its answer,
    // which may be none.
    std::vector<std::optional<std::optional<LexicalClass>>> classes_;
};

// ---- Pass 1 ----

struct Unit {
    // Word indexes, both inclusive: a one-word unit has first equal to last.
    Index first = 0;
    Index last = 0;
};

// Tries the rules in turn at each word, going on past a unit once it is recorded. The result is in
// text order and free of overlaps, which removeUnit and the binary search in capitaliseWordAt
// depend on. It only looks: no character is removed before the whole list is known.
std::vector<Unit> findUnits(ProfanityScan& s) {
    std::vector<Unit> units;
    // A unit that would reach back into the one before is dropped, but the scan still moves past
    // its last word.
    const auto record = [&](Index first, Index last) {
        if (units.empty() || units.back().last < first) units.push_back({first, last});
        return last + 1;
    };
    Index i = 0;
    while (i < s.count()) {
        const std::string_view w = s.lower(i);
        // "the fuck", "the hell".
        if (i >= 1 && expletivesAfterThe().contains(w) && s.lower(i - 1) == "the" && !s.isProtectedWord(i) &&
            !s.wordInPhrase(i - 1) && !s.wordInPhrase(i) && !s.wordInsideToken(i - 1) && !s.wordInsideToken(i) &&
            s.closelyFollowed(i - 1)) {
            // This rule looks back one word, because "the" alone says nothing until the next word
            // is seen.
            i = record(i - 1, i);
            continue;
        }
        // "holy shit".
        if (w == "holy" && !s.isProtectedWord(i) && !s.wordInPhrase(i) && !s.wordInsideToken(i) &&
            s.closelyFollowed(i) && s.isFreeSwear(i + 1) && afterHoly().contains(s.lower(i + 1))) {
            i = record(i, i + 1);
            continue;
        }
        // A curse clause: "fuck it", "screw you".
        if (curseVerbs().contains(w) && s.isFree(i) && s.closelyFollowed(i) && s.isFree(i + 1) &&
            curseObjects().contains(s.lower(i + 1))) {
            // "screw" and curses at "me" also have harmless or literal readings in mid-sentence,
            // so they must open a clause.
            bool stands = true;
            if ((w == "screw" || s.lower(i + 1) == "me") && !s.opensClause(i)) stands = false;
            const Index after = s.word(i + 1).end;
            // With more words behind it the curse stands only as "it" at the start of a sentence
            // before a new clause: "Fuck it we're leaving" qualifies, "fuck this job" does not and
            // is left for pass 2. The clauseSubjects test lets "fuck it we go" through even
            // without a tagger.
            if (stands && after < s.n && !s.clauseEndAt(after)) {
                stands = s.lower(i + 1) == "it" && s.sentenceStartAt(s.word(i).start) && s.closelyFollowed(i + 1) &&
                         (s.newClauseAt(i + 2) || s.lowerIn(i + 2, clauseSubjects()));
            }
            if (stands) {
                i = record(i, i + 1);
                continue;
            }
        }
        // The rules above also act on words outside ProfanityRemover::words(); from here on only
        // free swear words are considered.
        if (!s.isFreeSwear(i)) {
            ++i;
            continue;
        }
        if (standaloneCurses().contains(w)) {
            i = record(i, i);
            continue;
        }
        // "damn it".
        if (damnForms().contains(w) && s.closelyFollowed(i) && s.lower(i + 1) == "it") {
            if (!s.wordInPhrase(i + 1) && !s.isProtectedWord(i + 1)) {
                const Index after = s.word(i + 1).end;
                if (after >= s.n || isClauseMark(s.at(after)) || s.clauseEndAt(after)) record(i, i + 1);
            }
            // Both words are passed over even when nothing was recorded, so the "damn" of "damn it
            // all" is not tried again as an exclamation or intensifier.
            i += 2;
            continue;
        }
        // An exclamation: "shit!", "fuck, ...".
        if (exclamationWords().contains(w)) {
            // Collects neighbouring exclamation words first, so that the test for the end of the
            // clause is made behind the whole run and not after its first word.
            Index last = i;
            while (s.closelyPreceded(last + 1) && s.isFreeSwear(last + 1) && exclamationWords().contains(s.lower(last + 1))) {
                ++last;
            }
            if (s.opensClause(i)) {
                // A run with no mark after it still counts at the start of a sentence before a new
                // clause, as in "Shit we're late". Otherwise the word falls through to the
                // intensifier test.
                const bool ends = s.clauseEndAt(s.word(last).end) ||
                                  (s.sentenceStartAt(s.word(i).start) && s.closelyFollowed(last) && s.newClauseAt(last + 1));
                if (ends) {
                    i = record(i, last);
                    continue;
                }
            }
        }
        // An intensifier run: "fucking great".
        const auto intensifies = [&](Index k) {
            // The "damn it" exclusion leaves that pair to the rule above, even at the end of a run
            // of intensifiers.
            return intensifierWords().contains(s.lower(k)) && s.closelyFollowed(k) &&
                   !(damnForms().contains(s.lower(k)) && s.lowerIs(k + 1, "it")) && s.intensifiesNext(k);
        };
        if (intensifies(i)) {
            Index last = i;
            while (s.closelyPreceded(last + 1) && s.isFreeSwear(last + 1) && intensifies(last + 1)) ++last;
            i = record(i, last);
            continue;
        }
        ++i;
    }
    return units;
}

// Where a unit to remove sits in its text, as offsets and the facts that
// choose how much around it goes with it.
struct UnitSetting {
    // The start of the unit's first word and the end of its last.
    Index start = 0;
    Index end = 0;
    // The end of the run of clause marks right at `end` (`end` when there is
    // none), and the first of those marks.
    Index marksEnd = 0;
    std::optional<std::string_view> mark;
    // The comma that comes before the unit past spaces, tabs and removed
    // characters; absent when there is none or it lies before the last cut.
    std::optional<Index> comma;
    // The word that ends at that comma is a clause conjunction.
    bool commaAfterConjunction = false;
    // No comma comes before the unit and a sentence starts at `start`.
    bool sentenceStart = false;
    // The first character after `marksEnd` that is not a space or tab (the
    // end of the text when there is none), and whether it is on this line.
    Index nextVisible = 0;
    // False at the end of the text too, so the end of a line and the end of the text are handled
    // as one case.
    bool sameLine = false;
    // `start` moved back over spaces and tabs, but not before the last cut.
    Index spacedStart = 0;
};

// What removing a unit takes: `range`, what the unit and the punctuation it
// leaves dangling stand for, and `cut`, the characters that go.
struct UnitCut {
    // Must lie inside `cut`: positionMap skips a span that breaks this.
    OffsetRange range;
    OffsetRange cut;
    // The word that starts here begins the sentence now.
    std::optional<Index> capitaliseAt;
};

// The cut for a unit, one case per situation. Given a setting whose offsets
// are in order (spacedStart <= start <= end <= marksEnd <= nextVisible, a
// comma before start, marksEnd == end exactly when there is no mark), the
// cut always holds the range, and what it takes beyond the range is spaces
// and tabs only.
UnitCut planCut(const UnitSetting& unit) {
    assert(unit.spacedStart <= unit.start && unit.start <= unit.end && unit.end <= unit.marksEnd &&
           unit.marksEnd <= unit.nextVisible);
    assert(!unit.comma || *unit.comma < unit.start);
    assert(unit.mark.has_value() == (unit.marksEnd > unit.end));
    // Every result passes through here, so each case below is held to the rule that the cut
    // encloses the range.
    const auto planned = [](OffsetRange range, OffsetRange cut, std::optional<Index> capitaliseAt = std::nullopt) {
        assert(cut.start <= range.start && range.start <= range.end && range.end <= cut.end);
        return UnitCut{range, cut, capitaliseAt};
    };
    const OffsetRange withMarks{unit.start, unit.marksEnd};
    const OffsetRange withoutMarks{unit.start, unit.end};

    // At a sentence start the marks go with the unit; on the same line the
    // spaces after them go too and the next word opens the sentence.
    if (unit.sentenceStart && unit.sameLine) {
        // "Fuck, that hurt." has start 0, marksEnd 5 and nextVisible 6: characters 0 to 5 go and
        // the word at 6 is capitalised, giving "That hurt."
        return planned(withMarks, {unit.start, unit.nextVisible}, unit.nextVisible);
    }
    // Nothing follows on the line, so the spaces before go instead: "Great. Shit!" loses
    // characters 6 to 11 and becomes "Great." with no trailing space.
    if (unit.sentenceStart) return planned(withMarks, {unit.spacedStart, unit.marksEnd});

    // After a comma the removal starts at that comma.
    if (unit.comma && unit.mark == ",") {
        const OffsetRange fromComma{*unit.comma, unit.commaAfterConjunction ? unit.marksEnd : unit.end};
        return planned(fromComma, fromComma);
    }
    // Without a mark, the end of the line or text closes the clause.
    const bool clauseEnds = unit.mark ? isSentenceMark(*unit.mark) : !unit.sameLine;
    if (unit.comma && clauseEnds) {
        // The comma goes and the closing mark stays: "It broke, shit!" becomes "It broke!".
        const OffsetRange fromComma{*unit.comma, unit.end};
        return planned(fromComma, fromComma);
    }

    // Elsewhere in a clause.
    if (unit.mark == ",") return planned(withMarks, {unit.start, unit.nextVisible});
    // The space before the unit goes so that none is left in front of the mark or the line end:
    // "What the hell?" becomes "What?".
    if (unit.mark || !unit.sameLine) return planned(withoutMarks, {unit.spacedStart, unit.end});
    // A word follows on the same line: without a mark `nextVisible` is the
    // first character after `end` that is not a space or tab.
    return planned(withoutMarks, {unit.start, unit.nextVisible});
}

// Reads the removal flags and lastCutEnd, so the units before this one must already have been
// removed.
UnitSetting settingOf(const ProfanityScan& s, const Unit& unit) {
    const Index n = s.n;
    UnitSetting setting;
    setting.start = s.word(unit.first).start;
    setting.end = s.word(unit.last).end;
    setting.marksEnd = setting.end;
    while (setting.marksEnd < n && isClauseMark(s.at(setting.marksEnd))) ++setting.marksEnd;
    if (setting.marksEnd > setting.end) setting.mark = s.at(setting.end);

    const Index before = s.skipBack(setting.start, false);
    if (before >= 0 && s.at(before) == ",") {
        if (before >= s.lastCutEnd) {
            setting.comma = before;
            const std::optional<Index> word = s.wordEndingAt(before);
            setting.commaAfterConjunction = word && clauseConjunctions().contains(s.lower(*word));
        }
    } else {
        // Asked only when no comma precedes, so a setting never has both a comma and a sentence
        // start.
        setting.sentenceStart = s.sentenceStartAt(setting.start);
    }

    setting.nextVisible = setting.marksEnd;
    while (setting.nextVisible < n && text::isSpaceOrTab(s.at(setting.nextVisible))) ++setting.nextVisible;
    setting.sameLine = setting.nextVisible < n && !text::isNewline(s.at(setting.nextVisible));

    setting.spacedStart = setting.start;
    // Stopping at lastCutEnd keeps spaces that an earlier cut has already taken from being taken
    // twice.
    while (setting.spacedStart > s.lastCutEnd && setting.spacedStart > 0 &&
           text::isSpaceOrTab(s.at(setting.spacedStart - 1))) {
        --setting.spacedStart;
    }
    return setting;
}

// Capitalises the word that starts at `at`, unless it opens another unit or
// is protected.
void capitaliseWordAt(ProfanityScan& s, Index at, const std::vector<Unit>& units) {
    // A quotation mark or other non-word character may stand at the offset; then nothing is
    // capitalised.
    const std::optional<Index> next = s.wordStartingAt(at);
    if (!next) return;
    const Index k = *next;
    // Units are in text order.
    const auto later = std::lower_bound(units.begin(), units.end(), k, [](const Unit& u, Index w) { return u.first < w; });
    // The word is about to be removed itself, and its own removal then capitalises what follows.
    // In "Fuck. Shit. That hurt." only "That" is looked at for a capital.
    const bool opensUnit = later != units.end() && later->first == k;
    if (opensUnit || s.isProtectedWordStretch(k)) return;
    if (auto form = capitalizedWord(s.chars, s.word(k).start, s.word(k).end)) {
        s.spans.emplace_back(OffsetRange{s.word(k).start, s.word(k).end}, std::nullopt, std::move(*form));
        // Counts the word as taken, so that a later cut cannot start before its end.
        s.lastCutEnd = std::max(s.lastCutEnd, s.word(k).end);
    }
}

void removeUnit(ProfanityScan& s, const Unit& unit, const std::vector<Unit>& units) {
    // The units must come in text order: each setting is read with the earlier removals already
    // flagged.
    const UnitCut planned = planCut(settingOf(s, unit));
    const OffsetRange& range = planned.range;
    OffsetRange cut = planned.cut;
    cut.start = std::max(cut.start, s.lastCutEnd);
    s.spans.emplace_back(range, cut, "");
    // Has to be updated before capitaliseWordAt, which moves it further still.
    s.lastCutEnd = cut.end;
    // Beyond the range a cut only takes spaces and tabs, which every walk
    // back skips anyway: flagging the whole cut changes no answer.
    s.markRemoved(std::min(range.start, cut.start), std::max(range.end, cut.end));
    if (planned.capitaliseAt) capitaliseWordAt(s, *planned.capitaliseAt, units);
}

// ---- Pass 2 ----

class WordRules {
public:
    explicit WordRules(ProfanityScan& scan) : s(scan) {}

    // Visits the words from left to right, then capitalises those that came to open a sentence.
    // Words already replaced are skipped there: caseMatched has given them their capital, and a
    // second span on the same word would clash with the first.
    void run() {
        Index i = 0;
        while (i < s.count()) i = visit(i);
        for (Index k : capitalise_) {
            if (handled_.contains(k) || s.isProtectedWordStretch(k)) continue;
            if (auto form = capitalizedWord(s.chars, s.word(k).start, s.word(k).end)) {
                s.spans.emplace_back(OffsetRange{s.word(k).start, s.word(k).end}, std::nullopt, std::move(*form));
            }
        }
    }

private:
    // The replacement in the case of word k.
    std::string caseMatched(Index k, std::string_view replacement) const {
        // The visiting order makes this work: a removal marks word k + 1 before that word is
        // visited. Only the first letter follows the original, so "SHIT" becomes "Stuff".
        if (s.startsUppercase(k) || capitalise_.contains(k)) return capitalised(replacement);
        return std::string(replacement);
    }

    void replace(Index k, std::string_view replacement, Index through = -1) {
        // `through` is the last word swallowed by the replacement, inclusive; a negative value
        // means word k alone.
        const Index last = through < 0 ? k : through;
        s.spans.emplace_back(OffsetRange{s.word(k).start, s.word(last).end}, std::nullopt, caseMatched(k, replacement));
        for (Index h = k; h <= last; ++h) handled_.insert(h);
    }

    // Takes the spaces on one side only, so exactly one gap is left between the neighbours: those
    // after the word when another follows closely, otherwise those before it.
    void removeIntensifier(Index k) {
        const Index start = s.word(k).start;
        const Index end = s.word(k).end;
        if (s.closelyFollowed(k)) {
            s.spans.emplace_back(OffsetRange{start, end}, OffsetRange{start, s.word(k + 1).start}, "");
            // Passes the duty of the capital along: "Damned good idea" becomes "Good idea", and in
            // a chain of removals the mark moves on until a word stays.
            if ((capitalise_.contains(k) || s.sentenceStartAt(start)) && !s.isProtectedWordStretch(k + 1)) {
                capitalise_.insert(k + 1);
            }
        } else {
            Index from = start;
            while (from > 0 && text::isSpaceOrTab(s.at(from - 1))) --from;
            s.spans.emplace_back(OffsetRange{start, end}, OffsetRange{from, end}, "");
        }
        // Lets sentenceStartAt see past the dropped word when later words are judged.
        s.markRemoved(start, end);
        handled_.insert(k);
    }

    // Applies at most one rule to word i and returns the index to go on with, which is always
    // greater than i. The order of the chain is part of its meaning: fixed phrases come before the
    // verb and noun readings, and the general replacements come last.
    Index visit(Index i) {
        const std::string_view w = s.lower(i);
        // "pissed" and "screwing" are not in ProfanityRemover::words(), so their phrases have to
        // be tried before the isFreeSwear test below sends them away.
        if (w == "pissed" && s.isFree(i) && s.closelyFollowed(i) && s.lowerIs(i + 1, "off") && s.isFree(i + 1)) {
            replace(i, "annoyed", i + 1);
            return i + 2;
        }
        if (w == "screwing" && s.isFree(i) && s.closelyFollowed(i) && s.lowerIs(i + 1, "around") && s.isFree(i + 1)) {
            // Only the verb is replaced and "around" stays, giving "messing around"; "pissed off"
            // above is replaced as a whole.
            replace(i, "messing");
            return i + 1;
        }
        if (!s.isFreeSwear(i)) return i + 1;

        const bool fuckForm = fuckForms().contains(w);
        const auto closelyFree = [&](std::string_view next) {
            return s.closelyFollowed(i) && s.lowerIs(i + 1, next) && s.isFree(i + 1);
        };
        if (fuckForm && ((s.closelyFollowed(i) && s.lowerIn(i + 1, messParticles()) && s.isFree(i + 1)) ||
                         s.particleAhead(i, "up"))) {
            // The particle stays in place: "fucked up" becomes "messed up" and "fucked the plan
            // up" becomes "messed the plan up". at() finds its key because fuckForm holds.
            replace(i, messForms().at(std::string(w)));
        } else if (w == "fuck" && (closelyFree("this") || closelyFree("that")) && s.closelyFollowed(i + 1)) {
            // Needs a further word after "this" or "that", as in "fuck that noise".
            replace(i, "forget");
        } else if (w == "ass" && i >= 3 && s.lower(i - 3) == "pain" && s.lower(i - 2) == "in" && s.lower(i - 1) == "the" &&
                   s.closelyFollowed(i - 3) && s.closelyFollowed(i - 2) && s.closelyFollowed(i - 1)) {
            replace(i, "neck");
        } else if (lateIntensifiers().contains(w) && s.closelyFollowed(i) && s.intensifiesNext(i)) {
            removeIntensifier(i);
        } else if ((w == "shit" || w == "shits") && s.giveContext(i)) {
            replace(i, w == "shit" ? "hoot" : "hoots");
        } else if (w == "shit" && s.closelyFollowed(i) && s.lowerIs(i + 1, "you") && s.closelyFollowed(i + 1) &&
                   s.lowerIs(i + 2, "not")) {
            replace(i, "kid");
        } else if ((w == "shit" || w == "shits") && s.verbUse(i, w == "shits")) {
            replace(i, w == "shit" ? "dump" : "dumps");
        } else if (w == "shits" && s.closelyPreceded(i) &&
                   !nounOpeners().contains(withStraightApostrophes(s.lower(i - 1)))) {
            // Reached when verbUse found no proof of a verb. Any closely preceding word that does
            // not open a noun phrase still makes it a verb, while "the shits" goes on to "stuff".
            replace(i, "dumps");
        } else if (w == "shits") {
            replace(i, "stuff");
        } else if (w == "shit" && s.closelyPreceded(i) && s.lowerIn(i - 1, talkVerbs())) {
            replace(i, "nonsense");
        } else if (w == "shit" && i >= 2 && s.lower(i - 2) == "piece" && s.lower(i - 1) == "of" &&
                   s.closelyFollowed(i - 2) && s.closelyFollowed(i - 1)) {
            replace(i, "junk");
        } else if (w == "shit") {
            replace(i, "stuff");
        } else if (w == "shitting") {
            replace(i, "dumping");
        } else if ((w == "bitch" || w == "bitches") && s.verbUse(i, w == "bitches")) {
            replace(i, w == "bitch" ? "complain" : "complains");
        } else if (w == "bitch" || w == "bitches") {
            replace(i, w == "bitch" ? "jerk" : "jerks");
        } else if (w == "bitched") {
            replace(i, "complained");
        } else if (w == "bitchin") {
            bitchin(i);
        } else if (!fuckForm && w != "motherfucking") {
            // Words without an entry are left unchanged. Past this branch and the next only the
            // four forms of "fuck" remain, so the at() lookups below cannot miss.
            if (const auto plain = plainReplacements().find(w); plain != plainReplacements().end()) {
                replace(i, plain->second);
            }
        } else if (w == "motherfucking") {
            removeIntensifier(i);
        } else if ((w == "fuck" || w == "fucks") && s.giveContext(i)) {
            replace(i, w == "fuck" ? "hoot" : "hoots");
        } else if (w == "fuck" && s.forgetUse(i)) {
            replace(i, "forget");
        } else if (closelyFree("over")) {
            // "over" is swallowed here, since "cheated" needs no particle: "fucked over" becomes
            // "cheated".
            replace(i, cheatForms().at(std::string(w)), i + 1);
        } else if (const auto over = s.particleAhead(i, "over")) {
            replace(i, cheatForms().at(std::string(w)));
            // Takes out the distant "over" with the space before it, so "fucked him over" becomes
            // "cheated him". The cut starts at the end of the previous word to avoid a double
            // space.
            s.spans.emplace_back(OffsetRange{s.word(*over).start, s.word(*over).end},
                                 OffsetRange{s.word(*over - 1).end, s.word(*over).end}, "");
            handled_.insert(*over);
        } else if (s.closelyFollowed(i) && s.lowerIn(i + 1, objects()) && s.isFree(i + 1)) {
            replace(i, sleepForms().at(std::string(w)));
        } else {
            // The reading left when no particle, object or fixed phrase applies: "they fucked the
            // rules" becomes "they messed up the rules".
            replace(i, messUpForms().at(std::string(w)));
        }
        return i + 1;
    }

    void bitchin(Index i) {
        Index end = s.word(i).end;
        // A closing apostrophe belongs to the clipped word and is replaced with it, so "bitchin'
        // car" does not become "great' car".
        if (end < s.n && (s.at(end) == "'" || s.at(end) == "\u2019")) ++end;
        Index p = end;
        while (p < s.n && text::isSpaceOrTab(s.at(p))) ++p;
        // Found by offset and not with closelyFollowed, because an apostrophe in the gap would
        // make that test fail for "bitchin' about".
        const std::optional<Index> next = s.wordStartingAt(p);
        bool complaining = next && *next > i && s.lower(*next) == "about";
        if (!complaining && s.closelyPreceded(i)) {
            const std::string_view previous = s.lower(i - 1);
            complaining = stopStartVerbs().contains(previous) || previous == "i" || previous == "we" ||
                          previous == "they" || previous == "you" || previous == "he" || previous == "she";
        }
        s.spans.emplace_back(OffsetRange{s.word(i).start, end}, std::nullopt,
                             caseMatched(i, complaining ? "complaining" : "great"));
        handled_.insert(i);
    }

    ProfanityScan& s;
    // Words already replaced or removed, which the closing loop of run() must not touch again.
    std::set<Index> handled_;
    // Words that open a sentence now that an intensifier before them is gone.
    std::set<Index> capitalise_;
};

// ---- Position maps ----

// For every character of a pass's output, the character of its input it stands for.
std::vector<Index> positionMap(std::vector<TextSpan> spans, Index inputLength) {
    // Spans arrive out of order, since run() adds its capitalisations after everything else, and
    // the walk below needs them from left to right. The map fits the output only if it takes the
    // same spans in the same order as applySpans.
    std::stable_sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) {
        if (a.range.start != b.range.start) return a.range.start < b.range.start;
        return a.range.end < b.range.end;
    });
    std::vector<Index> map;
    map.reserve(static_cast<std::size_t>(inputLength));
    Index cursor = 0;
    for (const TextSpan& span : spans) {
        // Spans that start inside an earlier cut, leave the text or do not enclose their range are
        // passed over without moving the cursor.
        if (span.range.start < cursor || span.cut.end > inputLength || span.cut.start < 0 ||
            span.cut.start > span.range.start || span.range.start > span.range.end || span.range.end > span.cut.end) {
            continue;
        }
        for (Index p = cursor; p < span.cut.start; ++p) map.push_back(p);
        const auto replaced = static_cast<Index>(text::characterCount(span.replacement));
        for (Index k = 0; k < replaced; ++k) {
            // Replacement characters run along the replaced ones and then stay on the last. "shit"
            // at 10 replaced by "stuff" gives 10, 11, 12, 13, 13. An empty replacement adds no
            // entries.
            map.push_back(std::max<Index>(0, std::min(span.range.start + k, span.cut.end - 1)));
        }
        cursor = span.cut.end;
    }
    for (Index p = cursor; p < inputLength; ++p) map.push_back(p);
    return map;
}

// Positions before the text give 0 and those past the map give the input's length, so an edit at
// the very end of an output still has a place in the input.
Index mapped(const std::vector<Index>& map, Index position, Index inputLength) {
    if (position < 0) return 0;
    return position < static_cast<Index>(map.size()) ? map[static_cast<std::size_t>(position)] : inputLength;
}

// ---- Pass 3 ----

bool takesAn(std::string_view word) {
    // Expects a lower-case word and goes by its opening letters. The silent "h" words must be
    // tested first, as the vowel test after them would turn them down.
    for (std::string_view silent : {"hour", "honest", "honor", "honour", "heir"}) {
        if (word.starts_with(silent)) return true;
    }
    if (word.empty() || std::string_view("aeiou").find(word.front()) == std::string_view::npos) return false;
    // Vowel letters with a consonant sound, as in "a European", "a useful" or "a utility".
    for (std::string_view consonantSound : {"eu", "once", "use", "usu", "uti", "uto", "ubiq", "unanim"}) {
        if (word.starts_with(consonantSound)) return false;
    }
    // "a one-time" but "an onerous".
    if (word.starts_with("one")) return word.starts_with("onerous");
    // "uni" mostly sounds like "you", as in "a unit"; "unimportant", "uninteresting" and
    // "unidentified" are the other kind and take "an".
    if (word.starts_with("uni")) return word.starts_with("unim") || word.starts_with("unin") || word.starts_with("unid");
    return true;
}

bool isArticlePair(const ProfanityScan& s, Index k) {
    return k + 1 < s.count() && (s.lower(k) == "a" || s.lower(k) == "an") && s.closelyFollowed(k) &&
           !s.wordInsideToken(k);
}

std::string pairKey(Index offset, std::string_view article, std::string_view next) {
    // Joins the article's offset in the original input with both words, for example "12:a nice",
    // so pairs from the first and the last text can be compared.
    return std::to_string(offset) + ":" + std::string(article) + " " + std::string(next);
}

std::vector<TextSpan> articleFixes(const ProfanityScan& s, const std::unordered_set<std::string>& spoken,
                                   const std::vector<Index>& toInput, Index inputLength) {
    std::vector<TextSpan> fixes;
    for (Index k = 0; k < s.count(); ++k) {
        if (!isArticlePair(s, k)) continue;
        const Index next = k + 1;
        // A pair that stood at this place in the input is the writer's own and stays as written,
        // even if the article is unusual. Only pairs created by the earlier passes are looked at:
        // "an asshole" has become "an jerk" and is corrected to "a jerk".
        if (spoken.contains(pairKey(mapped(toInput, s.word(k).start, inputLength), s.lower(k), s.lower(next)))) continue;
        if (s.isProtectedWord(k) || s.wordInPhrase(k) || s.isProtectedWord(next) || s.wordInPhrase(next) ||
            s.wordInsideToken(next) || !text::isLetter(s.at(s.word(next).start))) {
            continue;
        }
        bool an = false;
        if (s.whollyCapitals(s.word(next).start, s.word(next).end)) {
            // An initialism is read letter by letter: "an FBI agent".
            const std::string_view letter = s.at(s.word(next).start);
            // The capitals whose spoken names begin with a vowel sound. "U" is absent because its
            // name begins with a consonant sound.
            an = letter.size() == 1 && std::string_view("AEFHILMNORSX").find(letter[0]) != std::string_view::npos;
        } else {
            an = takesAn(s.lower(next));
        }
        const std::string_view right = an ? "an" : "a";
        if (s.lower(k) == right) continue;
        fixes.emplace_back(OffsetRange{s.word(k).start, s.word(k).end}, std::nullopt,
                           s.startsUppercase(k) ? capitalised(right) : std::string(right));
    }
    return fixes;
}

}  // namespace

// ---- ProfanityRemover ----

ProfanityRemover::ProfanityRemover(std::unordered_set<std::string> protectedWords,
                                   std::vector<std::string> protectedPhrases,
                                   std::shared_ptr<const LexicalTagger> tagger)
    : protectedPhrases_(std::move(protectedPhrases)), tagger_(std::move(tagger)) {
    // Each word is kept twice: folded for isProtectedWord, which ignores case, and as written for
    // isProtectedStretch, which does not.
    for (const std::string& word : protectedWords) {
        const text::GraphemeString characters = stageCharacters(word);
        writtenForms_.insert(characters.str());
        protectedWords_.insert(lowercasedCharacters(characters).str());
    }
    std::unordered_set<std::string> seen;
    // Loops over the member, since the parameter has already been moved from.
    for (const std::string& phrase : protectedPhrases_) {
        const std::string collapsed = PhraseKey::collapsed(phrase);
        if (collapsed.empty()) continue;
        // Folded character by character, like the scan's lowered text, so markPhrase can compare
        // the two entry by entry. Phrases that fold alike are stored once, and blank ones never
        // get this far.
        const text::GraphemeString folded = lowercasedCharacters(text::GraphemeString(collapsed));
        if (!seen.insert(folded.str()).second) continue;
        PhrasePattern pattern;
        for (std::string_view c : folded) pattern.emplace_back(c);
        phrasePatterns_.push_back(std::move(pattern));
    }
}

const WordSet& ProfanityRemover::words() {
    // Entry ticket to most rules of both word passes. A word added here without a rule or a
    // plainReplacements entry passes through pass 2 unchanged.
    static const WordSet table = {
        "fuck",     "fucks",    "fucked",   "fucking",   "fucker",   "fuckers",  "motherfucker", "motherfuckers",
        "motherfucking", "shit", "shits",   "shitting",  "shitty",   "bullshit", "damn",         "damned",
        "goddamn",  "goddamned", "goddamnit", "dammit",  "ass",      "asses",    "asshole",      "assholes",
        "bitch",    "bitches",  "bitched",  "bitching",  "bitchin",  "crap",     "crappy",
    };
    return table;
}

void ProfanityRemover::prewarm(std::shared_ptr<const LexicalTagger> tagger) { prewarm(std::move(tagger), ThreadPool::shared()); }

void ProfanityRemover::prewarm(std::shared_ptr<const LexicalTagger> tagger, Executor& executor) {
    if (!tagger) return;
    // The task holds its own share of the tagger, so the tagger lives until the task has run even
    // if the caller lets go of it.
    executor.post([tagger = std::move(tagger)] {
        tagger->prewarm();
        (void)tagger->lexicalClass("Warm");
    });
}

StageResult ProfanityRemover::apply(std::string_view text) const {
    if (text.empty()) return {std::string(), {}, {}};
    const LexicalTagger* tagger = tagger_.get();
    const auto scan = [&](std::string_view in) {
        return ProfanityScan(in, phrasePatterns_.data(), phrasePatterns_.size(), protectedWords_, writtenForms_, tagger);
    };

    // Pass 1: exclamations, curses and intensifier runs.
    ProfanityScan first = scan(text);
    // Positions reported for every pass are measured against this original length.
    const Index inputLength = first.n;
    const std::vector<Unit> units = findUnits(first);
    // Follows the order of the list, as settingOf depends on the removals before it; the full list
    // is passed along so capitaliseWordAt can tell which words are still to go.
    for (const Unit& unit : units) removeUnit(first, unit, units);
    // The spans are kept here and not moved out, because positionMap reads them again below.
    StageResult pass1 = applySpans(first.spans, first.chars, stageName, {});

    // Pass 2: the word rules.
    ProfanityScan second = scan(pass1.text);
    WordRules(second).run();
    // Neither pass changed anything, so no article can have a new neighbour and pass 3 is skipped.
    if (second.spans.empty() && pass1.edits.empty()) return pass1;

    const std::vector<Index> toInput1 = positionMap(first.spans, inputLength);
    std::vector<EditOp> edits = std::move(pass1.edits);
    std::string text2 = std::move(pass1.text);
    std::vector<Index> toInput = toInput1;
    if (!second.spans.empty()) {
        StageResult pass2 = applySpans(second.spans, second.chars, stageName, {});
        for (EditOp& edit : pass2.edits) {
            // Pass 2 reports offsets in the text that pass 1 produced; the map takes them back to
            // the input. The edits of pass 1 are in input offsets already.
            edit.position = mapped(toInput1, static_cast<Index>(edit.position), inputLength);
            edits.push_back(std::move(edit));
        }
        const std::vector<Index> toText1 = positionMap(second.spans, second.n);
        toInput.clear();
        toInput.reserve(toText1.size());
        // Chains the two maps: a character of the second output leads to one of the first output,
        // and that one to the input. Without changes in pass 2 the map of pass 1 serves as it is.
        for (Index p : toText1) toInput.push_back(mapped(toInput1, p, inputLength));
        text2 = std::move(pass2.text);
    }

    // Pass 3: the articles before changed words.
    std::unordered_set<std::string> spoken;
    // Gathered from the original text, before any change, to record which article pairs the writer
    // chose.
    for (Index k = 0; k < first.count(); ++k) {
        if (isArticlePair(first, k)) spoken.insert(pairKey(first.word(k).start, first.lower(k), first.lower(k + 1)));
    }
    ProfanityScan third = scan(text2);
    std::vector<TextSpan> fixes = articleFixes(third, spoken, toInput, inputLength);
    if (fixes.empty()) return {std::move(text2), std::move(edits), {}};
    StageResult pass3 = applySpans(std::move(fixes), third.chars, stageName, {});
    for (EditOp& edit : pass3.edits) {
        edit.position = mapped(toInput, static_cast<Index>(edit.position), inputLength);
        // Edits are appended pass by pass, so the list is not sorted by position across passes.
        edits.push_back(std::move(edit));
    }
    return {std::move(pass3.text), std::move(edits), {}};
}

}  // namespace quillbox
