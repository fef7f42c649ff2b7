/*
 * Turns a phrase's expansion and the cleanup model's state into the short texts and badges the
 * page shows. One line splitter feeds both the kind tag and the preview, so they agree on where a
 * line ends, but the tag counts empty lines while the preview drops them. Nothing is kept between
 * calls: the caller passes in the current instant and the model's state.
 */
#include "QuillboxApp/Editors/PhrasePageTexts.hpp"

#include <vector>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::PhrasePageTexts {
namespace {

bool isLineBreak(char32_t scalar) {
    switch (scalar) {
        case U'\n': case U'\v': case U'\f': case U'\r': case U'\u0085': case U'\u2028': case U'\u2029': return true;
        default: return false;
    }
}

// The text split at line breaks, CR LF counting once, empty pieces kept.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, offset);
        if (!isLineBreak(decoded.scalar)) {
            offset += decoded.length;
            continue;
        }
        pieces.push_back(text.substr(start, offset - start));
        offset += decoded.length;
        // Steps over the LF of a CR LF pair, so "a\r\nb" gives two pieces and not three.
        if (decoded.scalar == U'\r' && offset < text.size() && text[offset] == '\n') ++offset;
        start = offset;
    }
    // The rest is added even when empty: an empty text gives one piece and "a\n" gives two, which
    // kindTag() reports as "2 LINES".
    pieces.push_back(text.substr(start));
    return pieces;
}

// Only the text is lowercased, so the token must be passed in lower case already.
bool containsIgnoringCase(std::string_view text, std::string_view token) {
    return text::lowercased(text).find(token) != std::string::npos;
}

}  // namespace

std::string kindTag(std::string_view expansion) {
    // The clipboard is tested first, so an expansion holding both placeholders is tagged
    // "CLIPBOARD".
    if (containsIgnoringCase(expansion, "{clipboard}")) return "CLIPBOARD";
    if (containsIgnoringCase(expansion, "{date}")) return "DATE";
    const std::size_t count = lines(expansion).size();
    return count < 2 ? std::string("TEXT") : std::to_string(count) + " LINES";
}

std::string previewDate(Instant now) { return formattedDate(now, DateStyle::medium); }

Preview expansionPreview(std::string_view expansion, Instant now) {
    const std::string whole = text::lowercased(text::trimWhiteSpace(expansion));
    // Compares the whole trimmed text, so " {Clipboard} " is described, while "See {clipboard}"
    // falls through to the line preview.
    if (whole == "{clipboard}") return {"Whatever you copied before you started talking", true};
    if (whole == "{date}") return {"Today\u2019s date, like " + previewDate(now), true};
    std::vector<std::string_view> shown;
    for (std::string_view line : lines(expansion)) {
        if (!line.empty()) shown.push_back(text::trimSpacesAndTabs(line));
    }
    return {text::joined(shown, " \u23CE "), false};
}

Badge badge(const MenuTransform& transform, const std::optional<ThoroughModel>& thorough) {
    if (!transform.usesModel) return {"NO MODEL \u00B7 INSTANT", Badge::Dot::none};
    if (!thorough) return {"NEEDS THOROUGH", Badge::Dot::none};
    // The model counts as available exactly when it gives no reason against running transforms;
    // transformsFooter() asks the same question, so badge and footer agree.
    const bool available = !thorough->state.transformUnavailableMessage(thorough->name).has_value();
    return {"THOROUGH \u00B7 " + thorough->state.shortStatus(), available ? Badge::Dot::accent : Badge::Dot::warning};
}

std::string transformsFooter(const std::optional<ThoroughModel>& thorough) {
    std::string footer(transformsFooterText);
    if (!thorough) return footer;
    if (const auto message = thorough->state.transformUnavailableMessage(thorough->name)) footer += " " + *message;
    return footer;
}

}  // namespace quillbox::PhrasePageTexts
