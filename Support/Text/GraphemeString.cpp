/*
 * Keeps a UTF-8 text together with the byte offset of each character boundary, so character
 * indexes turn into byte ranges by table lookup. The constructors first make the bytes well-formed
 * and then call segment(), which fills the table by a simple scan for ASCII or through
 * CharacterBreaks for other text. Appending extends bytes and table together without looking for
 * boundaries again.
 */
#include "Support/Text/GraphemeString.hpp"

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "Support/Text/CharacterBreaks.hpp"
#include "Support/Text/Utf8.hpp"

namespace quillbox::text {

// The lone 0 is the boundary that even an empty text has; size() subtracts one from the table's
// length and would wrap without it.
GraphemeString::GraphemeString() : bounds_{0} {}

GraphemeString::GraphemeString(std::string_view utf8)
    : text_(isValidUtf8(utf8) ? std::string(utf8) : repairUtf8(utf8)) {
    segment();
}

GraphemeString::GraphemeString(std::string&& utf8) : text_(std::move(utf8)) {
    if (!isValidUtf8(text_)) text_ = repairUtf8(text_);
    segment();
}

void GraphemeString::segment() {
    bounds_.clear();
    bounds_.push_back(0);
    const std::size_t n = text_.size();
    ascii_ = text::isAscii(text_);
    if (ascii_) {
        // Among ASCII characters only CR LF forms a cluster of two.
        bounds_.reserve(n + 1);
        // "a\r\nb" gives the table 0, 1, 3, 4: at the CR the extra step of i skips the LF, so no
        // boundary falls at 2.
        for (std::size_t i = 0; i < n; ++i) {
            if (text_[i] == '\r' && i + 1 < n && text_[i + 1] == '\n') ++i;
            bounds_.push_back(i + 1);
        }
        return;
    }
    bounds_.reserve(n / 2 + 2);
    detail::CharacterBreaks breaks(text_);
    // The walk reports boundaries after 0, which is why 0 was pushed beforehand.
    for (std::size_t boundary = breaks.next(); boundary != detail::CharacterBreaks::npos; boundary = breaks.next()) {
        bounds_.push_back(boundary);
    }
}

std::string_view GraphemeString::at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("character index past the end of the text");
    return (*this)[index];
}

std::string_view GraphemeString::utf8(std::size_t start, std::size_t end) const {
    if (start > end || end > size()) throw std::out_of_range("character range outside the text");
    return std::string_view(text_).substr(bounds_[start], bounds_[end] - bounds_[start]);
}

std::size_t GraphemeString::byteOffset(std::size_t index) const {
    if (index > size()) throw std::out_of_range("character index past the end of the text");
    return bounds_[index];
}

std::size_t GraphemeString::characterIndexAtByte(std::size_t byteOffset) const {
    if (byteOffset > text_.size()) throw std::out_of_range("byte offset past the end of the text");
    // The last boundary at or before the offset.
    const auto it = std::upper_bound(bounds_.begin(), bounds_.end(), byteOffset);
    // With boundaries 0, 1, 3, 4, byte 2 finds 3 at position 2 and yields character 1. The first
    // boundary is 0, never above the offset, so the subtraction cannot wrap.
    return static_cast<std::size_t>(it - bounds_.begin()) - 1;
}

// The new boundary stands even where segmentation would have joined the pieces: appending "e" and
// then U+0301 gives two characters, and the value differs from one constructed from the same
// bytes.
void GraphemeString::appendCharacter(std::string_view character) {
    assert(!character.empty() && isValidUtf8(character));
    if (character.empty()) return;
    if (ascii_) {
        ascii_ = (character.size() == 1 && static_cast<unsigned char>(character[0]) < 0x80) ||
                 character == "\r\n";
    }
    text_.append(character);
    bounds_.push_back(text_.size());
}

void GraphemeString::reserve(std::size_t bytes, std::size_t characters) {
    text_.reserve(bytes);
    bounds_.reserve(characters + 1);
}

std::size_t characterCount(std::string_view utf8) {
    if (isValidUtf8(utf8)) return detail::countCharacters(utf8);
    return detail::countCharacters(repairUtf8(utf8));
}

}  // namespace quillbox::text
