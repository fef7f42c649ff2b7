#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

#include <algorithm>
#include <set>

#include "QuillboxCore/Support/Text/CaseMapping.hpp"
#include "QuillboxCore/Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/Support/Text/Normalization.hpp"
#include "QuillboxCore/Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

bool allLetters(std::string_view text) {
    const text::GraphemeString characters(text);
    for (const std::string_view character : characters) {
        if (!text::isLetter(character)) return false;
    }
    return true;
}

bool isCasingRule(const DictionaryRule& rule) { return text::equalIgnoringCase(rule.written, rule.heard); }

}  // namespace

bool DictionaryRule::isJoinedSpelling() const {
    const std::vector<std::string_view> words = text::splitAtWhiteSpace(heard);
    if (words.size() < 2) return false;
    bool longWord = false;
    std::string joined;
    for (const std::string_view word : words) {
        if (!allLetters(word)) return false;
        if (text::characterCount(word) >= 2) longWord = true;
        joined.append(word);
    }
    return longWord && allLetters(written) && text::equalIgnoringCase(joined, written);
}

bool DictionaryRule::operator==(const DictionaryRule& other) const {
    return starred == other.starred && text::canonicallyEquivalent(heard, other.heard) &&
           text::canonicallyEquivalent(written, other.written);
}

std::vector<std::string> casingOrJoinedRules(const std::vector<DictionaryRule>& rules) {
    std::vector<std::string> written;
    for (const DictionaryRule& rule : rules) {
        if (text::trimWhiteSpace(rule.heard).empty()) continue;
        if (isCasingRule(rule) || rule.isJoinedSpelling()) written.push_back(rule.written);
    }
    return written;
}

std::map<std::string, int> phraseCounts(std::string_view in, const std::vector<std::string>& phrases,
                                        const std::vector<std::string>& keys) {
    std::map<std::string, int> counts;
    if (in.empty()) return counts;
    const PhraseMatcher matcher(phrases);
    if (!matcher.hasBuckets()) return counts;
    // The matcher keeps one of several phrases with the same matching form
    // (the same words up to case and spacing); an occurrence of that form is
    // an occurrence of each of them, so it counts once under each of their keys.
    std::map<std::string, std::vector<std::string>> keysOfForm;
    std::vector<std::string> forms(phrases.size());
    for (std::size_t i = 0; i < phrases.size() && i < keys.size(); ++i) {
        forms[i] = PhraseMatcher::matchingForm(phrases[i]).str();
        std::vector<std::string>& formKeys = keysOfForm[forms[i]];
        if (std::find(formKeys.begin(), formKeys.end(), keys[i]) == formKeys.end()) formKeys.push_back(keys[i]);
    }
    const text::GraphemeString characters = stageCharacters(in);
    for (const PhraseMatcher::Match& match : matcher.matches(characters, lowercasedCharacters(characters))) {
        const auto index = static_cast<std::size_t>(match.pattern);
        if (index >= keys.size()) continue;
        for (const std::string& key : keysOfForm[forms[index]]) ++counts[key];
    }
    return counts;
}

DictionaryReplacer::DictionaryReplacer(std::vector<DictionaryRule> rules) {
    std::vector<std::string> heard;
    for (DictionaryRule& rule : rules) {
        if (rule.written.empty()) continue;
        heard.push_back(rule.heard);
        rules_.push_back(std::move(rule));
    }
    matcher_ = PhraseMatcher(heard);
}

StageResult DictionaryReplacer::apply(std::string_view text) const {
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

std::optional<std::string> DictionaryReplacer::addedSpelling(std::string_view input, std::string_view output,
                                                             const std::vector<DictionaryRule>& rules) {
    struct Keyed {
        const DictionaryRule* rule;
        std::string writtenKey;
    };
    std::vector<Keyed> listA;
    std::set<std::string> onlyCaseOrJoin;
    for (const DictionaryRule& rule : rules) {
        std::string writtenKey = PhraseKey::normalized(rule.written);
        if (PhraseKey::normalized(rule.heard).empty() || writtenKey.empty()) continue;
        if (isCasingRule(rule) || rule.isJoinedSpelling()) onlyCaseOrJoin.insert(writtenKey);
        listA.push_back({&rule, std::move(writtenKey)});
    }
    std::vector<Keyed> listB;
    for (Keyed& keyed : listA) {
        if (!onlyCaseOrJoin.contains(keyed.writtenKey)) listB.push_back(std::move(keyed));
    }
    if (listB.empty()) return std::nullopt;

    std::vector<std::string> inputPhrases;
    std::vector<std::string> inputKeys;
    std::vector<std::string> outputPhrases;
    std::vector<std::string> outputKeys;
    for (const Keyed& keyed : listB) {
        inputPhrases.push_back(keyed.rule->heard);
        inputKeys.push_back(keyed.writtenKey);
        inputPhrases.push_back(keyed.rule->written);
        inputKeys.push_back(keyed.writtenKey);
        outputPhrases.push_back(keyed.rule->written);
        outputKeys.push_back(keyed.writtenKey);
    }
    const std::map<std::string, int> inputCounts = phraseCounts(input, inputPhrases, inputKeys);
    const std::map<std::string, int> outputCounts = phraseCounts(output, outputPhrases, outputKeys);
    const auto count = [](const std::map<std::string, int>& counts, const std::string& key) {
        const auto found = counts.find(key);
        return found == counts.end() ? 0 : found->second;
    };
    for (const Keyed& keyed : listB) {
        if (count(outputCounts, keyed.writtenKey) > count(inputCounts, keyed.writtenKey)) return keyed.rule->written;
    }
    return std::nullopt;
}

}  // namespace quillbox

std::size_t std::hash<quillbox::DictionaryRule>::operator()(const quillbox::DictionaryRule& rule) const {
    const std::hash<std::string> hashText;
    std::size_t seed = hashText(quillbox::text::nfc(rule.heard));
    seed ^= hashText(quillbox::text::nfc(rule.written)) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed ^ (rule.starred ? 0x51ed27fULL : 0);
}

void nlohmann::adl_serializer<quillbox::DictionaryRule>::to_json(quillbox::Json& json,
                                                                 const quillbox::DictionaryRule& rule) {
    json = quillbox::Json::object();
    json["heard"] = rule.heard;
    json["written"] = rule.written;
    json["starred"] = rule.starred;
}

quillbox::DictionaryRule nlohmann::adl_serializer<quillbox::DictionaryRule>::from_json(const quillbox::Json& json) {
    return quillbox::DictionaryRule(json.at("heard").get<std::string>(), json.at("written").get<std::string>(),
                                    json.at("starred").get<bool>());
}
