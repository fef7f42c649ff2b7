/*
 * Decodes, validates, repairs, escapes and measures UTF-8 text. decodeUtf8 is the strict step
 * under validation, repair and escaping: each loop moves on by the length it reports, which is at
 * least 1 even for bad bytes, so the loops end on any input. The UTF-16 and scalar offset
 * functions do not validate; they take sequence lengths from lead bytes alone, and their results
 * have meaning for well-formed text. Validation and the ASCII test take ASCII stretches eight
 * bytes at a time.
 */
#include "Support/Text/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quillbox::text {

namespace {

inline bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// Whether the eight bytes at p are all ASCII.
inline bool asciiWord(const char* p) {
    std::uint64_t word;
    // Copied with memcpy because p need not be aligned for a 64-bit read. Byte order does not
    // matter, as the mask tests the top bit of each byte alike.
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

}  // namespace

DecodedScalar decodeUtf8(std::string_view text, std::size_t offset) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const unsigned char lead = s[offset];
    if (lead < 0x80) return {lead, 1, true};

    // The accepted range of the second byte and the sequence length follow
    // from the lead byte (Unicode table 3-7); later bytes are always 80..BF.
    std::size_t length;
    // Four lead bytes narrow this range: E0 and F0 raise the floor to exclude overlong forms, ED
    // lowers the ceiling to exclude surrogates, and F4 lowers it to stop at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    char32_t scalar;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
        scalar = lead & 0x1F;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        scalar = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        scalar = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // Reached by a continuation byte with no lead, by C0 and C1, which could only begin
        // overlong forms, and by F5 and above.
        return {replacementCharacter, 1, false};
    }

    for (std::size_t k = 1; k < length; ++k) {
        if (offset + k >= n) return {replacementCharacter, k, false};
        const unsigned char byte = s[offset + k];
        const bool fits = k == 1 ? inRange(byte, low, high) : inRange(byte, 0x80, 0xBF);
        // The byte that does not fit is left out of the length, so decoding resumes on it: E2 82
        // 41 gives one U+FFFD of length 2 and then "A".
        if (!fits) return {replacementCharacter, k, false};
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        scalar = (scalar << 6) | (byte & 0x3F);
    }
    return {scalar, length, true};
}

void appendUtf8(std::string& out, char32_t scalar) {
    // Replaced before the branches, so that whatever is passed in, the bytes appended are
    // well-formed.
    if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = replacementCharacter;
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        // U+00E9 becomes C3 (0xC0 | 0x3) and A9 (0x80 | 0x29).
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        // The skip needs i to be at the start of a scalar. That holds because i moves only by
        // whole scalars or by eight ASCII bytes.
        if (i + 8 <= n && asciiWord(text.data() + i)) {
            i += 8;
            continue;
        }
        const DecodedScalar decoded = decodeUtf8(text, i);
        if (!decoded.valid) return false;
        i += decoded.length;
    }
    return true;
}

std::string repairUtf8(std::string_view text) {
    std::string out;
    // Only a first estimate: a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const DecodedScalar decoded = decodeUtf8(text, i);
        if (decoded.valid) {
            out.append(text.substr(i, decoded.length));
        } else {
            appendUtf8(out, replacementCharacter);
        }
        i += decoded.length;
    }
    return out;
}

std::string escapedForLog(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const DecodedScalar decoded = decodeUtf8(text, i);
        const char32_t c = decoded.scalar;
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        // Validity is tested apart from the scalar, because a well-formed U+FFFD in the input
        // decodes to the same value as a broken sequence and must pass through unchanged.
        if (decoded.valid && !control) {
            out.append(text.substr(i, decoded.length));
        } else {
            // Escapes bytes, not scalars, so the control character U+0085 comes out as \xC2\x85.
            for (const char byte : text.substr(i, decoded.length)) {
                // Where char is signed, a byte from 0x80 up would be negative and index outside
                // the digits; the cast prevents that.
                const auto value = static_cast<unsigned char>(byte);
                out += "\\x";
                out += digits[value >> 4];
                out += digits[value & 0x0F];
            }
        }
        i += decoded.length;
    }
    return out;
}

bool isAscii(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    for (; i + 8 <= n; i += 8) {
        if (!asciiWord(text.data() + i)) return false;
    }
    // The last bytes, at most seven, do not fill a word and are tested singly.
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

std::size_t utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++units;  // every lead byte starts a scalar
        if (byte >= 0xF0) ++units;           // four-byte scalars need a surrogate pair
    }
    return units;
}

std::optional<std::size_t> byteOffsetOfUtf16(std::string_view text, std::size_t units) {
    std::size_t offset = 0, counted = 0;
    while (counted < units && offset < text.size()) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        const std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        counted += length == 4 ? 2 : 1;
        offset += length;
    }
    // The count misses the target when the text ends too soon or when a surrogate pair steps over
    // it: for U+1F600 and units 1, counted goes from 0 to 2.
    if (counted != units) return std::nullopt;
    // A sequence cut short at the end of the text can carry offset past it, hence the clamp.
    return std::min(offset, text.size());
}

std::optional<std::string> utf16Slice(std::string_view text, std::size_t location, std::size_t length) {
    const auto start = byteOffsetOfUtf16(text, location);
    const auto end = byteOffsetOfUtf16(text, location + length);
    // Both ends are counted from the start of the text, so one invalid end is enough to give none,
    // while a length of 0 at a valid location gives an empty string.
    if (!start || !end) return std::nullopt;
    return std::string(text.substr(*start, *end - *start));
}

std::size_t byteOffsetOfScalar(std::string_view text, std::size_t scalars) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < scalars && offset < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[offset]);
        // The lead byte alone tells how far to step: in U+00E9 followed by "a", scalar 1 is at
        // byte 2.
        offset += byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    }
    return std::min(offset, text.size());
}

}  // namespace quillbox::text
