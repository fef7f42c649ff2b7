#pragma once

// The instructions that every cleaner with the shared prompt sends to its
// language model: the system prompt with its context-dependent additions, the
// corrections-only prompt, the user message with its block of spelling hints,
// the clean-up of the model's answer and the name hints of the text around
// the caret.

#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupTypes.hpp"

namespace quillbox {

struct CleanupPrompt {
    CleanupPrompt() = delete;

    // The base system prompt (3,050 characters, 14 lines).
    static const std::string_view systemPrompt;
    // The prompt that only resolves self-corrections (850 characters, one line).
    static const std::string_view correctionsOnlyPrompt;

    // The texts of the additions, each appended after a blank line.
    static const std::string_view vocabularyLead;        // followed by the terms joined with ", "
    static const std::string_view applicationLead;       // followed by the name and applicationTail
    static const std::string_view applicationTail;
    static const std::string_view formalToneNote;
    static const std::string_view referenceNote;

    // The corrections-only prompt alone when the context asks for corrections
    // only; otherwise the base prompt followed, in this order, by the custom
    // vocabulary (non-empty entries), the target application (when named),
    // the formal tone (omitProfanity) and the reference note (when the
    // context has name hints).
    static std::string system(const CleanupContext& context);

    // The reference block of the context (possibly empty), then "<transcript>",
    // a line feed, the text unchanged, a line feed and "</transcript>".
    static std::string user(std::string_view text, const std::optional<CleanupContext>& context);

    // "<reference>", a line feed, the name hints as a compact JSON array, a
    // line feed, "</reference>" and two line feeds; empty without hints.
    static std::string reference(const CleanupContext& context);

    // The answer without any "<transcript>" or "</transcript>", trimmed of
    // white space and line breaks at both ends.
    static std::string sanitize(std::string_view answer);

    // The name-like words of the text before and after the caret (at most 24,
    // in reading order): the text pipeline's name hints.
    static std::vector<std::string> nameHints(const CleanupContext& context);
};

}  // namespace quillbox
