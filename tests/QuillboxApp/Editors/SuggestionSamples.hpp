#pragma once

// Spelling suggestions made by hand for the editors' tests.

#include <string>
#include <utility>
#include <vector>

#include "QuillboxCore/Learning/SpellingSuggester.hpp"

namespace quillbox::test {

// A suggestion with `evidence` example fragments that hold its forms, an
// accented letter and a character of two UTF-16 units (one the widget tests'
// DejaVu fonts draw, so the renders show it and not a missing-glyph box).
inline SpellingSuggestion sampleSuggestion(std::string written, std::vector<std::string> heard, int count,
                                           double confidence = 0.9,
                                           SuggestionKind kind = SuggestionKind::misheardVariant, int evidence = 0) {
    SpellingSuggestion suggestion;
    suggestion.written = std::move(written);
    suggestion.heardForms = std::move(heard);
    suggestion.kind = kind;
    suggestion.count = count;
    suggestion.confidence = confidence;
    for (int i = 0; i < evidence; ++i)
        suggestion.evidence.push_back({"take-" + std::to_string(i),
                                       "then Quill Box " + std::to_string(i) + " opened quill box caf\u00E9 \U0001F600"});
    return suggestion;
}

}  // namespace quillbox::test
