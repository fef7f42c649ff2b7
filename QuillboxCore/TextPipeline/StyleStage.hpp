#pragma once

// How casual the finished text looks: whether sentence starts keep their
// capital and whether a short text keeps its final full stop; and the stage
// that applies it.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Support/RawValue.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

enum class Capitalisation {
    sentence,   // sentence starts stay as the earlier stages wrote them
    lowercase,  // an ordinary word that starts a sentence is written in lower case
};

enum class EndingPunctuation {
    keep,               // the final full stop stays
    dropFinalFullStop,  // the final full stop of a short, plain text goes
};

enum class StylePreset { formal, casual, veryCasual };

struct StyleOptions {
    Capitalisation capitalisation = Capitalisation::sentence;
    EndingPunctuation endingPunctuation = EndingPunctuation::keep;

    StyleOptions(Capitalisation capitalisation, EndingPunctuation endingPunctuation)
        : capitalisation(capitalisation), endingPunctuation(endingPunctuation) {}

    // Sentence case, keep the stop: the default wherever a style is missing.
    static StyleOptions formal() { return {Capitalisation::sentence, EndingPunctuation::keep}; }

    // The preset with exactly these options; none for lower case with the stop kept.
    std::optional<StylePreset> preset() const;

    bool operator==(const StyleOptions&) const = default;
};

// "sentence", "lowercase".
std::string_view rawValue(Capitalisation capitalisation);
// "keep", "dropFinalFullStop".
std::string_view rawValue(EndingPunctuation endingPunctuation);
// "formal", "casual", "veryCasual".
std::string_view rawValue(StylePreset preset);
template <>
std::optional<Capitalisation> fromRawValue<Capitalisation>(std::string_view raw);
template <>
std::optional<EndingPunctuation> fromRawValue<EndingPunctuation>(std::string_view raw);
template <>
std::optional<StylePreset> fromRawValue<StylePreset>(std::string_view raw);

// "Formal", "Casual", "Very casual".
std::string_view title(StylePreset preset);
StyleOptions options(StylePreset preset);
// Formal, casual, very casual.
constexpr std::array<StylePreset, 3> allStylePresets = {StylePreset::formal, StylePreset::casual,
                                                        StylePreset::veryCasual};

// The style stage. Its edits carry the name "blend" (the pipeline times it
// as "style"), and every edit it records is a replacement.
class StyleStage {
public:
    static constexpr std::string_view stageName = "blend";

    // `protectedWords` are words as written (case counts) that are never lowercased.
    StyleStage(StyleOptions options, std::unordered_set<std::string> protectedWords);

    // "etc", "vs", "inc", "ltd", "co", "mr", "mrs", "ms", "dr", "jr", "sr",
    // "st", "approx", "dept": a final stop after one of them stays.
    static const WordSet& abbreviations();

    // Every word that scanWords() finds in each text, as written.
    static std::unordered_set<std::string> words(const std::vector<std::string>& of);

    const StyleOptions& options() const { return options_; }
    const std::unordered_set<std::string>& protectedWords() const { return protectedWords_; }

    // Under the formal options the text comes back exactly as given.
    StageResult apply(std::string_view text) const;

private:
    StyleOptions options_;
    std::unordered_set<std::string> protectedWords_;  // in NFC
};

}  // namespace quillbox
