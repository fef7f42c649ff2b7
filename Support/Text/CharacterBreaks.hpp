#pragma once

// Internal to the text kit: the character (grapheme-cluster) break iterator
// over UTF-8 text, without copying or converting the text.

#include <cstddef>
#include <memory>
#include <string_view>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace quillbox::text::detail {

// Walks the character boundaries of well-formed UTF-8 text; offsets are byte
// offsets. Each thread reuses one ICU iterator (making one is costly); a walk
// started while another is open on the same thread gets its own.
class CharacterBreaks {
public:
    explicit CharacterBreaks(std::string_view text);
    ~CharacterBreaks();
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;

    // The boundary after `offset` / before `offset`; npos past either end.
    std::size_t following(std::size_t offset);
    std::size_t preceding(std::size_t offset);
    // The next boundary after the last one returned (starting at 0).
    std::size_t next();

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    static std::size_t fromIcu(int32_t offset);

    icu::BreakIterator* iterator_ = nullptr;
    std::unique_ptr<icu::BreakIterator> own_;
    bool borrowed_ = false;
    UText text_ = UTEXT_INITIALIZER;
};

// The number of characters of well-formed UTF-8 text.
std::size_t countCharacters(std::string_view text);

}  // namespace quillbox::text::detail
