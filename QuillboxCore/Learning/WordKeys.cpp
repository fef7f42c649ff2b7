/*
 * Compares words by sound and by spelling. For sound, the text is reduced to the letters a-z,
 * coded by phoneticKey in one pass with a little lookahead, and folded by classKey into coarser
 * classes. For spelling, UTF-8 is decoded to scalars and the edits are counted; callers that
 * already hold decoded lists can use the bounded functions, which give up early once the limit
 * cannot be met.
 */
#include "QuillboxCore/Learning/WordKeys.hpp"

#include <algorithm>

#include "Support/Text/Text.hpp"

namespace quillbox::suggester {

namespace {

bool isVowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
bool isFrontVowel(char c) { return c == 'i' || c == 'e' || c == 'y'; }
char upper(char c) { return static_cast<char>(c - 'a' + 'A'); }

// Spaces, digits and letters that do not fold to a-z vanish here, so a text made only of those
// ends with an empty key.
std::string preparedLetters(std::string_view text) {
    std::string out;
    for (char c : text::diacriticsFolded(text::lowercased(text)))
        if (c >= 'a' && c <= 'z') out += c;
    return out;
}

char classOf(char code) {
    switch (code) {
    case 'S': case 'X': case 'Z': case 'J': return 'S';
    case 'P': case 'B': case 'F': case 'V': return 'P';
    case 'T': case 'D': case '0': return 'T';
    case 'K': case 'G': case 'C': case 'Q': return 'K';
    case 'M': case 'N': return 'N';
    case 'H': return 0;
    default: return code;
    }
}

}  // namespace

std::string phoneticKey(std::string_view input) {
    const std::string w = preparedLetters(input);
    if (w.empty()) return {};
    const std::size_t size = w.size();
    // Reads past the end give a NUL, which matches no letter test, so the rules can look ahead
    // without bounds checks.
    auto at = [&](std::size_t index) -> char { return index < size ? w[index] : '\0'; };

    std::string key;
    std::size_t start = 0;
    const char first = w[0];
    const char second = at(1);
    if (first == 'a' && second == 'e') {
        key = "E";
        start = 2;
    } else if ((first == 'g' || first == 'k' || first == 'p') && second == 'n') {
        start = 1;
    } else if (first == 'w' && second == 'r') {
        start = 1;
    } else if (first == 'x') {
        key = "S";
        start = 1;
    } else if (first == 'w' && second == 'h') {
        // Coded here because the loop would drop a w before h and then sound the h: "what" gives
        // WT, not HT.
        key = "W";
        start = 2;
    }

    for (std::size_t i = start; i < size; ++i) {
        const char c = w[i];
        const char before = i > 0 ? w[i - 1] : '\0';
        const char next = at(i + 1);
        const char afterNext = at(i + 2);
        // A doubled letter is coded once. The letter c is exempt because its two halves can sound
        // different: "accent" gives AKSNT.
        if (c == before && c != 'c') continue;
        switch (c) {
        case 'a': case 'e': case 'i': case 'o': case 'u':
            if (i == 0) key += upper(c);
            break;
        case 'b':
            if (!(i == size - 1 && before == 'm')) key += 'B';
            break;
        case 'c':
            if (next == 'i' && afterNext == 'a') {
                key += 'X';
            } else if (next == 'h') {
                // The h is consumed with the c. After s the pair is hard, so "school" gives SKL.
                key += before == 's' ? 'K' : 'X';
                ++i;
            } else if (isFrontVowel(next)) {
                if (before != 's') key += 'S';
            } else {
                key += 'K';
            }
            break;
        case 'd':
            if (next == 'g' && isFrontVowel(afterNext)) {
                key += 'J';
                ++i;
            } else {
                key += 'T';
            }
            break;
        case 'g':
            // The g is silent in a final "gn" or "gned", hence the two empty branches: "sign"
            // gives SN and "signed" SNT, but "signal" gives SKNL. In "gh" it sounds only before a
            // vowel.
            if (next == 'h') {
                if (isVowel(afterNext)) key += 'K';
                ++i;
            } else if (next == 'n' && i + 1 == size - 1) {
            } else if (next == 'n' && afterNext == 'e' && at(i + 3) == 'd' && i + 3 == size - 1) {
            } else if (isFrontVowel(next)) {
                key += 'J';
            } else {
                key += 'K';
            }
            break;
        case 'h':
            // The digraph rules usually consume the h themselves. The test on the letter before
            // matters after a doubled one: in "Matthew" the second t is skipped, and the h must
            // stay silent to give MT.
            if (isVowel(next) && !(before == 'c' || before == 'g' || before == 'p' || before == 's' || before == 't'))
                key += 'H';
            break;
        case 'k':
            if (before != 'c') key += 'K';
            break;
        case 'p':
            if (next == 'h') {
                key += 'F';
                ++i;
            } else {
                key += 'P';
            }
            break;
        case 'q': key += 'K'; break;
        case 's':
            if (next == 'h') {
                key += 'X';
                ++i;
            } else if (next == 'i' && (afterNext == 'o' || afterNext == 'a')) {
                key += 'X';
            } else {
                key += 'S';
            }
            break;
        case 't':
            if (next == 'i' && (afterNext == 'a' || afterNext == 'o')) {
                key += 'X';
            } else if (next == 'h') {
                key += '0';
                ++i;
            } else if (!(next == 'c' && afterNext == 'h')) {
                // Silent before "ch", which brings its own X: "match" gives MX.
                key += 'T';
            }
            break;
        case 'v': key += 'F'; break;
        case 'w': case 'y':
            if (isVowel(next)) key += upper(c);
            break;
        case 'x': key += "KS"; break;
        case 'z': key += 'S'; break;
        default: key += upper(c); break;  // f j l m n r
        }
    }
    return key;
}

std::string classKey(std::string_view text) {
    std::string out;
    for (char code : phoneticKey(text)) {
        const char cls = classOf(code);
        // Compares with the last class written, not the last code read, so a dropped H does not
        // keep two equal classes apart. "phone" (FN) and "bone" (BN) both become PN. A word whose
        // only code is H, such as "hi", gets an empty key.
        if (cls != 0 && (out.empty() || out.back() != cls)) out += cls;
    }
    return out;
}

std::u32string scalarsOf(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(text, offset);
        out += decoded.scalar;
        offset += decoded.length;
    }
    return out;
}

namespace {

constexpr std::size_t noLimit = static_cast<std::size_t>(-1);

// The single-row Levenshtein table; none as soon as a whole row exceeds the
// limit, or when the result does.
std::optional<std::size_t> rowDistance(const std::u32string& a, const std::u32string& b, std::size_t limit) {
    // The limit is not tested for an empty list; boundedScalarDistance has already refused a
    // length difference above it.
    if (a.empty()) return b.size();
    if (b.empty()) return a.size();
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t k = 0; k <= b.size(); ++k) row[k] = k;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Holds the previous row's value at k, which the single row is about to overwrite. In the
        // minimum below, diagonal stands for a match or substitution, row[k] for an insertion and
        // old for a deletion.
        std::size_t diagonal = row[0];
        row[0] = i + 1;
        std::size_t smallest = row[0];
        for (std::size_t k = 0; k < b.size(); ++k) {
            const std::size_t old = row[k + 1];
            row[k + 1] = std::min({diagonal + (a[i] == b[k] ? 0 : 1), row[k] + 1, old + 1});
            diagonal = old;
            smallest = std::min(smallest, row[k + 1]);
        }
        // The smallest value of a row never falls in later rows, so the result cannot come back
        // under the limit.
        if (smallest > limit) return std::nullopt;
    }
    if (row[b.size()] > limit) return std::nullopt;
    return row[b.size()];
}

// No distance exceeds noLimit, so the optional always holds a value here.
std::size_t levenshtein(const std::u32string& a, const std::u32string& b) { return *rowDistance(a, b, noLimit); }

}  // namespace

std::size_t scalarDistance(std::string_view a, std::string_view b) { return levenshtein(scalarsOf(a), scalarsOf(b)); }

double normalizedDistance(std::string_view a, std::string_view b) {
    const std::u32string x = scalarsOf(a);
    const std::u32string y = scalarsOf(b);
    const std::size_t longer = std::max(x.size(), y.size());
    // Lies between 0 and 1, as the distance never exceeds the longer length: "cat" and "cart" give
    // 1 / 4 = 0.25.
    return longer == 0 ? 0.0 : static_cast<double>(levenshtein(x, y)) / static_cast<double>(longer);
}

std::optional<std::size_t> withinOneEdit(const std::u32string& a, const std::u32string& b) {
    const std::size_t shorter = std::min(a.size(), b.size());
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer - shorter > 1) return std::nullopt;
    std::size_t p = 0;
    while (p < shorter && a[p] == b[p]) ++p;
    // Has to precede the comparisons below: they step one past the first mismatch, which equal
    // lists do not have.
    if (p == a.size() && p == b.size()) return 0;
    if (a.size() == b.size()) {
        // One substitution is allowed, so everything after the mismatch must agree. Two swapped
        // letters, as in "form" and "from", count as two edits and give none.
        return std::equal(a.begin() + static_cast<std::ptrdiff_t>(p) + 1, a.end(), b.begin() + static_cast<std::ptrdiff_t>(p) + 1)
                   ? std::optional<std::size_t>(1)
                   : std::nullopt;
    }
    const std::u32string& small = a.size() < b.size() ? a : b;
    const std::u32string& large = a.size() < b.size() ? b : a;
    // Skips the extra scalar in the longer list: for "cat" and "cart" p is 2, and "t" is compared
    // with "t". If the extra one is last, both ranges are empty and equal.
    return std::equal(small.begin() + static_cast<std::ptrdiff_t>(p), small.end(), large.begin() + static_cast<std::ptrdiff_t>(p) + 1)
               ? std::optional<std::size_t>(1)
               : std::nullopt;
}

std::optional<std::size_t> boundedScalarDistance(const std::u32string& a, const std::u32string& b, std::size_t limit) {
    const std::size_t difference = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    // Each edit changes the length by at most one, so the difference is a lower bound on the
    // distance and spares building the table.
    if (difference > limit) return std::nullopt;
    if (limit == 1) return withinOneEdit(a, b);
    return rowDistance(a, b, limit);
}

}  // namespace quillbox::suggester
