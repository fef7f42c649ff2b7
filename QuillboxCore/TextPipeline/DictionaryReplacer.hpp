#pragma once

// Saved spellings: what the speech engine writes (heard) and the form the user
// wants instead (written), and the pipeline stage that applies them.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Json/Json.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"

namespace quillbox {

struct DictionaryRule {
    std::string heard;    // the word or phrase as the speech engine writes it
    std::string written;  // the form put in its place
    bool starred;         // the user's mark; kept with the rule, not used for replacing

    DictionaryRule(std::string heard, std::string written, bool starred)
        : heard(std::move(heard)), written(std::move(written)), starred(starred) {}

    // Whether the written form only joins the heard words: at least two heard
    // words, one of them two characters or longer, all made of letters, and a
    // written form of letters equal to the words joined, ignoring case
    // ("chat gpt" → "ChatGPT").
    bool isJoinedSpelling() const;

    // All three fields; texts compare under canonical equivalence, with case.
    bool operator==(const DictionaryRule& other) const;
};

// The written forms, in rule order, of the rules with a heard form that is
// not blank and a written form that only changes its case ("iphone" →
// "iPhone") or joins its words.
std::vector<std::string> casingOrJoinedRules(const std::vector<DictionaryRule>& rules);

// How often the phrases occur in the text, as whole phrases (see
// PhraseMatcher), each occurrence counted under the key at the phrase's
// position in `keys`; keys may repeat, and their counts add up. Phrases that
// differ only in case or spacing occur together: each occurrence counts once
// under each of their distinct keys.
std::map<std::string, int> phraseCounts(std::string_view in, const std::vector<std::string>& phrases,
                                        const std::vector<std::string>& keys);

// The "dictionary" stage: every whole-phrase, case-insensitive occurrence of a
// heard form becomes its written form verbatim. All matches are found in the
// input before anything is replaced.
class DictionaryReplacer {
public:
    static constexpr std::string_view stageName = "dictionary";

    // Keeps the rules whose written form is not empty (spaces count as text).
    explicit DictionaryReplacer(std::vector<DictionaryRule> rules);

    const std::vector<DictionaryRule>& rules() const { return rules_; }

    StageResult apply(std::string_view text) const;
    // The text of apply() alone.
    std::string applyTo(std::string_view text) const;

    // The written form of the first rule that `output` holds more often than
    // `input` does, where an occurrence of its heard form in the input counts
    // as one of the written form. Rules that only change case or join words
    // never count.
    static std::optional<std::string> addedSpelling(std::string_view input, std::string_view output,
                                                    const std::vector<DictionaryRule>& rules);

private:
    std::vector<DictionaryRule> rules_;
    PhraseMatcher matcher_;
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::DictionaryRule> {
    std::size_t operator()(const quillbox::DictionaryRule& rule) const;
};

// JSON: {"heard": string, "written": string, "starred": bool}; decoding needs
// all three keys with those types (other keys are ignored) and throws the
// JSON library's error otherwise.
template <>
struct nlohmann::adl_serializer<quillbox::DictionaryRule> {
    static void to_json(quillbox::Json& json, const quillbox::DictionaryRule& rule);
    static quillbox::DictionaryRule from_json(const quillbox::Json& json);
};
