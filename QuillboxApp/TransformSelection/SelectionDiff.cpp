/*
 * Computes the marked segments for each side of a changed text. Both texts are split into
 * characters, and for the original's side further into word keys, before one shared edit-script
 * search runs over the two sequences; the original's side reads the removals, the result's side
 * the insertions. Neighbouring pieces with equal marks are merged into one segment. A cache with
 * one entry per side, shared by all threads under a lock, sits in front of this work.
 */
#include "QuillboxApp/TransformSelection/SelectionDiff.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <unordered_map>

#include "Support/Text/Text.hpp"

namespace quillbox {
namespace {

std::atomic<std::size_t> computed{0};

// Which elements a shortest edit script from `a` to `b` removes from `a` and
// inserts into `b`: the greedy forward search over diagonals, taking the
// deletion where a deletion and an insertion reach equally far.
struct EditScript {
    std::vector<bool> removed;   // per element of a
    std::vector<bool> inserted;  // per element of b
};

// Works in three stages: trim the common ends, search forward while keeping how far each step
// reached, then walk back from the far corner to mark the edits. `a` and `b` must stay unchanged
// during the call, because the number table holds views into their elements. For "ab" to "ba",
// compared by characters, the script removes the final b and inserts a b at the front.
template <class T>
EditScript shortestEditScript(const std::vector<T>& a, const std::vector<T>& b) {
    EditScript script{std::vector<bool>(a.size(), false), std::vector<bool>(b.size(), false)};
    // The common ends are never edited: the search runs between them.
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    // Bounded by what head left over, so no element counts in both ends. For "aa" and "aaa", head
    // is 2, tail stays 0 and the third a becomes the insertion; without the bound, n would turn
    // negative.
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
    const int n = static_cast<int>(a.size() - head - tail);
    const int m = static_cast<int>(b.size() - head - tail);
    // Equal elements get equal numbers, so the search compares integers.
    std::unordered_map<std::string_view, int> numbers;
    std::vector<int> ids;
    ids.reserve(static_cast<std::size_t>(n + m));
    // emplace leaves an existing entry alone, so a repeated element gets its first number back and
    // a new one gets the next free number.
    for (std::size_t i = head; i < a.size() - tail; ++i) ids.push_back(numbers.emplace(a[i], numbers.size()).first->second);
    for (std::size_t i = head; i < b.size() - tail; ++i) ids.push_back(numbers.emplace(b[i], numbers.size()).first->second);
    const int* left = ids.data();
    const int* top = ids.data() + n;
    auto same = [&](int x, int y) { return left[x] == top[y]; };

    // diagonal[k]: the furthest x on diagonal k = x - y; -1 while unreached.
    // After step d, the diagonals of d's parity within the grid, from
    // starts[d] on, are kept in trace[d].
    // One unreached diagonal pads each end.
    std::vector<int> v(static_cast<std::size_t>(n + m + 3), -1);
    // Shifts the origin so that indices from -m - 1 to n + 1 are valid, which the reads at k - 1
    // and k + 1 need at both edges.
    int* const diagonal = v.data() + m + 1;
    std::vector<std::vector<std::int16_t>> trace;
    std::vector<int> starts;
    int found = -1;
    for (int d = 0; d <= n + m && found < 0; ++d) {
        const int low = std::max(-d, -m), high = std::min(d, n);
        // Moves up by one when the parity of low differs from that of d: with m = 1 and d = 2, low
        // is -1 and start is 0. The neighbours k - 1 and k + 1 then still hold step d - 1, so one
        // array can be updated in place.
        const int start = low + ((low + d) & 1);
        starts.push_back(start);
        auto& row = trace.emplace_back(static_cast<std::size_t>(start <= high ? (high - start) / 2 + 1 : 0));
        for (int k = start; k <= high; k += 2) {
            int x = 0;
            if (d > 0) {
                const int fromLeft = diagonal[k - 1], fromAbove = diagonal[k + 1];
                // Moving right removes an element of `a`; moving down inserts one of `b` and keeps
                // x. A move from an unreached diagonal or past the grid's edge counts as -1, so a
                // diagonal with neither move stays unreached.
                const int right = fromLeft >= 0 && fromLeft < n ? fromLeft + 1 : -1;
                const int down = fromAbove >= 0 && fromAbove - k <= m ? fromAbove : -1;
                x = std::max(right, down);
            }
            if (x >= 0) {
                int y = x - k;
                while (x < n && y < m && same(x, y)) ++x, ++y;
                // d is the number of edits so far, so the first step to reach the far corner gives
                // a shortest script. When both middles are empty that is step 0, and nothing gets
                // marked.
                if (x >= n && y >= m) found = d;
            }
            diagonal[k] = x;
            // Fits in 16 bits because the callers compare at most maxCharacters characters, and a
            // text has no more words than characters.
            row[static_cast<std::size_t>((k - start) / 2)] = static_cast<std::int16_t>(x);
        }
    }

    // Walk back from the end, step by step, the way each step was taken.
    auto before = [&](int d, int k) -> int {
        const auto step = static_cast<std::size_t>(d);
        const auto& row = trace[step];
        // A diagonal the step did not cover reads as -1, just as it did in the forward search.
        if (k < starts[step] || static_cast<std::size_t>((k - starts[step]) / 2) >= row.size()) return -1;
        return row[static_cast<std::size_t>((k - starts[step]) / 2)];
    };
    int x = n, y = m;
    for (int d = found; d > 0; --d) {
        const int k = x - y;
        const int fromLeft = before(d - 1, k - 1);
        const int fromAbove = before(d - 1, k + 1);
        const int right = fromLeft >= 0 && fromLeft + 1 <= n ? fromLeft + 1 : -1;
        const int down = fromAbove >= 0 && fromAbove - k <= m ? fromAbove : -1;
        // Must choose as the forward search did, with ties going to the deletion. Jumping to the
        // previous step's end point skips the matches passed on the way, which stay unmarked.
        // Indices count from the trimmed middle, so head is added back.
        if (right >= down) {
            x = fromLeft;
            y = fromLeft - (k - 1);
            script.removed[head + static_cast<std::size_t>(x)] = true;
        } else {
            x = fromAbove;
            y = fromAbove - (k + 1);
            script.inserted[head + static_cast<std::size_t>(y)] = true;
        }
    }
    return script;
}

void append(std::vector<SelectionDiff::Segment>& segments, std::string_view text, bool marked) {
    if (!segments.empty() && segments.back().marked == marked) {
        segments.back().text += text;
    } else {
        segments.push_back({std::string(text), marked});
    }
}

std::vector<SelectionDiff::Segment> whole(std::string_view text) { return {{std::string(text), false}}; }

// Exactly 2,000 characters still pass. If either text is empty or too long, the caller returns its
// own text as a single unmarked segment.
bool comparable(const text::GraphemeString& a, const text::GraphemeString& b) {
    return !a.empty() && !b.empty() && a.size() <= SelectionDiff::maxCharacters &&
           b.size() <= SelectionDiff::maxCharacters;
}

// "Hi, Bob" becomes "Hi,", a space and "Bob", with the keys "hi", empty and "bob". A run of
// punctuation alone is still a word but has an empty key, so two such runs compare equal.
std::vector<SelectionDiff::Token> tokensOf(const text::GraphemeString& characters) {
    std::vector<SelectionDiff::Token> tokens;
    bool space = false;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const std::string_view character = characters[i];
        const bool isSpace = text::isWhiteSpace(character);
        if (tokens.empty() || isSpace != space) tokens.push_back({"", !isSpace, ""});
        space = isSpace;
        tokens.back().text += character;
    }
    for (auto& token : tokens) {
        if (!token.isWord) continue;
        const text::GraphemeString lowered(text::lowercased(token.text));
        for (std::string_view character : lowered) {
            if (text::isLetter(character) || text::isNumber(character)) token.key += character;
        }
    }
    return tokens;
}

// For "Hello, big world" and "hello world" only the key "big" is removed, giving "Hello, " plain,
// "big" marked and " world" plain.
std::vector<SelectionDiff::Segment> computeOriginal(std::string_view original, std::string_view result) {
    const text::GraphemeString a(original), b(result);
    if (!comparable(a, b)) return whole(original);
    const auto tokensA = tokensOf(a), tokensB = tokensOf(b);
    std::vector<std::string> keysA, keysB;
    for (const auto& token : tokensA) if (token.isWord) keysA.push_back(token.key);
    for (const auto& token : tokensB) if (token.isWord) keysB.push_back(token.key);
    const EditScript script = shortestEditScript(keysA, keysB);
    std::vector<SelectionDiff::Segment> segments;
    std::size_t word = 0;
    for (const auto& token : tokensA) {
        // `word` indexes the keys, not the tokens. Testing isWord first also keeps trailing white
        // space from reading past the end of `removed`.
        append(segments, token.text, token.isWord && script.removed[word]);
        if (token.isWord) ++word;
    }
    return segments;
}

// Characters are compared exactly, so a change of case or punctuation is marked here although the
// word keys ignore it. "cat" to "cart" gives "ca" plain, "r" marked and "t" plain.
std::vector<SelectionDiff::Segment> computeResult(std::string_view result, std::string_view original) {
    const text::GraphemeString a(original), b(result);
    if (!comparable(a, b)) return whole(result);
    std::vector<std::string_view> charactersA(a.begin(), a.end()), charactersB(b.begin(), b.end());
    const EditScript script = shortestEditScript(charactersA, charactersB);
    std::vector<SelectionDiff::Segment> segments;
    for (std::size_t i = 0; i < charactersB.size(); ++i) append(segments, charactersB[i], script.inserted[i]);
    return segments;
}

// The answer for (first, second) from `entry` when it holds that pair;
// otherwise computed outside the lock and stored.
std::vector<SelectionDiff::Segment> cached(SelectionDiff::Locked<SelectionDiff::Cache>& cache,
                                           std::optional<SelectionDiff::Entry> SelectionDiff::Cache::*entry,
                                           std::string_view first, std::string_view second,
                                           const std::function<std::vector<SelectionDiff::Segment>()>& compute) {
    // Copied under the lock, so the texts can be compared after it is released.
    std::optional<SelectionDiff::Entry> stored;
    {
        std::lock_guard guard(cache.lock);
        stored = cache.value.*entry;
    }
    if (stored && stored->first == first && stored->second == second) return stored->segments;
    // Threads that miss together may each compute; every one returns its own answer, and the last
    // to store fills the entry.
    auto segments = compute();
    // Relaxed order is enough because the count guards no other data. Texts refused by
    // comparable() are counted too.
    computed.fetch_add(1, std::memory_order_relaxed);
    {
        std::lock_guard guard(cache.lock);
        cache.value.*entry = SelectionDiff::Entry{std::string(first), std::string(second), segments};
    }
    return segments;
}

}  // namespace

// A function-local static is initialised once, even when several threads make the first call
// together.
SelectionDiff::Locked<SelectionDiff::Cache>& SelectionDiff::cache() {
    static Locked<Cache> shared;
    return shared;
}

std::vector<SelectionDiff::Token> SelectionDiff::tokens(std::string_view text) {
    return tokensOf(text::GraphemeString(text));
}

std::vector<SelectionDiff::Segment> SelectionDiff::originalSegments(std::string_view original,
                                                                    std::string_view result) {
    return cached(cache(), &Cache::original, original, result, [&] { return computeOriginal(original, result); });
}

std::vector<SelectionDiff::Segment> SelectionDiff::resultSegments(std::string_view result,
                                                                  std::string_view original) {
    return cached(cache(), &Cache::result, result, original, [&] { return computeResult(result, original); });
}

std::size_t SelectionDiff::computations() { return computed.load(std::memory_order_relaxed); }

}  // namespace quillbox
