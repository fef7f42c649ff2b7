#pragma once

// The four edits a user can apply to selected text through a language model,
// with their menu titles, system prompts, user message and the sanitizer
// that strips the wrappers and lead-ins models put around their answer.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuillboxCore/Cleanup/AllCases.hpp"
#include "Support/RawValue.hpp"

namespace quillbox {

enum class TextTransform { fixGrammar, shorter, moreFormal, moreCasual };

// "fixGrammar", "shorter", "moreFormal", "moreCasual".
std::string_view rawValue(TextTransform transform);
template <>
std::optional<TextTransform> fromRawValue<TextTransform>(std::string_view raw);
template <>
std::span<const TextTransform> allCases<TextTransform>();

// "Fix grammar", "Make shorter", "Make more formal", "Make more casual".
std::string_view title(TextTransform transform);

// The chip and menu titles: "Fix grammar", "Make shorter", "More formal",
// "More casual".
std::string_view shortTitle(TextTransform transform);

// The fixed opening, the transform's instruction and the fixed rules.
std::string systemPrompt(TextTransform transform);

struct TextTransforms {
    TextTransforms() = delete;

    // "<text>", a line feed, the text unchanged, a line feed, "</text>".
    static std::string userMessage(std::string_view text);

    // The model's answer without a code fence, <text> or <transcript> tags,
    // quotation marks or a lead-in ("Sure, here is the revised text:") that
    // it put around the edited text and that the input did not have; at most
    // four layers are removed. White space at both ends is trimmed.
    static std::string sanitize(std::string_view output, std::string_view input);
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::TextTransform> {
    std::size_t operator()(quillbox::TextTransform transform) const noexcept {
        return std::hash<std::string_view>{}(quillbox::rawValue(transform));
    }
};
