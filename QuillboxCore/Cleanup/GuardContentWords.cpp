// Content-word balance: how many of the input's meaningful words survive and
// how many of the output's are new.

#include <unordered_set>

#include "QuillboxCore/Cleanup/GuardContentWords.hpp"
#include "QuillboxCore/Cleanup/GuardSupport.hpp"
#include "QuillboxCore/Cleanup/SmartCleanupGuard.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// A content word with what the loose match needs of it.
struct Keyed {
    std::string word;
    std::size_t characters = 0;
    std::string prefix;  // its first 4 characters
};

Keyed keyed(std::string word) {
    Keyed k;
    // An ASCII word has one character per byte, so size and prefix come straight from the bytes;
    // other words are split into graphemes, so an accented letter counts once.
    if (text::isAscii(word)) {
        k.characters = word.size();
        k.prefix = word.substr(0, 4);
    } else {
        const text::GraphemeString characters(word);
        k.characters = characters.size();
        k.prefix = std::string(characters.utf8(0, std::min<std::size_t>(4, characters.size())));
    }
    k.word = std::move(word);
    return k;
}

// Equal words match, and so do two words of at least 5 characters that share their first 4:
// "deploy" matches "deployment", but "plan" does not match "plans" because it has only 4
// characters.
bool match(const Keyed& a, const Keyed& b) {
    return a.word == b.word || (a.characters >= 5 && b.characters >= 5 && a.prefix == b.prefix);
}

// Counts the words that have at least one partner in the others. A partner is not used up, so
// several words may pair with the same one, and swapping the arguments can change the count.
std::size_t matching(const std::vector<Keyed>& words, const std::vector<Keyed>& others) {
    std::size_t count = 0;
    for (const Keyed& word : words) {
        for (const Keyed& other : others) {
            if (match(word, other)) {
                ++count;
                break;
            }
        }
    }
    return count;
}

}  // namespace

std::vector<std::string> SmartCleanupGuard::contentWords(std::string_view input) {
    std::vector<std::string> taken;
    std::unordered_set<std::string> seen;
    for (std::string& word : TextMetrics::normalizedWords(input)) {
        if (text::characterCount(word) <= 2 || guardtext::hasNumber(word) || stopWords().contains(word)) continue;
        // The set stores a copy, so the word can still be moved below; repeats are dropped and the
        // order of first occurrence is kept.
        if (!seen.insert(word).second) continue;
        taken.push_back(std::move(word));
    }
    return taken;
}

bool SmartCleanupGuard::contentWordsMatch(std::string_view a, std::string_view b) {
    return match(keyed(std::string(a)), keyed(std::string(b)));
}

namespace guardtext {

std::optional<std::string> contentBalance(std::string_view input, std::string_view output, CleanupLevel level) {
    std::vector<Keyed> a;
    std::vector<Keyed> b;
    for (std::string& word : SmartCleanupGuard::contentWords(input)) a.push_back(keyed(std::move(word)));
    for (std::string& word : SmartCleanupGuard::contentWords(output)) b.push_back(keyed(std::move(word)));
    // Input without content words skips the kept share, which would divide by zero; each content
    // word of the output then counts as new below.
    if (!a.empty()) {
        const double share = static_cast<double>(matching(a, b)) / static_cast<double>(a.size());
        if (share < SmartCleanupGuard::minimumKept(level)) {
            return "kept " + std::to_string(static_cast<long long>(share * 100)) + "% of the content words, under 50%";
        }
    }
    if (b.empty()) return std::nullopt;
    // At most b.size() words can match, so the subtraction cannot wrap. With 5 output words of
    // which 3 match, 2 are novel and the share is 0.4.
    const std::size_t novel = b.size() - matching(b, a);
    const double share = static_cast<double>(novel) / static_cast<double>(b.size());
    if (share > SmartCleanupGuard::maximumNovel(level)) {
        return std::to_string(static_cast<long long>(share * 100)) + "% of the output's content words are new";
    }
    return std::nullopt;
}

}  // namespace guardtext

}  // namespace quillbox
