#pragma once

// The Linux tagger: WordNet's index files (Debian package wordnet-base) for
// nouns, verbs, adjectives and adverbs, with closed-class tables of our own
// for the words WordNet leaves out.
//
// How a class is chosen, first rule that answers:
// 1. The word is lower-cased and U+2019 read as "'".
// 2. Closed classes: pronouns, determiners, prepositions, conjunctions,
//    interjections, and the auxiliary and modal verbs (verbs), from our
//    tables; these come first because WordNet lists some of them under
//    unrelated senses ("i" as a noun, "am" as a noun).
// 3. Contractions: a word ending in "n't" is a verb ("don't"); a word ending
//    in "'s", "'m", "'re", "'ve", "'ll" or "'d" takes the class of the part
//    before the apostrophe ("it's" is a pronoun).
// 4. WordNet: for each of noun, verb, adjective and adverb the candidate
//    lemmas are the word itself, its base forms from that part of speech's
//    exception file (noun.exc ...; "was" → "be") and the forms its
//    detachment rules give ("ideas" → "idea", "fucked" → "fuck",
//    "stupider" → "stupid"), kept when the index lists them. Each part of
//    speech scores its best lemma by the number of senses found tagged in
//    the semantic concordance (tagsense_cnt, a measure of how often it is
//    used), then by its number of senses (synset_cnt); the part of speech
//    with the highest score wins, ties going to noun, verb, adjective,
//    adverb in that order.
// 5. Otherwise none.
//
// The files are read once, on first use or by prewarm(), under a once-only
// initialiser; after that the tagger is read-only and may be shared by any
// number of threads.

#include <filesystem>
#include <memory>
#include <mutex>

#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "Support/Error.hpp"

namespace quillbox {

class LexicalTaggerError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

class WordNetLexicalTagger final : public LexicalTagger {
public:
    // "/usr/share/wordnet".
    static std::filesystem::path defaultFolder();

    // Throws LexicalTaggerError, naming the folder and the package, when one
    // of index.noun, index.verb, index.adj and index.adv is not in `folder`.
    // The exception files are optional.
    explicit WordNetLexicalTagger(std::filesystem::path folder = defaultFolder());
    ~WordNetLexicalTagger() override;
    WordNetLexicalTagger(const WordNetLexicalTagger&) = delete;
    WordNetLexicalTagger& operator=(const WordNetLexicalTagger&) = delete;

    // Should the files have become unreadable since construction, the failure
    // is logged (category "tagger") and only the closed classes answer.
    std::optional<LexicalClass> lexicalClass(std::string_view word) const override;
    void prewarm() const override;

    // The class from our closed-class tables alone (word in lower case).
    static std::optional<LexicalClass> closedClass(std::string_view word);

private:
    struct Tables;
    const Tables* tables() const;

    std::filesystem::path folder_;
    mutable std::once_flag loadOnce_;
    mutable std::unique_ptr<const Tables> tables_;
};

}  // namespace quillbox
