#include "QuillboxCore/TextPipeline/SavedTextRules.hpp"

#include <cstdint>
#include <cstdio>

#include "Support/Text/Utf8.hpp"

namespace quillbox::savedText {

namespace {

bool isControl(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool isDirectionControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

std::optional<char32_t> firstRefused(std::string_view text, Allowance allowance) {
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, offset);
        offset += decoded.length;
        const char32_t c = decoded.scalar;
        if (allowance == Allowance::lineFeedAndTab && (c == U'\n' || c == U'\t')) continue;
        if (isControl(c) || isDirectionControl(c)) return c;
    }
    return std::nullopt;
}

std::string describeRefused(char32_t character) {
    const char* kind = isDirectionControl(character) ? "the text direction control" : "the control character";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
    return std::string(kind) + " " + code;
}

}  // namespace quillbox::savedText
