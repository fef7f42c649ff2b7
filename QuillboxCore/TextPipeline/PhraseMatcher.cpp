#include "QuillboxCore/TextPipeline/PhraseMatcher.hpp"

#include <algorithm>
#include <unordered_set>

#include "QuillboxCore/Support/Text/CaseMapping.hpp"
#include "QuillboxCore/Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/Support/Text/Normalization.hpp"
#include "QuillboxCore/Support/Text/TextHelpers.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

namespace PhraseKey {

std::string collapsed(std::string_view text) {
    std::string joined;
    for (const std::string_view piece : text::splitAtWhiteSpace(text)) {
        if (!joined.empty()) joined.push_back(' ');
        joined.append(piece);
    }
    return text::nfc(joined);
}

std::string normalized(std::string_view text) { return text::nfc(text::lowercased(collapsed(text))); }

}  // namespace PhraseKey

PhraseMatcher::PhraseMatcher(const std::vector<std::string>& phrases) {
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        const std::string collapsed = PhraseKey::collapsed(phrases[i]);
        if (collapsed.empty()) continue;
        const text::GraphemeString folded = lowercasedCharacters(text::GraphemeString(collapsed));
        if (!seen.insert(std::string(folded.utf8())).second) continue;
        Pattern pattern;
        pattern.chars.reserve(folded.size());
        for (const std::string_view character : folded) pattern.chars.emplace_back(character);
        pattern.index = static_cast<std::ptrdiff_t>(i);
        buckets_[pattern.chars.front()].push_back(std::move(pattern));
    }
    for (auto& [first, patterns] : buckets_) {
        std::sort(patterns.begin(), patterns.end(), [](const Pattern& a, const Pattern& b) {
            if (a.chars.size() != b.chars.size()) return a.chars.size() > b.chars.size();
            return a.index < b.index;
        });
    }
}

std::vector<PhraseMatcher::Match> PhraseMatcher::matches(const text::GraphemeString& characters,
                                                         const text::GraphemeString& lowered) const {
    const std::size_t n = characters.size();
    if (buckets_.empty() || n == 0) return {};
    if (lowered.size() != n) return matches(characters, lowercasedCharacters(characters));

    // The classes of the text, read once.
    std::vector<bool> word(n);
    std::vector<bool> space(n);
    for (std::size_t k = 0; k < n; ++k) {
        word[k] = text::isWordCharacter(characters[k]);
        space[k] = !word[k] && text::isWhiteSpace(characters[k]);
    }

    std::vector<Match> found;
    std::size_t i = 0;
    while (i < n) {
        if (i > 0 && word[i - 1]) {
            ++i;
            continue;
        }
        const auto bucket = buckets_.find(lowered[i]);
        bool matched = false;
        if (bucket != buckets_.end()) {
            for (const Pattern& pattern : bucket->second) {
                std::size_t d = i;
                bool fits = true;
                for (const std::string& c : pattern.chars) {
                    if (c == " ") {
                        if (d >= n || !space[d]) {
                            fits = false;
                            break;
                        }
                        while (d < n && space[d]) ++d;
                    } else {
                        if (d >= n || lowered[d] != c) {
                            fits = false;
                            break;
                        }
                        ++d;
                    }
                }
                if (!fits || (d < n && word[d])) continue;
                found.push_back({{static_cast<std::ptrdiff_t>(i), static_cast<std::ptrdiff_t>(d)}, pattern.index});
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
