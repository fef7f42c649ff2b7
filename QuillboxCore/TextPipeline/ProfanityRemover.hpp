#pragma once

// Softening English swearing: curses, exclamations and intensifiers made of
// swear words are removed with the punctuation they would leave dangling,
// every other swear word becomes a milder word chosen from its context, and
// the article before a changed word is fixed ("a fucking idiot" → "an
// idiot"). Words the user protected, and words glued into a larger token (a
// file name, a path, an address), are never touched.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Platform/LexicalTagger/LexicalTagger.hpp"
#include "Support/Async/Executor.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

class ProfanityRemover {
public:
    // Its edits are recorded with the filler edits.
    static constexpr std::string_view stageName = "filler";

    // `protectedWords` are word forms as written: a word with exactly that
    // text is never capitalised by this stage, and a word whose lower-case
    // form is one of theirs is never changed. Every occurrence of a
    // protected phrase is off limits. `tagger` answers the lexical class of
    // single words; without one (or with the null tagger) no word has a
    // class, so no intensifier is removed and no verb sense is chosen.
    ProfanityRemover(std::unordered_set<std::string> protectedWords, std::vector<std::string> protectedPhrases,
                     std::shared_ptr<const LexicalTagger> tagger);

    // The 31 swear words the stage recognises ("fuck" ... "crappy").
    static const WordSet& words();

    // Loads the tagger's resources on the executor (the shared pool by
    // default) and returns at once.
    static void prewarm(std::shared_ptr<const LexicalTagger> tagger);
    static void prewarm(std::shared_ptr<const LexicalTagger> tagger, Executor& executor);

    const std::unordered_set<std::string>& writtenForms() const { return writtenForms_; }
    const WordSet& protectedWords() const { return protectedWords_; }
    const std::vector<std::string>& protectedPhrases() const { return protectedPhrases_; }

    // The softened text, its edits (positions in `text`) and no notes.
    StageResult apply(std::string_view text) const;

    // The folded characters of one distinct protected phrase (words joined by one " ").
    using PhrasePattern = std::vector<std::string>;

private:
    std::unordered_set<std::string> writtenForms_;  // in NFC
    WordSet protectedWords_;                        // folded character by character
    std::vector<std::string> protectedPhrases_;
    std::vector<PhrasePattern> phrasePatterns_;
    std::shared_ptr<const LexicalTagger> tagger_;
};

}  // namespace quillbox
