#pragma once

// Snippets: a spoken trigger phrase that expands to a longer text, which may
// hold the placeholders "{date}" and "{clipboard}".

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Json/Json.hpp"
#include "Support/Time/Time.hpp"
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"
#include "QuillboxCore/TextPipeline/SpanApplier.hpp"

namespace quillbox {

struct Snippet {
    std::string trigger;    // the phrase the user says
    std::string expansion;  // the text that replaces it

    Snippet(std::string trigger, std::string expansion)
        : trigger(std::move(trigger)), expansion(std::move(expansion)) {}

    // Both fields, under canonical equivalence.
    bool operator==(const Snippet& other) const;
};

// Formats the instant a "{date}" placeholder shows; must be callable from any thread.
using DateFormatter = std::function<std::string(Instant)>;

// The "snippet" stage: every whole-phrase, case-insensitive occurrence of a
// trigger becomes its expansion, filled in, exactly as written. Triggers are
// found in the input only, so an expansion is never expanded again.
class SnippetExpander {
public:
    static constexpr std::string_view stageName = "snippet";

    // Keeps the snippets whose trigger is not blank. An empty formatter stands
    // for defaultDateFormatter.
    SnippetExpander(std::vector<Snippet> snippets, Instant now, std::optional<std::string> clipboard,
                    DateFormatter dateFormatter);

    // The date in ICU's long date style of the current default locale, with
    // its calendar and the default time zone, without the time of day.
    static std::string defaultDateFormatter(Instant instant);

    const std::vector<Snippet>& snippets() const { return snippets_; }

    // The trigger, as stored, of every match in the text, in text order.
    std::vector<std::string> matchingTriggers(std::string_view in) const;

    StageResult apply(std::string_view text) const;

    // The expansion with its placeholders filled in (names are matched
    // ignoring case); an absent clipboard adds a note naming the trigger.
    std::string render(const Snippet& snippet, std::vector<std::string>& notes) const;

private:
    std::vector<Snippet> snippets_;
    PhraseMatcher matcher_;
    Instant now_;
    std::optional<std::string> clipboard_;
    DateFormatter dateFormatter_;
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::Snippet> {
    std::size_t operator()(const quillbox::Snippet& snippet) const;
};

// JSON: {"trigger": string, "expansion": string}; decoding needs both keys as
// strings and throws the JSON library's error otherwise.
template <>
struct nlohmann::adl_serializer<quillbox::Snippet> {
    static void to_json(quillbox::Json& json, const quillbox::Snippet& snippet);
    static quillbox::Snippet from_json(const quillbox::Json& json);
};
