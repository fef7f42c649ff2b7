/*
 * Swaps heard phrases for their written spellings and counts phrases to tell whether a text gained
 * a spelling its source did not have. The replacer keeps its usable rules in step with the
 * patterns of its matcher, so a match leads straight to its rule. Counting goes through
 * KeyedPhraseCounter, which merges phrases with the same matching form and adds up occurrences
 * under numbered keys. Both phraseCounts and addedSpelling translate their own keys into such
 * numbers first.
 */
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

#include <algorithm>
#include <unordered_map>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

// Plain ASCII is checked byte by byte. Other text is split into graphemes, so a letter with a
// combining accent is judged as one character. An empty text gives true.
bool allLetters(std::string_view text) {
    if (text::isAscii(text)) {
        return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    }
    const text::GraphemeString characters(text);
    for (const std::string_view character : characters) {
        if (!text::isLetter(character)) return false;
    }
    return true;
}

bool isCasingRule(const DictionaryRule& rule) { return text::equalIgnoringCase(rule.written, rule.heard); }

}  // namespace

// True when the written form is the heard words run together, whatever the case: "quill box" gives
// "quillbox", which equals "QuillBox".
bool DictionaryRule::isJoinedSpelling() const {
    const std::vector<std::string_view> words = text::splitAtWhiteSpace(heard);
    if (words.size() < 2) return false;
    bool longWord = false;
    std::string joined;
    for (const std::string_view word : words) {
        if (!allLetters(word)) return false;
        // At least one word must have two characters, so single letters spelled out, such as "a b
        // c" for "ABC", do not count as a joined spelling.
        if (text::characterCount(word) >= 2) longWord = true;
        joined.append(word);
    }
    return longWord && allLetters(written) && text::equalIgnoringCase(joined, written);
}

// Texts that differ only in how accents are encoded are equal. The hash below has to follow the
// same rule.
bool DictionaryRule::operator==(const DictionaryRule& other) const {
    return starred == other.starred && text::canonicallyEquivalent(heard, other.heard) &&
           text::canonicallyEquivalent(written, other.written);
}

// Keeps the order of the rules and does not remove repeated spellings.
std::vector<std::string> casingOrJoinedRules(const std::vector<DictionaryRule>& rules) {
    std::vector<std::string> written;
    for (const DictionaryRule& rule : rules) {
        if (text::trimWhiteSpace(rule.heard).empty()) continue;
        if (isCasingRule(rule) || rule.isJoinedSpelling()) written.push_back(rule.written);
    }
    return written;
}

namespace {

// Phrases in their matching form, each counted under a key numbered from 0.
// Phrases with the same form match the same occurrences: the matcher is built
// over the distinct forms, and an occurrence of a form counts once under each
// of the distinct keys of its phrases. Phrases past the end of `keys` count
// under none.
class KeyedPhraseCounter {
public:
    KeyedPhraseCounter(std::vector<text::GraphemeString> forms, const std::vector<std::size_t>& keys,
                       std::size_t keyCount)
        : keyCount_(keyCount) {
        std::vector<text::GraphemeString> distinct;
        {
            // Views of the forms, which are moved only after this block.
            std::unordered_map<std::string_view, std::size_t> formNumbers;
            std::vector<std::size_t> numberOfPhrase(forms.size());
            for (std::size_t i = 0; i < forms.size(); ++i) {
                // Numbers the forms in order of first appearance. A form seen before keeps its
                // number, and keysOfForm_ grows only for a new one, so its size is always the next
                // free number.
                const auto [found, added] = formNumbers.try_emplace(forms[i].utf8(), keysOfForm_.size());
                if (added) keysOfForm_.emplace_back();
                numberOfPhrase[i] = found->second;
                // Such a phrase still becomes a pattern and is matched, but it leaves no key to
                // count under.
                if (i >= keys.size()) continue;
                std::vector<std::size_t>& formKeys = keysOfForm_[found->second];
                // Without this test two equal phrases under one key would count each occurrence
                // twice.
                if (std::find(formKeys.begin(), formKeys.end(), keys[i]) == formKeys.end()) formKeys.push_back(keys[i]);
            }
            distinct.reserve(keysOfForm_.size());
            for (std::size_t i = 0; i < forms.size(); ++i) {
                // A form is new exactly when its number equals the count of forms taken so far.
                // With numbers 0, 1, 0, 2 the third phrase is left out, and each form lands at the
                // position of its number.
                if (numberOfPhrase[i] == distinct.size()) distinct.push_back(std::move(forms[i]));
            }
        }
        matcher_ = PhraseMatcher::overForms(std::move(distinct));
    }

    // Occurrences in the text by key, in one pass over its matches.
    std::vector<int> counts(std::string_view in) const {
        std::vector<int> counts(keyCount_, 0);
        if (in.empty() || !matcher_.hasBuckets()) return counts;
        const text::GraphemeString characters = stageCharacters(in);
        for (const PhraseMatcher::Match& match : matcher_.matches(characters, lowercasedCharacters(characters))) {
            // Phrases with one form but different keys each get the occurrence, though the text
            // was matched once.
            for (const std::size_t key : keysOfForm_[static_cast<std::size_t>(match.pattern)]) ++counts[key];
        }
        return counts;
    }

private:
    std::size_t keyCount_;
    // By form number, which is also the pattern number in the matcher.
    std::vector<std::vector<std::size_t>> keysOfForm_;
    PhraseMatcher matcher_;
};

}  // namespace

// Only keys found at least once appear in the result. Phrases that share a key add up, so two
// spellings under one key give a single total.
std::map<std::string, int> phraseCounts(std::string_view in, const std::vector<std::string>& phrases,
                                        const std::vector<std::string>& keys) {
    std::map<std::string, int> counts;
    if (in.empty()) return counts;
    std::vector<std::string> names;
    std::unordered_map<std::string, std::size_t> numberOfName;
    std::vector<std::size_t> numbers;
    for (std::size_t i = 0; i < phrases.size() && i < keys.size(); ++i) {
        // Gives each distinct key a number and stores its name at that position, which lets the
        // counter work on plain indices.
        const auto [found, added] = numberOfName.try_emplace(keys[i], names.size());
        if (added) names.push_back(keys[i]);
        numbers.push_back(found->second);
    }
    std::vector<text::GraphemeString> forms;
    forms.reserve(phrases.size());
    for (const std::string& phrase : phrases) forms.push_back(PhraseMatcher::matchingForm(phrase));
    const std::vector<int> byNumber = KeyedPhraseCounter(std::move(forms), numbers, names.size()).counts(in);
    for (std::size_t key = 0; key < names.size(); ++key) {
        if (byNumber[key] > 0) counts[names[key]] = byNumber[key];
    }
    return counts;
}

// The phrases given to the matcher and rules_ grow together. Skipping a rule in only one of them
// would shift every later match to the wrong rule.
DictionaryReplacer::DictionaryReplacer(std::vector<DictionaryRule> rules) {
    std::vector<std::string> heard;
    for (DictionaryRule& rule : rules) {
        // Without a written form a match would delete the heard words.
        if (rule.written.empty()) continue;
        // Copied before the rule is moved from on the next line.
        heard.push_back(rule.heard);
        rules_.push_back(std::move(rule));
    }
    matcher_ = PhraseMatcher(heard);
}

StageResult DictionaryReplacer::apply(std::string_view text) const {
    // Even with nothing to replace, the text comes back in composed normal form.
    if (!matcher_.hasBuckets() || text.empty()) return {text::nfc(text), {}, {}};
    const text::GraphemeString characters = stageCharacters(text);
    const std::vector<PhraseMatcher::Match> matches = matcher_.matches(characters, lowercasedCharacters(characters));
    if (matches.empty()) return {characters.str(), {}, {}};
    std::vector<TextSpan> spans;
    spans.reserve(matches.size());
    for (const PhraseMatcher::Match& match : matches) {
        spans.emplace_back(match.range, std::nullopt, rules_[static_cast<std::size_t>(match.pattern)].written);
    }
    return applySpans(std::move(spans), characters, stageName, {});
}

std::string DictionaryReplacer::applyTo(std::string_view text) const { return apply(text).text; }

// Returns the written form of the first rule, in the order given, that occurs more often in the
// output than in the input, or nothing. With "cue" heard for "queue", the input "the cue is full"
// already counts one, so "the queue is full" adds nothing. From "the line is full" the count rises
// from 0 to 1 and "queue" is returned.
std::optional<std::string> DictionaryReplacer::addedSpelling(std::string_view input, std::string_view output,
                                                             const std::vector<DictionaryRule>& rules) {
    // The rules with a heard and a written key, each with the number of its
    // written key (list A), and which keys belong to a casing rule or a
    // joined spelling.
    struct Keyed {
        const DictionaryRule* rule;
        std::size_t key;
    };
    std::vector<Keyed> listA;
    std::unordered_map<std::string, std::size_t> keyNumbers;
    // Indexed by key number, so its size is also the number of keys.
    std::vector<bool> onlyCaseOrJoin;
    for (const DictionaryRule& rule : rules) {
        // A key is empty exactly when the text is blank.
        if (text::trimWhiteSpace(rule.heard).empty()) continue;
        std::string writtenKey = PhraseKey::normalized(rule.written);
        if (writtenKey.empty()) continue;
        const auto [found, added] = keyNumbers.try_emplace(std::move(writtenKey), onlyCaseOrJoin.size());
        if (added) onlyCaseOrJoin.push_back(false);
        // One casing or joined rule marks the key for all rules that share it, even those that are
        // neither.
        if (isCasingRule(rule) || rule.isJoinedSpelling()) onlyCaseOrJoin[found->second] = true;
        // Points into the caller's rules, which stay in place for the whole call.
        listA.push_back({&rule, found->second});
    }
    std::vector<Keyed> listB;
    // Needs a second pass, since a later rule can still mark the key of an earlier one.
    for (const Keyed& keyed : listA) {
        if (!onlyCaseOrJoin[keyed.key]) listB.push_back(keyed);
    }
    if (listB.empty()) return std::nullopt;

    // In the input an occurrence of the heard form counts as one of the
    // written form; the written forms are folded once for both texts.
    std::vector<text::GraphemeString> inputForms;
    std::vector<std::size_t> inputKeys;
    std::vector<text::GraphemeString> outputForms;
    std::vector<std::size_t> outputKeys;
    for (const Keyed& keyed : listB) {
        text::GraphemeString written = PhraseMatcher::matchingForm(keyed.rule->written);
        inputForms.push_back(PhraseMatcher::matchingForm(keyed.rule->heard));
        inputForms.push_back(written);
        // Two forms were added, so the key goes in twice to keep both lists in step. If heard and
        // written fold to the same form, the counter still counts an occurrence once.
        inputKeys.insert(inputKeys.end(), {keyed.key, keyed.key});
        outputForms.push_back(std::move(written));
        outputKeys.push_back(keyed.key);
    }
    const std::size_t keyCount = onlyCaseOrJoin.size();
    const std::vector<int> inputCounts = KeyedPhraseCounter(std::move(inputForms), inputKeys, keyCount).counts(input);
    const std::vector<int> outputCounts =
        KeyedPhraseCounter(std::move(outputForms), outputKeys, keyCount).counts(output);
    for (const Keyed& keyed : listB) {
        if (outputCounts[keyed.key] > inputCounts[keyed.key]) return keyed.rule->written;
    }
    return std::nullopt;
}

}  // namespace quillbox

// Hashes the normalised texts so that rules which compare equal also hash equal, as unordered
// containers require.
std::size_t std::hash<quillbox::DictionaryRule>::operator()(const quillbox::DictionaryRule& rule) const {
    const std::hash<std::string> hashText;
    std::size_t seed = hashText(quillbox::text::nfc(rule.heard));
    // Mixing in the shifted seed makes the order count, so swapping heard and written generally
    // gives another hash.
    seed ^= hashText(quillbox::text::nfc(rule.written)) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed ^ (rule.starred ? 0x51ed27fULL : 0);
}

void nlohmann::adl_serializer<quillbox::DictionaryRule>::to_json(quillbox::Json& json,
                                                                 const quillbox::DictionaryRule& rule) {
    // Starts from an empty object, so nothing the value held before remains.
    json = quillbox::Json::object();
    json["heard"] = rule.heard;
    json["written"] = rule.written;
    json["starred"] = rule.starred;
}

// All three members are required: at throws when one is missing, and get throws when its type does
// not fit.
quillbox::DictionaryRule nlohmann::adl_serializer<quillbox::DictionaryRule>::from_json(const quillbox::Json& json) {
    return quillbox::DictionaryRule(json.at("heard").get<std::string>(), json.at("written").get<std::string>(),
                                    json.at("starred").get<bool>());
}
