/*
 * Finds whole phrases in a text, ignoring case and the width of blanks. Phrases are first folded
 * to a common form, then filed in buckets by their first character, longest first. The search
 * walks the text from left to right, tries only the bucket of the current character and goes on
 * behind each match, so matches never overlap. Each match carries the phrase's position in the
 * list the matcher was built from.
 */
#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"

#include <algorithm>
#include <unordered_set>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "Support/Text/Normalization.hpp"
#include "Support/Text/TextHelpers.hpp"
#include "Support/Text/Utf8.hpp"
#include "QuillboxCore/TextPipeline/CharacterTests.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace PhraseKey {

std::string collapsed(std::string_view text) { return text::nfc(text::collapsedWhiteSpace(text)); }

// Composes again after lower-casing, since case mapping need not keep text in NFC.
std::string normalized(std::string_view text) { return text::nfc(text::lowercased(collapsed(text))); }

}  // namespace PhraseKey

// An ASCII phrase is collapsed and folded in one pass.
text::GraphemeString PhraseMatcher::matchingForm(std::string_view phrase) {
    if (!text::isAscii(phrase)) return lowercasedCharacters(text::GraphemeString(PhraseKey::collapsed(phrase)));
    std::string form;
    form.reserve(phrase.size());
    bool pendingSpace = false;
    for (const char c : phrase) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            // Blanks are only remembered here and written before the next character, so leading
            // and trailing ones vanish: " Chat  GPT " becomes "chat gpt", and a blank phrase
            // becomes an empty form.
            pendingSpace = !form.empty();
            continue;
        }
        if (pendingSpace) form.push_back(' ');
        pendingSpace = false;
        form.push_back(text::asciiLowercased(c));
    }
    return text::GraphemeString(std::move(form));
}

PhraseMatcher::PhraseMatcher(const std::vector<std::string>& phrases) {
    std::vector<text::GraphemeString> forms;
    forms.reserve(phrases.size());
    for (const std::string& phrase : phrases) forms.push_back(matchingForm(phrase));
    file(std::move(forms));
}

// The forms must already be folded as matchingForm does it, because `file` stores them unchanged.
PhraseMatcher PhraseMatcher::overForms(std::vector<text::GraphemeString> forms) {
    PhraseMatcher matcher;
    matcher.file(std::move(forms));
    return matcher;
}

void PhraseMatcher::file(std::vector<text::GraphemeString> forms) {
    std::unordered_set<std::string> seen;
    seen.reserve(forms.size());
    for (std::size_t i = 0; i < forms.size(); ++i) {
        text::GraphemeString& folded = forms[i];
        // Skipped forms still use up their `i`, so a stored index remains the position in the
        // caller's list.
        if (folded.empty()) continue;
        // Of equal forms only the first is filed: with "Chat GPT" at 0 and "chat  gpt" at 3,
        // matches report index 0.
        if (!seen.insert(folded.str()).second) continue;
        const std::string_view first = folded[0];
        int slot = -1;
        if (first.size() == 1 && static_cast<unsigned char>(first[0]) < 0x80) {
            int& ascii = asciiBuckets_[static_cast<unsigned char>(first[0])];
            if (ascii < 0) {
                ascii = static_cast<int>(buckets_.size());
                buckets_.emplace_back();
            }
            slot = ascii;
        } else {
            // The next free slot number is the current bucket count, so a bucket may be appended
            // only when the key is new; otherwise slots and buckets fall out of step.
            const auto [found, added] = otherBuckets_.try_emplace(std::string(first), static_cast<int>(buckets_.size()));
            if (added) buckets_.emplace_back();
            slot = found->second;
        }
        // Equal counts of characters and bytes mean that every character is one byte, which allows
        // the byte comparison in `matches`. This has to be read before `folded` is moved from.
        const bool oneByte = folded.size() == folded.utf8().size();
        buckets_[static_cast<std::size_t>(slot)].push_back({std::move(folded), static_cast<std::ptrdiff_t>(i), oneByte});
    }
    for (Bucket& patterns : buckets_) {
        // The search takes the first phrase that fits, so "new york city" must come before "new
        // york". The index settles equal lengths, as std::sort alone would leave their order open.
        std::sort(patterns.begin(), patterns.end(), [](const Pattern& a, const Pattern& b) {
            if (a.chars.size() != b.chars.size()) return a.chars.size() > b.chars.size();
            return a.index < b.index;
        });
    }
}

// Null when no phrase begins with `first`. The split between the ASCII table and the map must stay
// the same as in `file`, or filed phrases would not be found.
const PhraseMatcher::Bucket* PhraseMatcher::bucket(std::string_view first) const {
    int slot = -1;
    if (first.size() == 1 && static_cast<unsigned char>(first[0]) < 0x80) {
        slot = asciiBuckets_[static_cast<unsigned char>(first[0])];
    } else if (!otherBuckets_.empty()) {
        const auto found = otherBuckets_.find(first);
        if (found != otherBuckets_.end()) slot = found->second;
    }
    return slot < 0 ? nullptr : &buckets_[static_cast<std::size_t>(slot)];
}

std::vector<PhraseMatcher::Match> PhraseMatcher::matches(const text::GraphemeString& characters,
                                                         const text::GraphemeString& lowered) const {
    const std::size_t n = characters.size();
    if (buckets_.empty() || n == 0) return {};
    // Both texts are read with the same offsets, so a `lowered` of another length is replaced. The
    // second call relies on lowercasedCharacters keeping the number of characters.
    if (lowered.size() != n) return matches(characters, lowercasedCharacters(characters));

    // The classes of the text, and the byte of each folded character that is
    // one byte (-1 for the others), read once.
    enum : unsigned char { wordCharacter = 1, whiteSpace = 2 };
    std::vector<unsigned char> classes(n);
    std::vector<short> loweredBytes(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::string_view character = characters[k];
        classes[k] = detail::isWordCharacter(character) ? wordCharacter
                     : detail::isWhiteSpace(character)  ? whiteSpace
                                                        : 0;
        const std::string_view folded = lowered[k];
        // Pattern bytes lie between 0 and 255, so -1 can never equal one.
        loweredBytes[k] = folded.size() == 1 ? static_cast<short>(static_cast<unsigned char>(folded[0])) : short{-1};
    }
    const auto word = [&](std::size_t k) { return classes[k] == wordCharacter; };
    const auto space = [&](std::size_t k) { return classes[k] == whiteSpace; };

    // Where the pattern's occurrence at `start` ends, or `none`. A " " of the
    // pattern stands for a whitespace run of the text. A pattern of one-byte
    // characters is compared byte by byte.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const auto occurrenceEnd = [&](const Pattern& pattern, std::size_t start) {
        std::size_t d = start;
        const auto step = [&](bool patternSpace, const auto& same) {
            if (d >= n) return false;
            if (patternSpace) {
                // At least one blank is required, then the whole run is taken: "chat gpt" found at
                // 0 in "chat  gpt" ends at 9.
                if (!space(d)) return false;
                while (d < n && space(d)) ++d;
                return true;
            }
            if (!same(d)) return false;
            ++d;
            return true;
        };
        if (pattern.oneByteCharacters) {
            for (const char c : pattern.chars.utf8()) {
                const auto byte = static_cast<short>(static_cast<unsigned char>(c));
                if (!step(c == ' ', [&](std::size_t k) { return loweredBytes[k] == byte; })) return none;
            }
        } else {
            for (const std::string_view c : pattern.chars) {
                if (!step(c == " ", [&](std::size_t k) { return detail::sameCharacter(lowered[k], c); })) return none;
            }
        }
        return d;
    };

    std::vector<Match> found;
    std::size_t i = 0;
    while (i < n) {
        // No phrase may start right behind a word character, so "art" is not found in "smart".
        const Bucket* patterns = i > 0 && word(i - 1) ? nullptr : bucket(lowered[i]);
        bool matched = false;
        if (patterns) {
            for (const Pattern& pattern : *patterns) {
                const std::size_t d = occurrenceEnd(pattern, i);
                // A phrase that stops inside a word is passed over, but shorter ones still get
                // their turn: in "chat gpts", "chat gpt" fails at the "s" and "chat" can match.
                if (d == none || (d < n && word(d))) continue;
                found.push_back({{static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(d)}, pattern.index});
                // Filed forms are never empty, so `d` is past `i` and the loop always advances.
                i = d;
                matched = true;
                break;
            }
        }
        if (!matched) ++i;
    }
    return found;
}

}  // namespace quillbox
