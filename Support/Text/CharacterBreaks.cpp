/*
 * Finds the boundaries of user-visible characters in UTF-8 text with an ICU break iterator. Each
 * thread keeps one iterator for reuse, which a CharacterBreaks borrows for its lifetime; one
 * created while another is alive on that thread makes its own. Offsets are byte offsets into the
 * caller's text.
 */
#include "Support/Text/CharacterBreaks.hpp"

#include <stdexcept>
#include <string>

#include <unicode/locid.h>

#include "Support/Text/Utf8.hpp"

namespace quillbox::text::detail {

namespace {

std::unique_ptr<icu::BreakIterator> makeIterator() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        throw std::runtime_error(std::string("ICU character break iterator unavailable: ") + u_errorName(status));
    }
    return iterator;
}

struct ThreadIterator {
    std::unique_ptr<icu::BreakIterator> iterator;
    bool inUse = false;
};

ThreadIterator& threadIterator() {
    // One slot per thread, so the flag needs no lock.
    thread_local ThreadIterator slot;
    return slot;
}

}  // namespace

CharacterBreaks::CharacterBreaks(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw std::length_error("text too long");
    ThreadIterator& slot = threadIterator();
    if (!slot.inUse) {
        // The iterator is made before the slot is marked as used, so a throw here leaves the slot
        // free.
        if (!slot.iterator) slot.iterator = makeIterator();
        slot.inUse = true;
        borrowed_ = true;
        iterator_ = slot.iterator.get();
    } else {
        own_ = makeIterator();
        iterator_ = own_.get();
    }
    UErrorCode status = U_ZERO_ERROR;
    // The UText reads the caller's bytes in place, so they must outlive this object.
    utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_SUCCESS(status)) iterator_->setText(&text_, status);
    if (U_FAILURE(status)) {
        // A constructor that throws gets no destructor call, so the text and the slot are released
        // by hand.
        utext_close(&text_);
        if (borrowed_) slot.inUse = false;
        throw std::runtime_error(std::string("ICU could not segment the text: ") + u_errorName(status));
    }
}

CharacterBreaks::~CharacterBreaks() {
    // Leave the shared iterator on an empty text so that it keeps no pointer
    // into the caller's bytes.
    UErrorCode status = U_ZERO_ERROR;
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    // Must come before text_ is closed, while the iterator still refers to it.
    iterator_->setText(&empty, status);
    utext_close(&empty);
    utext_close(&text_);
    // The slot is looked up again, so a borrowing object must be destroyed on the thread that
    // created it.
    if (borrowed_) threadIterator().inUse = false;
}

std::size_t CharacterBreaks::fromIcu(int32_t offset) {
    // DONE is negative and would turn into a huge offset if cast.
    return offset == icu::BreakIterator::DONE ? npos : static_cast<std::size_t>(offset);
}

std::size_t CharacterBreaks::following(std::size_t offset) {
    return fromIcu(iterator_->following(static_cast<int32_t>(offset)));
}

std::size_t CharacterBreaks::preceding(std::size_t offset) {
    return fromIcu(iterator_->preceding(static_cast<int32_t>(offset)));
}

std::size_t CharacterBreaks::next() { return fromIcu(iterator_->next()); }

std::size_t countCharacters(std::string_view text) {
    if (text.empty()) return 0;
    if (isAscii(text)) {
        std::size_t count = text.size();
        // "\r\n" is the one pair that joins in ASCII: "a\r\nb" has 4 bytes and counts 3.
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '\r' && text[i + 1] == '\n') --count;
        }
        return count;
    }
    CharacterBreaks breaks(text);
    // Iteration starts at offset 0 and next() gives the end of each character, so the calls before
    // npos are the count.
    std::size_t count = 0;
    while (breaks.next() != CharacterBreaks::npos) ++count;
    return count;
}

}  // namespace quillbox::text::detail
