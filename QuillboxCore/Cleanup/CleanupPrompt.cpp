/*
 * Assembles the two messages sent to a language model and strips the answer that comes back.
 * system() and user() both consult reference(), so the note about hints and the block of hints
 * depend on the same result. The tags written by user() are the ones sanitize() removes.
 */
#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"

#include "Support/Json/Json.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/NameHints.hpp"

namespace quillbox {

namespace {

void removeAll(std::string& text, std::string_view tag) {
    // The search resumes at the cut, because the following text has moved there; two adjacent tags
    // are both removed.
    for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) text.erase(at, tag.size());
}

}  // namespace

std::string CleanupPrompt::system(const CleanupContext& context) {
    // Returning here keeps the vocabulary, application, tone and reference additions out of this
    // prompt.
    if (context.correctionsOnly) return std::string(correctionsOnlyPrompt);
    std::string prompt(systemPrompt);
    std::string terms;
    for (const std::string& term : context.vocabulary) {
        if (term.empty()) continue;
        // Testing the collected text, not the index, avoids a stray separator: an empty entry,
        // "Ann" and "Bo" give "Ann, Bo".
        if (!terms.empty()) terms += ", ";
        terms += term;
    }
    if (!terms.empty()) {
        prompt += "\n\n";
        prompt += vocabularyLead;
        prompt += terms;
    }
    if (context.appName && !context.appName->empty()) {
        prompt += "\n\n";
        prompt += applicationLead;
        prompt += *context.appName;
        prompt += applicationTail;
    }
    if (context.omitProfanity) {
        prompt += "\n\n";
        prompt += formalToneNote;
    }
    // Asking reference() instead of nameHints() also drops the note when hints exist but cannot be
    // encoded.
    if (!reference(context).empty()) {
        prompt += "\n\n";
        prompt += referenceNote;
    }
    return prompt;
}

std::string CleanupPrompt::reference(const CleanupContext& context) {
    const std::vector<std::string> hints = nameHints(context);
    if (hints.empty()) return {};
    std::string encoded;
    try {
        encoded = dumpJson(Json(hints));
    } catch (const std::exception&) {
        // Text that is not valid UTF-8 cannot be encoded: no hints then.
        return {};
    }
    return "<reference>\n" + encoded + "\n</reference>\n\n";
}

std::string CleanupPrompt::user(std::string_view text, const std::optional<CleanupContext>& context) {
    std::string message = context ? reference(*context) : std::string();
    message += "<transcript>\n";
    message += text;
    message += "\n</transcript>";
    return message;
}

std::string CleanupPrompt::sanitize(std::string_view answer) {
    std::string text(answer);
    removeAll(text, "<transcript>");
    removeAll(text, "</transcript>");
    // Trimming comes last because removing the tags exposes the line feeds beside them:
    // "<transcript>", a line feed, "Hi", a line feed and "</transcript>" end as "Hi".
    return std::string(text::trimWhiteSpace(text));
}

std::vector<std::string> CleanupPrompt::nameHints(const CleanupContext& context) {
    return quillbox::nameHints(context.before, context.after);
}

}  // namespace quillbox
