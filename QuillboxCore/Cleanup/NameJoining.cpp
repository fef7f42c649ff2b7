/*
 * Repairs names that were heard as several words and puts commas around spoken corrections. A
 * search joins neighbouring words and looks the result up among the known names; the candidates it
 * returns can be tested for software context, written into the text, or checked for whether their
 * heard phrases still occur. Ranges are offsets into the characters that stageCharacters makes of
 * the text, not bytes, so a candidate fits only the text it was found in. The comma marking works
 * separately, on scanned words, and returns the text unchanged when no cue needs one.
 */
#include "QuillboxCore/Cleanup/NameJoining.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/Regex.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

constexpr std::size_t minimumNameLength = 3;
constexpr std::size_t maximumNameLength = 64;
// Counts the first word too, so a name split into five or more pieces is not found.
constexpr std::size_t maximumCandidateWords = 4;

// These look-arounds take no characters themselves, so two phrases separated by a single space can
// both match. Letters of every script, digits and the underscore count as part of a word.
constexpr std::string_view wholeWordBefore = "(?<![\\p{L}\\p{N}_])";
constexpr std::string_view wholeWordAfter = "(?![\\p{L}\\p{N}_])";

const text::Regex& letterRuns() {
    static const text::Regex regex("\\p{L}+");
    return regex;
}

const text::Regex& afterName() {
    static const text::Regex regex(NameJoining::afterNamePattern, {.caseInsensitive = true});
    return regex;
}

const text::Regex& beforeName() {
    static const text::Regex regex(NameJoining::beforeNamePattern, {.caseInsensitive = true});
    return regex;
}

bool isNameSpelling(const text::GraphemeString& name) {
    // The length is in user-perceived characters, so an accented letter counts once. Names with
    // digits, spaces or hyphens are dropped below: the search joins runs of letters only and could
    // never spell them.
    if (name.size() < minimumNameLength || name.size() > maximumNameLength) return false;
    return std::all_of(name.begin(), name.end(), [](std::string_view character) { return text::isLetter(character); });
}

// A non-empty run of spaces and tabs between two offsets.
bool isSpacing(const text::GraphemeString& characters, std::size_t from, std::size_t to) {
    return from < to &&
           onlySpacesOrTabs(characters, static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(to));
}

// "I", "I'm", "I’ll" and the like are not names.
bool isFirstPersonPronoun(std::string_view lower) {
    return lower == "i" || lower.starts_with("i'") || lower.starts_with("i\u2019");
}

// Decides whether a word is something a speaker plausibly corrects: a number, an ordinal, a day or
// month, a word containing a digit, or a capitalised word in mid-sentence. The word's lower-case
// form serves the list lookups, its original characters the digit and capital tests.
bool isAnchorWord(const text::GraphemeString& characters, const ScanWord& word) {
    if (isSpokenNumberWord(word.lower) || ordinalWords().contains(word.lower) ||
        NameJoining::calendarWords().contains(word.lower)) {
        return true;
    }
    for (std::ptrdiff_t index = word.start; index < word.end; ++index) {
        if (text::isNumber(characters[static_cast<std::size_t>(index)])) return true;
    }
    // A capitalised word inside a sentence looks like a name.
    if (!text::isUppercase(characters[static_cast<std::size_t>(word.start)])) return false;
    // A word at offset 0 opens the text, so its capital says nothing about it being a name.
    if (isFirstPersonPronoun(word.lower) || word.start == 0) return false;
    for (std::ptrdiff_t index = word.start - 1; index >= 0; --index) {
        const std::string_view character = characters[static_cast<std::size_t>(index)];
        if (text::isSpaceOrTab(character)) continue;
        // The nearest character that is not a space or tab decides: in "ask Anna" it is "k" and
        // Anna counts as a name, in "Done. Anna" it is the full stop and the capital is put down
        // to the sentence start.
        return character != "." && character != "!" && character != "?" && character != "\n" && character != ":";
    }
    return false;
}

}  // namespace

const std::vector<NameJoining::CorrectionCue>& NameJoining::correctionCues() {
    // The words must be lower case, since they are compared with the lower-case form of the
    // scanned words; the flag asks for a comma after the cue as well. No cue here begins with
    // another whole cue, so the order does not matter, but a longer cue that did so would have to
    // come before the shorter one.
    static const std::vector<CorrectionCue> cues{
        {{"actually"}, false}, {{"no", "wait"}, true}, {{"no", "sorry"}, true},  {{"sorry"}, false},
        {{"i", "mean"}, false}, {{"or", "rather"}, false}, {{"make", "that"}, false}, {{"scratch", "that"}, true},
    };
    return cues;
}

const WordSet& NameJoining::calendarWords() {
    static const WordSet words{"monday",  "tuesday",  "wednesday", "thursday", "friday",    "saturday", "sunday",
                               "january", "february", "march",     "april",    "may",       "june",     "july",
                               "august",  "september", "october",  "november", "december"};
    return words;
}

std::vector<NameJoining::Candidate> NameJoining::candidates(std::string_view text,
                                                            const std::vector<std::string>& names) {
    std::unordered_map<std::string, std::string> byKey;
    for (const std::string& name : names) {
        const std::string normalized = text::nfc(name);
        if (!isNameSpelling(text::GraphemeString(normalized))) continue;
        // Keyed by the normalised lower-case form but keeping the spelling as given. When two
        // names differ only in case, the first one in the list wins.
        byKey.try_emplace(text::lowercased(normalized), name);
    }
    if (byKey.empty()) return {};

    const text::GraphemeString characters = stageCharacters(text);
    const std::vector<text::RegexMatch> words = letterRuns().findAll(characters);
    std::vector<std::string> lowered;
    lowered.reserve(words.size());
    // Kept parallel to words, so the same index serves the range and the lower-case text.
    for (const text::RegexMatch& word : words) lowered.push_back(text::lowercased(characters.utf8(word.range)));

    std::vector<Candidate> found;
    std::size_t i = 0;
    while (i < words.size()) {
        std::string key = lowered[i];
        std::optional<std::pair<std::size_t, const std::string*>> match;  // last word, written name
        // Starts at the second word, so a name already written as one word is never a candidate.
        // For "open map line now" and the name "MapLine", i = 1 builds "mapline" and matches at j
        // = 2, giving the range 5 to 13 and the heard text "map line".
        for (std::size_t j = i + 1; j < words.size() && j < i + maximumCandidateWords; ++j) {
            // Anything but spaces or tabs between two words, such as a comma, a line break or a
            // hyphen, ends the attempt.
            if (!isSpacing(characters, words[j - 1].range.end, words[j].range.start)) break;
            key += lowered[j];
            // The search goes on after a hit, and emplace replaces the earlier one, so the longest
            // name wins: with "dataline" and "datalinehub" known, "data line hub" becomes the
            // latter.
            if (auto entry = byKey.find(key); entry != byKey.end()) match.emplace(j, &entry->second);
        }
        if (!match) {
            ++i;
            continue;
        }
        const text::CharacterRange range{words[i].range.start, words[match->first].range.end};
        found.push_back(Candidate{std::string(characters.utf8(range)), *match->second, range});
        // Continues after the matched words, so candidates come in text order and never overlap.
        i = match->first + 1;
    }
    return found;
}

bool NameJoining::hasSoftwareContext(std::string_view text, text::CharacterRange range) {
    const text::GraphemeString characters = stageCharacters(text);
    if (range.start > range.end || range.end > characters.size()) {
        throw std::out_of_range("name range outside the text");
    }
    // Each pattern sees only its own side of the range, so the name itself cannot supply the
    // context.
    if (afterName().search(characters.utf8(range.end, characters.size()))) return true;
    return beforeName().search(characters.utf8(0, range.start));
}

std::string NameJoining::applying(const std::vector<Candidate>& candidates, std::string_view text) {
    if (candidates.empty()) return std::string(text);
    std::vector<std::string> characters;
    // One string per character makes a candidate's offsets usable directly as vector indexes.
    for (std::string_view character : stageCharacters(text)) characters.emplace_back(character);

    std::vector<const Candidate*> order;
    for (const Candidate& candidate : candidates) order.push_back(&candidate);
    // Replaced from the end of the text to its start: a name usually differs in length from the
    // heard phrase, and working forwards would shift the offsets of the candidates still to come.
    // This relies on ranges that do not overlap, as candidates() delivers them.
    std::stable_sort(order.begin(), order.end(),
                     [](const Candidate* a, const Candidate* b) { return a->range.start > b->range.start; });
    for (const Candidate* candidate : order) {
        if (candidate->range.start > candidate->range.end || candidate->range.end > characters.size()) {
            throw std::out_of_range("name candidate outside the text");
        }
        std::vector<std::string> name;
        for (std::string_view character : text::GraphemeString(candidate->written)) name.emplace_back(character);
        const auto first = characters.begin() + static_cast<std::ptrdiff_t>(candidate->range.start);
        const auto last = characters.begin() + static_cast<std::ptrdiff_t>(candidate->range.end);
        // erase returns the position where the phrase stood, and the name goes in there, since
        // first and last are no longer valid.
        characters.insert(characters.erase(first, last), name.begin(), name.end());
    }
    std::string joined;
    for (const std::string& character : characters) joined += character;
    return joined;
}

bool NameJoining::heardPhrasesKept(const std::vector<Candidate>& candidates, std::string_view text) {
    // Groups in order of first appearance, with their sizes.
    std::vector<std::pair<std::string, std::size_t>> groups;
    for (const Candidate& candidate : candidates) {
        // Phrases that differ only in case or in Unicode composition fall into one group, so "Map
        // line" and "map line" together require two occurrences.
        const std::string key = text::lowercased(text::nfc(candidate.heard));
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& entry) { return entry.first == key; });
        if (group == groups.end()) {
            groups.emplace_back(key, 1);
        } else {
            ++group->second;
        }
    }
    // With no candidates there is nothing that could have been lost.
    if (groups.empty()) return true;

    const text::GraphemeString characters = stageCharacters(text);
    for (const auto& [heard, count] : groups) {
        std::string pattern(wholeWordBefore);
        bool first = true;
        // The pieces are escaped and joined with "\\s+", so "map line" is still found when the
        // text has a line break or several spaces between the words.
        for (std::string_view piece : text::splitAtWhiteSpace(heard)) {
            if (!first) pattern += "\\s+";
            pattern += text::Regex::escapedPattern(piece);
            first = false;
        }
        pattern += wholeWordAfter;
        const std::optional<text::Regex> regex = text::Regex::compile(pattern, {.caseInsensitive = true});
        // Every phrase must occur at least as often as it was heard: two candidates but one
        // remaining occurrence give false. A pattern that does not compile also counts as not
        // kept.
        if (!regex || regex->findAll(characters).size() < count) return false;
    }
    return true;
}

std::string NameJoining::markingCorrections(std::string_view text) {
    const text::GraphemeString characters = stageCharacters(text);
    const std::vector<ScanWord> words = scanWords(characters, lowercasedCharacters(characters));
    // A correction needs a word before the cue, so a text of fewer than two words cannot contain
    // one.
    if (words.size() < 2) return std::string(text);

    const auto gapIsSpacing = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
        return onlySpacesOrTabs(characters, from, to);
    };
    // Collects offsets in the original text and inserts nothing yet, so the word positions stay
    // valid throughout the scan; the set also drops duplicates.
    std::set<std::ptrdiff_t> commas;
    // Starts at the second word, because words[c - 1] is read as the word being corrected.
    std::size_t c = 1;
    while (c < words.size()) {
        const CorrectionCue* matched = nullptr;
        for (const CorrectionCue& cue : correctionCues()) {
            const std::size_t d = cue.words.size();
            if (c + d > words.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < d && same; ++k) {
                // The gaps are tested only between the words of the cue, so "no, wait" with its
                // comma does not match. The gap before the cue is tested further down.
                same = words[c + k].lower == cue.words[k] &&
                       (k == 0 || gapIsSpacing(words[c + k - 1].end, words[c + k].start));
            }
            if (same) {
                matched = &cue;
                break;
            }
        }
        if (!matched) {
            ++c;
            continue;
        }
        const std::size_t d = matched->words.size();
        const ScanWord& before = words[c - 1];
        // A comma goes before the cue only when plain spacing separates it from an anchor word, so
        // existing punctuation is not doubled and an ordinary "actually" is left alone.
        if (gapIsSpacing(before.end, words[c].start) && isAnchorWord(characters, before)) commas.insert(before.end);
        const ScanWord& last = words[c + d - 1];
        // The comma after the cue needs a following word and plain spacing up to it, and does not
        // depend on the one before. "come Monday no wait Tuesday" gets commas at offsets 11 and 19
        // and reads "come Monday, no wait, Tuesday".
        if (matched->commaAfter && c + d < words.size() && last.end < characterCount(characters) &&
            text::isSpaceOrTab(characters[static_cast<std::size_t>(last.end)]) &&
            gapIsSpacing(last.end, words[c + d].start)) {
            commas.insert(last.end);
        }
        // Skips the whole cue, so its own words are not tried as the start of another one.
        c += d;
    }
    if (commas.empty()) return std::string(text);

    std::string marked;
    marked.reserve(characters.utf8().size() + commas.size());
    for (std::size_t index = 0; index < characters.size(); ++index) {
        // The comma is written before the character at its offset, which is the space that follows
        // the word. Both kinds of offset lie before a later word, so none falls at the end of the
        // text and gets lost.
        if (commas.contains(static_cast<std::ptrdiff_t>(index))) marked += ',';
        marked += characters[index];
    }
    return marked;
}

}  // namespace quillbox
