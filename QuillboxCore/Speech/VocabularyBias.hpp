#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Support/Async/Clock.hpp"
#include "QuillboxCore/TextPipeline/DictionaryReplacer.hpp"

namespace quillbox {

// The spellings that the speech engine should favour for one dictation. Every
// value built by the constructors is normalised: texts and aliases are
// non-empty with their whitespace collapsed to single spaces, texts are
// distinct ignoring case, an entry's aliases are distinct ignoring case and
// differ from its text, and there are at most the cap of entries.
struct VocabularyBias {
    struct Term {
        std::string text;                  // the spelling as it should appear in the transcript
        std::vector<std::string> aliases;  // spoken forms the recogniser may produce for it

        bool operator==(const Term&) const = default;
    };

    static constexpr std::size_t maxTerms = 200;
    // The longest time an engine may spend getting ready for terms gathered
    // from the editor before the transcription goes ahead without them.
    static constexpr Clock::Duration editorSettle = std::chrono::milliseconds(400);

    // Entries in priority order: earlier entries survive the cap; a later
    // entry with the text of an earlier one (ignoring case) adds its aliases to
    // it, even once the cap is reached.
    explicit VocabularyBias(const std::vector<Term>& entries = {}, std::size_t maxTerms = VocabularyBias::maxTerms);
    // One entry per string, without aliases.
    explicit VocabularyBias(const std::vector<std::string>& terms, std::size_t maxTerms = VocabularyBias::maxTerms);

    // The bias of the saved spellings: rules with a blank heard phrase are
    // dropped, starred rules come first, each rule's written form is the text
    // and its heard phrase the alias, except for an unstarred rule whose heard
    // phrase is an everyday word or phrase (no alias then); capped at 200.
    static VocabularyBias collect(const std::vector<DictionaryRule>& rules);

    const std::vector<Term>& entries() const { return entries_; }
    std::vector<std::string> terms() const;
    bool isEmpty() const { return entries_.empty(); }
    // The texts joined with ", "; empty for an empty bias.
    std::string promptText() const;

    bool operator==(const VocabularyBias&) const = default;

private:
    std::vector<Term> entries_;
};

}  // namespace quillbox
