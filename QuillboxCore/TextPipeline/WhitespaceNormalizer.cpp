#include "QuillboxCore/TextPipeline/WhitespaceNormalizer.hpp"

#include "Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace {

// Whether the pending space before `c` goes, given the input character after
// `c` (empty at the end). A "." followed by "." is left to the caller, which
// looks one character further.
bool dropsSpaceBefore(std::string_view c, std::string_view next) {
    if (c == "," || c == "?" || c == "!" || c == ")" || c == "\u2026") return true;
    if (c == ";") return next != ")" && next != "(";
    if (c == ":") return next.empty() || (next != ")" && next != "(" && !text::isWordCharacter(next));
    if (c == ".") {
        if (next.empty()) return true;
        if (next == ".") return false;  // decided by the caller, which sees the character after it
        return !text::isWordCharacter(next) && next != "/";
    }
    return false;
}

}  // namespace

std::string WhitespaceNormalizer::apply(std::string_view text) const {
    const text::GraphemeString characters = stageCharacters(text);
    const std::size_t n = characters.size();
    std::string out;
    out.reserve(characters.utf8().size());
    std::string_view last;  // the output's last character
    bool pending = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view c = characters[i];
        if (text::isNewline(c)) {
            out.append(c);
            last = c;
            pending = false;
            continue;
        }
        if (text::isWhiteSpace(c)) {
            pending = true;
            continue;
        }
        if (pending && !out.empty() && !text::isNewline(last) && last != "(") {
            const std::string_view next = i + 1 < n ? characters[i + 1] : std::string_view();
            bool drop = dropsSpaceBefore(c, next);
            if (c == "." && next == ".") drop = !(i + 2 < n && characters[i + 2] == "/");
            if (!drop) out.push_back(' ');
        }
        out.append(c);
        last = c;
        pending = false;
    }
    return out;
}

}  // namespace quillbox
