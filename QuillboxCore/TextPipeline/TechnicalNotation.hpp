#pragma once

// Spelled-out capital letters joined into one acronym ("A P I" → "API"),
// the USB connector types written "USB-A", "USB-B", "USB-C", and the user's
// own spelling of an acronym where the user has one. Code, paths, addresses
// and protected phrases are left alone.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

class TechnicalNotation {
public:
    static constexpr std::string_view stageName = "notation";

    explicit TechnicalNotation(std::vector<std::string> protectedPhrases);

    // The words that, among the three before a letter run, keep the letters
    // from becoming a USB connector ("spell U S B C" → "spell USBC").
    static const WordSet& contextWords();

    const std::vector<std::string>& protectedPhrases() const { return protectedPhrases_; }
    // Lower-cased key → the user's spelling, from every protected phrase of
    // two or more characters that holds letters only (the first one wins).
    const std::unordered_map<std::string, std::string>& spellings() const { return spellings_; }

    StageResult apply(std::string_view text) const;

private:
    std::vector<std::string> protectedPhrases_;
    std::unordered_map<std::string, std::string> spellings_;
    PhraseMatcher matcher_;
};

}  // namespace quillbox
