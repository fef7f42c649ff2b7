#include "QuillboxCore/TextPipeline/FillerRemover.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "Support/Text/CaseMapping.hpp"
#include "Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/TextPipeline/StageScans.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

const WordSet& FillerRemover::fillerWords() {
    static const WordSet words = {"um", "umm", "uh", "uhh", "uhm", "er", "erm", "hm", "hmm", "hmmm", "mm", "mmm"};
    return words;
}

const WordSet& FillerRemover::doubledAllowList() {
    static const WordSet words = {"had", "that", "bye", "no", "very", "so", "ha", "knock", "blah"};
    return words;
}

namespace {

using text::GraphemeString;
using namespace stagescan;

// Finds, moving left, the first character that is not skippable, while the
// set of skippable characters grows (removed words join it). Each node links
// to the node on its left once its character is skippable; path compression
// keeps repeated scans over long runs of removed words linear in total.
// Node k stands for the character k - 1; node 0 for the start of the text.
class LeftSkipper {
public:
    template <class Skippable>
    LeftSkipper(const GraphemeString& characters, Skippable skippable) : parent_(characters.size() + 1) {
        parent_[0] = 0;
        for (std::size_t k = 1; k < parent_.size(); ++k) parent_[k] = skippable(characters[k - 1]) ? k - 1 : k;
    }

    // The offset of the first character at or before `from` that is not
    // skippable, or -1 when there is none.
    std::ptrdiff_t firstKeptAtOrBefore(std::ptrdiff_t from) {
        return static_cast<std::ptrdiff_t>(root(static_cast<std::size_t>(from + 1))) - 1;
    }

    void makeSkippable(std::ptrdiff_t offset) {
        const auto node = static_cast<std::size_t>(offset + 1);
        if (parent_[node] == node) parent_[node] = node - 1;
    }

private:
    std::size_t root(std::size_t node) {
        std::size_t top = node;
        while (parent_[top] != top) top = parent_[top];
        while (parent_[node] != top) {
            const std::size_t next = parent_[node];
            parent_[node] = top;
            node = next;
        }
        return top;
    }

    std::vector<std::size_t> parent_;
};

bool isSentenceEnd(std::string_view character) { return isOneOf(character, {".", "!", "?", "\u2026"}); }

class FillerRun {
public:
    FillerRun(const GraphemeString& characters, std::vector<ScanWord> words)
        : chars_(characters),
          words_(std::move(words)),
          n_(count(characters)),
          protected_(words_.size(), false),
          removed_(characters.size(), false),
          // Spaces, tabs and removed characters: what the comma-before and
          // repeat tests look across.
          blanksAndRemoved_(characters, [](std::string_view c) { return text::isSpaceOrTab(c); }),
          // White space other than line breaks, and removed characters: what
          // the sentence-start test looks across.
          spacesAndRemoved_(characters,
                            [](std::string_view c) { return text::isWhiteSpace(c) && !text::isNewline(c); }) {}

    StageResult run() {
        protectLetterRuns();
        const auto count = static_cast<std::ptrdiff_t>(words_.size());
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            if (isFiller(i)) {
                removeFiller(i);
            } else if (!survivors_.empty() && isRepeat(i, survivors_.back())) {
                removeRepeat(i, survivors_.back());
            } else {
                survivors_.push_back(i);
            }
        }
        return applySpans(std::move(spans_), chars_, FillerRemover::stageName, {});
    }

private:
    const ScanWord& word(std::ptrdiff_t i) const { return words_[static_cast<std::size_t>(i)]; }
    std::ptrdiff_t length(const ScanWord& w) const { return w.end - w.start; }

    bool isSingleLetter(std::ptrdiff_t i) const {
        const ScanWord& w = word(i);
        return length(w) == 1 && text::isLetter(at(chars_, w.start));
    }

    // Runs of single letters set off by blanks: a spelled-out word ("a b c")
    // or capitals ("A A") are kept even when a letter repeats.
    void protectLetterRuns() {
        std::vector<std::ptrdiff_t> run;
        const auto judge = [&] {
            bool differ = false;
            bool allUpper = true;
            for (const std::ptrdiff_t member : run) {
                if (word(member).lower != word(run.front()).lower) differ = true;
                const std::string_view c = at(chars_, word(member).start);
                if (!text::isUppercase(c) || c == "I") allUpper = false;
            }
            if ((run.size() >= 3 && differ) || (run.size() >= 2 && allUpper)) {
                for (const std::ptrdiff_t member : run) protected_[static_cast<std::size_t>(member)] = true;
            }
            run.clear();
        };
        const auto count = static_cast<std::ptrdiff_t>(words_.size());
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            const bool single = isSingleLetter(i);
            if (single && (run.empty() || onlySpacesOrTabs(chars_, word(run.back()).end, word(i).start))) {
                run.push_back(i);
                continue;
            }
            judge();
            if (single) run.push_back(i);
        }
        judge();
    }

    bool isFiller(std::ptrdiff_t i) const {
        const ScanWord& w = word(i);
        if (!FillerRemover::fillerWords().contains(w.lower)) return false;
        if (length(w) >= 2) {
            const std::string_view written = chars_.utf8(static_cast<std::size_t>(w.start),
                                                         static_cast<std::size_t>(w.end));
            if (text::uppercased(written) == written && text::lowercased(written) != written) return false;
        }
        if (w.start > 0) {
            const std::string_view before = at(chars_, w.start - 1);
            if (!text::isWhiteSpace(before) && !isOneOf(before, {"(", "\"", "\u201C", ",", "\u2026"})) return false;
        }
        if (w.end < n_) {
            const std::string_view after = at(chars_, w.end);
            if (!text::isWhiteSpace(after) && !isOneOf(after, {",", ".", "\u2026", ")", "\"", "\u201D"})) {
                return false;
            }
        }
        return true;
    }

    // Whether a removal at `d` starts a sentence: across white space and
    // removed characters, the start of the text, a line break or a sentence
    // end comes first.
    bool isSentenceStart(std::ptrdiff_t d) {
        const std::ptrdiff_t q = spacesAndRemoved_.firstKeptAtOrBefore(d - 1);
        if (q < 0) return true;
        const std::string_view c = at(chars_, q);
        return text::isNewline(c) || isSentenceEnd(c);
    }

    void removeFiller(std::ptrdiff_t i) {
        const std::ptrdiff_t d = word(i).start;
        const std::ptrdiff_t e = word(i).end;
        std::string_view mark;
        if (e < n_ && isOneOf(at(chars_, e), {",", ".", "\u2026"})) mark = at(chars_, e);
        const std::ptrdiff_t markEnd = mark.empty() ? e : e + 1;

        // A comma before the filler takes the filler's place, or gives way
        // to the mark after it: ", um," becomes "," and ", um." becomes ".".
        // A comma that an earlier removal already wrote (before the cursor)
        // is left to that removal, and this filler goes by the rules below.
        const std::ptrdiff_t m = blanksAndRemoved_.firstKeptAtOrBefore(d - 1);
        if (m >= cursor_ && m >= 0 && at(chars_, m) == ",") {
            emit(m, markEnd, m, markEnd, std::string(mark));
            return;
        }
        if (isSentenceStart(d)) {
            const std::ptrdiff_t c = skipBlanksForward(chars_, markEnd);
            emit(d, markEnd, d, c, "");
            const std::ptrdiff_t next = i + 1;
            if (next < static_cast<std::ptrdiff_t>(words_.size()) && word(next).start == c && !isFiller(next)) {
                if (auto capital = capitalizedWord(chars_, word(next).start, word(next).end)) {
                    const OffsetRange span{word(next).start, word(next).end};
                    spans_.emplace_back(span, span, std::move(*capital));
                    cursor_ = std::max(cursor_, word(next).end);
                }
            }
            return;
        }
        if (mark == ",") {
            emit(d, e + 1, d, skipBlanksForward(chars_, e + 1), "");
            return;
        }
        if (!mark.empty()) {
            // "went um." becomes "went.": the blanks before go, the mark stays.
            emit(d, e, skipBlanksBackward(chars_, d, cursor_), e, "");
            return;
        }
        const std::ptrdiff_t p = skipBlanksForward(chars_, e);
        if (p < n_ && !text::isNewline(at(chars_, p))) {
            emit(d, e, d, p, "");
        } else {
            emit(d, e, skipBlanksBackward(chars_, d, cursor_), e, "");
        }
    }

    bool isRepeat(std::ptrdiff_t i, std::ptrdiff_t p) {
        const ScanWord& w = word(i);
        const ScanWord& last = word(p);
        if (w.lower != last.lower) return false;
        if (protected_[static_cast<std::size_t>(i)] && protected_[static_cast<std::size_t>(p)]) return false;
        bool hasLetter = false;
        for (std::ptrdiff_t k = w.start; k < w.end; ++k) {
            const std::string_view c = at(chars_, k);
            if (text::isNumber(c)) return false;
            if (text::isLetter(c)) hasLetter = true;
        }
        if (!hasLetter) return false;
        if (FillerRemover::doubledAllowList().contains(w.lower) || isSpokenNumberWord(w.lower)) return false;
        if (w.lower == "is" && survivors_.size() >= 3 &&
            word(survivors_[survivors_.size() - 3]).lower == "what" &&
            word(survivors_[survivors_.size() - 2]).lower == "it") {
            return false;
        }
        // Only blanks and removed characters between the two copies.
        return blanksAndRemoved_.firstKeptAtOrBefore(w.start - 1) < last.end;
    }

    void removeRepeat(std::ptrdiff_t i, std::ptrdiff_t p) {
        const ScanWord& w = word(i);
        const std::ptrdiff_t floor = std::max(cursor_, word(p).end);
        emit(w.start, w.end, skipBlanksBackward(chars_, w.start, floor), w.end, "");
    }

    void emit(std::ptrdiff_t a, std::ptrdiff_t b, std::ptrdiff_t c, std::ptrdiff_t d, std::string replacement) {
        c = std::max(c, cursor_);
        const bool removes = replacement.empty() && a < b;
        spans_.emplace_back(OffsetRange{a, b}, OffsetRange{c, d}, std::move(replacement));
        cursor_ = d;
        if (!removes) return;
        for (std::ptrdiff_t k = a; k < b; ++k) {
            const auto index = static_cast<std::size_t>(k);
            if (removed_[index]) continue;
            removed_[index] = true;
            blanksAndRemoved_.makeSkippable(k);
            spacesAndRemoved_.makeSkippable(k);
        }
    }

    const GraphemeString& chars_;
    const std::vector<ScanWord> words_;
    const std::ptrdiff_t n_;
    std::vector<bool> protected_;
    std::vector<bool> removed_;
    LeftSkipper blanksAndRemoved_;
    LeftSkipper spacesAndRemoved_;
    std::vector<TextSpan> spans_;
    std::vector<std::ptrdiff_t> survivors_;
    std::ptrdiff_t cursor_ = 0;
};

}  // namespace

StageResult FillerRemover::apply(std::string_view text) const {
    const GraphemeString characters = stageCharacters(text);
    if (characters.empty()) return {characters.str(), {}, {}};
    FillerRun run(characters, scanWords(characters, lowercasedCharacters(characters)));
    return run.run();
}

}  // namespace quillbox
