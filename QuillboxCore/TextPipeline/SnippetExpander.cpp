/*
 * Replaces trigger phrases with their expansions and fills in the placeholders those hold. The
 * constructor builds a matcher from the usable triggers; apply runs it over the text's characters,
 * renders one replacement per match and hands them all to applySpans, which builds the output and
 * its edits. The instant and the clipboard text are fixed at construction, so all expansions made
 * by one expander share them.
 */
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

// A placeholder's closing brace must lie within this many characters of its opening one.
constexpr std::size_t placeholderReach = 11;

}  // namespace

bool Snippet::operator==(const Snippet& other) const {
    return text::canonicallyEquivalent(trigger, other.trigger) &&
           text::canonicallyEquivalent(expansion, other.expansion);
}

SnippetExpander::SnippetExpander(std::vector<Snippet> snippets, Instant now, std::optional<std::string> clipboard,
                                 DateFormatter dateFormatter)
    : now_(now), clipboard_(std::move(clipboard)), dateFormatter_(std::move(dateFormatter)) {
    // Calling an empty std::function throws, so render relies on a formatter being set here.
    if (!dateFormatter_) dateFormatter_ = &SnippetExpander::defaultDateFormatter;
    std::vector<std::string> triggers;
    for (Snippet& snippet : snippets) {
        if (text::trimWhiteSpace(snippet.trigger).empty()) continue;
        // Both lists grow together, because a match's pattern number is used as an index into
        // snippets_. The trigger is copied before the move on the next line empties the snippet.
        triggers.push_back(snippet.trigger);
        snippets_.push_back(std::move(snippet));
    }
    matcher_ = PhraseMatcher(triggers);
}

std::string SnippetExpander::defaultDateFormatter(Instant instant) {
    return formattedDate(instant, DateStyle::long_);
}

std::vector<std::string> SnippetExpander::matchingTriggers(std::string_view in) const {
    std::vector<std::string> triggers;
    if (!matcher_.hasBuckets() || in.empty()) return triggers;
    const text::GraphemeString characters = stageCharacters(in);
    for (const PhraseMatcher::Match& match : matcher_.matches(characters, lowercasedCharacters(characters))) {
        triggers.push_back(snippets_[static_cast<std::size_t>(match.pattern)].trigger);
    }
    return triggers;
}

StageResult SnippetExpander::apply(std::string_view text) const {
    // Even with nothing to expand, the text comes back in NFC rather than byte for byte.
    if (!matcher_.hasBuckets() || text.empty()) return {text::nfc(text), {}, {}};
    const text::GraphemeString characters = stageCharacters(text);
    const std::vector<PhraseMatcher::Match> matches = matcher_.matches(characters, lowercasedCharacters(characters));
    if (matches.empty()) return {characters.str(), {}, {}};
    std::vector<std::string> notes;
    std::vector<TextSpan> spans;
    spans.reserve(matches.size());
    for (const PhraseMatcher::Match& match : matches) {
        // Notes from all the matches gather in one list, in match order.
        spans.emplace_back(match.range, std::nullopt, render(snippets_[static_cast<std::size_t>(match.pattern)], notes));
    }
    return applySpans(std::move(spans), characters, stageName, std::move(notes));
}

std::string SnippetExpander::render(const Snippet& snippet, std::vector<std::string>& notes) const {
    const text::GraphemeString characters(snippet.expansion);
    const std::size_t n = characters.size();
    std::string out;
    out.reserve(characters.utf8().size());
    std::size_t d = 0;
    while (d < n) {
        if (characters[d] != "{") {
            out.append(characters[d]);
            ++d;
            continue;
        }
        std::size_t close = d + 1;
        // The scan stops at the end of the text or after 11 characters. In "{clipboard}" the
        // closing brace is 10 characters past the opening one, so it is still found.
        const std::size_t last = std::min(n, d + 1 + placeholderReach);
        while (close < last && characters[close] != "}") ++close;
        if (close >= last) {
            out.append("{");
            ++d;
            continue;
        }
        // Spaces inside the braces count as part of the name, so "{ date }" stays literal.
        const std::string name = text::lowercased(characters.utf8(d + 1, close));
        if (name == "date") {
            out.append(dateFormatter_(now_));
        } else if (name == "clipboard") {
            if (clipboard_) {
                // The pasted text goes straight to the output, so a "{date}" inside it is not
                // filled in.
                out.append(*clipboard_);
            } else {
                notes.push_back("snippet \"" + snippet.trigger + "\": {clipboard} had nothing to paste, expanded to empty");
            }
        } else {
            // Only the brace is copied and the scan resumes right after it, so a placeholder
            // further in is still found: "{{date}" gives "{" followed by the date.
            out.append("{");
            ++d;
            continue;
        }
        d = close + 1;
    }
    return out;
}

}  // namespace quillbox

std::size_t std::hash<quillbox::Snippet>::operator()(const quillbox::Snippet& snippet) const {
    // Equality uses canonical equivalence, so the hash takes the NFC form of both fields; hashing
    // the raw bytes could give equal snippets different hashes.
    const std::hash<std::string> hashText;
    const std::size_t seed = hashText(quillbox::text::nfc(snippet.trigger));
    return seed ^ (hashText(quillbox::text::nfc(snippet.expansion)) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

void nlohmann::adl_serializer<quillbox::Snippet>::to_json(quillbox::Json& json, const quillbox::Snippet& snippet) {
    json = quillbox::Json::object();
    json["trigger"] = snippet.trigger;
    json["expansion"] = snippet.expansion;
}

quillbox::Snippet nlohmann::adl_serializer<quillbox::Snippet>::from_json(const quillbox::Json& json) {
    return quillbox::Snippet(json.at("trigger").get<std::string>(), json.at("expansion").get<std::string>());
}
