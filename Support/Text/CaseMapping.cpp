/*
 * Maps the case of UTF-8 text through ICU, with shortcuts for ASCII. The whole-text functions pass
 * through map(), which picks the ASCII loop, ICU directly, or ICU after repairing the text.
 * Caseless comparison instead builds a folded and decomposed key for each side and compares the
 * bytes. The per-character functions refuse a mapping that would change the number of characters,
 * so that character offsets keep their meaning.
 */
#include "Support/Text/CaseMapping.hpp"

#include <stdexcept>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>

#include "Support/Text/CharacterBreaks.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::text {

namespace {

enum class Mapping { lower, upper, title, fold };

std::string mapWellFormed(Mapping mapping, std::string_view text) {
    // ICU takes 32-bit lengths, so the size is checked before the cast below can cut it short.
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    switch (mapping) {
        case Mapping::lower: icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status); break;
        case Mapping::upper: icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status); break;
        case Mapping::title: icu::CaseMap::utf8ToTitle("", 0, nullptr, piece, sink, nullptr, status); break;
        case Mapping::fold: icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece, sink, nullptr, status); break;
    }
    // The calls share one status, so a single check after the switch covers them all.
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU could not map the case: ") + u_errorName(status));
    return out;
}

// ASCII text maps letter by letter under the root locale (title case needs
// word boundaries and goes to ICU).
bool mapAscii(Mapping mapping, std::string_view text, std::string& out) {
    // A false return leaves `out` untouched and sends the text to ICU.
    if (mapping == Mapping::title || !isAscii(text)) return false;
    out.assign(text);
    // Folding takes the lower-case branch, since for ASCII the two give the same result.
    const bool toUpper = mapping == Mapping::upper;
    for (char& c : out) {
        // Upper and lower case ASCII letters differ in the bit 0x20 alone: 'A' is 0x41 and 'a' is
        // 0x61. The range test keeps other characters from being flipped.
        if (toUpper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z')) c = static_cast<char>(c ^ 0x20);
    }
    return true;
}

std::string map(Mapping mapping, std::string_view text) {
    std::string ascii;
    if (mapAscii(mapping, text, ascii)) return ascii;
    // Valid text goes to ICU without a copy; repairUtf8() runs just for ill-formed text.
    if (isValidUtf8(text)) return mapWellFormed(mapping, text);
    return mapWellFormed(mapping, repairUtf8(text));
}

// The canonical decomposition of well-formed UTF-8 text.
std::string decomposed(const std::string& text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance, so it must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || !normalizer) {
        throw std::runtime_error(std::string("ICU NFD normalizer unavailable: ") + u_errorName(status));
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU could not decompose the text: ") + u_errorName(status));
    return out;
}

// The form two texts equal ignoring case share: NFD(fold(NFD(text))).
std::string caselessKey(std::string_view text) {
    // The shortcut must give the same key as the full path, since one side may be ASCII and the
    // other not. "STRASSE" takes it and "straße" does not, yet both give "strasse".
    if (isAscii(text)) return asciiLowercased(text);
    const std::string wellFormed = isValidUtf8(text) ? std::string(text) : repairUtf8(text);
    // Folding can leave composed characters, hence the second decomposition.
    return decomposed(mapWellFormed(Mapping::fold, decomposed(wellFormed)));
}

}  // namespace

std::string lowercased(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    return map(Mapping::lower, text);
}

std::string uppercased(std::string_view text) { return map(Mapping::upper, text); }

std::string titlecased(std::string_view text) { return map(Mapping::title, text); }

std::string caseFolded(std::string_view text) { return map(Mapping::fold, text); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return caselessKey(a) == caselessKey(b);
}

std::string lowercasedCharacter(std::string_view character) {
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) {
        return std::string(1, asciiLowercased(character[0]));
    }
    if (character == "\r\n") return std::string(character);
    std::string lower = map(Mapping::lower, character);
    if (lower == character) return lower;
    // A lower-case form of several characters is dropped for the original, which
    // lowercasedPerCharacter() relies on to keep offsets aligned.
    if (detail::countCharacters(lower) != 1) return std::string(character);
    return lower;
}

GraphemeString lowercasedPerCharacter(const GraphemeString& text) {
    GraphemeString out;
    // Lower-casing can lengthen the UTF-8, so an eighth is added: 80 bytes reserve 90. The
    // character count is exact.
    out.reserve(text.utf8().size() + text.utf8().size() / 8, text.size());
    for (const std::string_view character : text) {
        if (character.size() == 1) {
            const char lower = asciiLowercased(character[0]);
            out.appendCharacter(std::string_view(&lower, 1));
        } else if (text.isAscii()) {
            out.appendCharacter(character);  // "\r\n"
        } else {
            out.appendCharacter(lowercasedCharacter(character));
        }
    }
    return out;
}

}  // namespace quillbox::text
