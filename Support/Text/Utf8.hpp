#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillbox::text {

// The replacement character put in place of ill-formed input.
inline constexpr char32_t replacementCharacter = U'\uFFFD';

// One step of decoding: the scalar that starts at an offset and the number of
// bytes it takes. An ill-formed sequence decodes as U+FFFD with `valid` false;
// its length is the maximal subpart of a well-formed sequence (at least one
// byte), so that each broken sequence becomes exactly one U+FFFD.
struct DecodedScalar {
    char32_t scalar = 0;
    std::size_t length = 0;
    bool valid = false;
};

// Decodes the scalar at byte `offset` (which must be below text.size()).
DecodedScalar decodeUtf8(std::string_view text, std::size_t offset);

// Appends the UTF-8 form of a scalar (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t scalar);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing past U+10FFFF, no truncated sequences).
bool isValidUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD; well-formed
// text comes back unchanged.
std::string repairUtf8(std::string_view text);

// Outside text made fit for one log line: well-formed characters stay as
// they are, except control characters (U+0000 to U+001F, U+007F and U+0080 to
// U+009F), whose bytes are written as \xNN (two upper-case hex digits), as is
// every byte of an ill-formed sequence: a tab becomes \x09, a lone byte 0xFF
// becomes \xFF.
std::string escapedForLog(std::string_view text);

// Whether every byte is below 0x80.
bool isAscii(std::string_view text);

// The first scalar of a text (ill-formed input reads as U+FFFD) and whether
// it is the whole text; nothing for the empty text. A class of one character
// mostly reads its first scalar.
struct FirstScalar {
    char32_t scalar = 0;
    bool single = false;
};
inline std::optional<FirstScalar> firstScalar(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const DecodedScalar decoded = decodeUtf8(text, 0);
    return FirstScalar{decoded.scalar, decoded.length == text.size()};
}

// The number of UTF-16 code units of well-formed UTF-8 text.
std::size_t utf16Length(std::string_view text);

// The byte offset of a UTF-16 offset into well-formed UTF-8 text; none past
// the end or inside a surrogate pair.
std::optional<std::size_t> byteOffsetOfUtf16(std::string_view text, std::size_t units);
// The UTF-16 units [location, location + length) of well-formed UTF-8 text,
// as UTF-8; none when the range runs past the end or cuts a surrogate pair.
std::optional<std::string> utf16Slice(std::string_view text, std::size_t location, std::size_t length);
// The byte offset of the scalar with this index (counting code points), or
// the end of the text past its last.
std::size_t byteOffsetOfScalar(std::string_view text, std::size_t scalars);

}  // namespace quillbox::text
