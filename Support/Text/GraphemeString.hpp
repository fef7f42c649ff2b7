#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox::text {

// A half-open range of character offsets.
struct CharacterRange {
    std::size_t start = 0;
    std::size_t end = 0;

    std::size_t size() const { return end - start; }
    bool empty() const { return start == end; }
    bool operator==(const CharacterRange&) const = default;
};

// A UTF-8 text seen as an array of user-perceived characters (extended
// grapheme clusters): "\r\n", "e" + U+0301, a flag or an emoji ZWJ sequence
// is one character each. The text is segmented once, when the value is made;
// after that counting, indexing and slicing are constant time and every
// offset is a character index.
//
// The bytes are always well-formed UTF-8: ill-formed input is repaired with
// U+FFFD when the value is made. The text is not normalised; texts entering
// the system are put in NFC first (see nfc()), so that equal texts have equal
// bytes.
class GraphemeString {
public:
    class const_iterator;
    using value_type = std::string_view;
    using size_type = std::size_t;

    GraphemeString();
    explicit GraphemeString(std::string_view utf8);
    explicit GraphemeString(const char* utf8) : GraphemeString(std::string_view(utf8)) {}
    explicit GraphemeString(std::string&& utf8);

    // The number of characters.
    std::size_t size() const { return bounds_.size() - 1; }
    bool empty() const { return bounds_.size() == 1; }

    // The character at an index, as a view of this value's bytes.
    std::string_view operator[](std::size_t index) const {
        return std::string_view(text_).substr(bounds_[index], bounds_[index + 1] - bounds_[index]);
    }
    // As operator[], but throws std::out_of_range past the end.
    std::string_view at(std::size_t index) const;

    // The whole text.
    std::string_view utf8() const { return text_; }
    const std::string& str() const { return text_; }
    // The characters start..<end as UTF-8; throws std::out_of_range unless
    // start <= end <= size().
    std::string_view utf8(std::size_t start, std::size_t end) const;
    std::string_view utf8(CharacterRange range) const { return utf8(range.start, range.end); }

    // The byte offset at which a character starts (size() gives the byte length).
    std::size_t byteOffset(std::size_t index) const;
    // The index of the character that holds a byte offset; the byte length
    // maps to size(). Throws std::out_of_range past the byte length.
    std::size_t characterIndexAtByte(std::size_t byteOffset) const;

    // Whether every character is one ASCII byte (or "\r\n").
    bool isAscii() const { return ascii_; }

    // Appends one character as given, without segmenting again: this is how
    // a text folded character by character keeps the offsets of its source.
    // `character` must be well-formed, non-empty UTF-8.
    void appendCharacter(std::string_view character);
    void reserve(std::size_t bytes, std::size_t characters);

    const_iterator begin() const;
    const_iterator end() const;

    // Equal when the bytes and the character boundaries are equal.
    bool operator==(const GraphemeString& other) const = default;

private:
    void segment();

    std::string text_;
    std::vector<std::size_t> bounds_;  // size() + 1 byte offsets, the first 0, the last text_.size()
    bool ascii_ = true;
};

// A random-access iterator over the characters (as string views).
class GraphemeString::const_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using reference = std::string_view;
    using pointer = void;

    const_iterator() = default;
    const_iterator(const GraphemeString* owner, std::size_t index) : owner_(owner), index_(index) {}

    std::string_view operator*() const { return (*owner_)[index_]; }
    std::string_view operator[](difference_type n) const { return (*owner_)[index_ + n]; }
    std::size_t index() const { return index_; }

    const_iterator& operator++() { ++index_; return *this; }
    const_iterator operator++(int) { auto copy = *this; ++index_; return copy; }
    const_iterator& operator--() { --index_; return *this; }
    const_iterator operator--(int) { auto copy = *this; --index_; return copy; }
    const_iterator& operator+=(difference_type n) { index_ += n; return *this; }
    const_iterator& operator-=(difference_type n) { index_ -= n; return *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
        return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
    }
    bool operator==(const const_iterator& other) const { return index_ == other.index_; }
    auto operator<=>(const const_iterator& other) const { return index_ <=> other.index_; }

private:
    const GraphemeString* owner_ = nullptr;
    std::size_t index_ = 0;
};

inline GraphemeString::const_iterator GraphemeString::begin() const { return {this, 0}; }
inline GraphemeString::const_iterator GraphemeString::end() const { return {this, size()}; }

// The number of characters of a text (ill-formed bytes count as U+FFFD would).
std::size_t characterCount(std::string_view utf8);

}  // namespace quillbox::text
