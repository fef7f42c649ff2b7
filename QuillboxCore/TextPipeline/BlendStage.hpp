#pragma once

// Fitting the dictated text to the text around the caret: the first word's
// case follows the text before the caret, and a single final full stop goes
// when more text follows on the same line.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "QuillboxCore/TextPipeline/SpanApplier.hpp"

namespace quillbox {

// The text around the caret (or around the selection) of the focused field;
// either side is absent when it could not be read.
struct InsertionContext {
    std::optional<std::string> before;
    std::optional<std::string> after;

    InsertionContext(std::optional<std::string> before, std::optional<std::string> after)
        : before(std::move(before)), after(std::move(after)) {}

    // Both sides equal (absent equals absent), under canonical equivalence.
    bool operator==(const InsertionContext& other) const;
};

// The "blend" stage.
class BlendStage {
public:
    static constexpr std::string_view stageName = "blend";

    // `protectedWords` are never re-cased when they open the text.
    BlendStage(std::optional<InsertionContext> context, std::unordered_set<std::string> protectedWords);

    // The first word (as scanWords() finds it, in its own case) of each text
    // that has one.
    static std::unordered_set<std::string> firstWords(const std::vector<std::string>& of);

    StageResult apply(std::string_view text) const;

    const std::optional<InsertionContext>& context() const { return context_; }
    const std::unordered_set<std::string>& protectedWords() const { return protectedWords_; }

private:
    std::optional<InsertionContext> context_;
    std::unordered_set<std::string> protectedWords_;  // in NFC
};

}  // namespace quillbox
