/*
 * Turns spoken commands into marks, breaks and list markers in three passes. The first collects
 * the places where a command's words occur, the second accepts or rejects each place and settles
 * its range, and the third turns the accepted ones into spans for applySpans(). The second pass
 * must go from left to right, because each decision reads the open list and the last accepted
 * command left by earlier decisions. That state lives in a run object made for each call, so the
 * stage object itself does not change.
 */
#include "QuillboxCore/TextPipeline/SpokenCommands.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "Support/Text/CharacterClasses.hpp"
#include "QuillboxCore/TextPipeline/StageScans.hpp"
#include "QuillboxCore/TextPipeline/WordScanner.hpp"

namespace quillbox {

SpokenCommands::SpokenCommands(std::vector<SpokenCommand> entries) : entries_(std::move(entries)) {
    // With "next" tried before "next item", an open list would get its marker but keep the word
    // "item" as text.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const SpokenCommand& a, const SpokenCommand& b) { return a.words.size() > b.words.size(); });
}

namespace {

using text::GraphemeString;
using namespace stagescan;
using Style = SpokenCommand::Style;
using Attach = SpokenCommand::Attach;
using ListAction = SpokenCommand::ListAction;
using Match = SpokenCommands::Match;

class CommandRun {
public:
    CommandRun(const GraphemeString& characters, const std::vector<SpokenCommand>& entries)
        : chars_(characters),
          entries_(entries),
          words_(scanWords(characters, lowercasedCharacters(characters))),
          n_(count(characters)),
          wordCount_(static_cast<std::ptrdiff_t>(words_.size())),
          acceptedStarts_(words_.size(), false) {}

    StageResult run() {
        if (words_.empty()) return unchanged();
        findMatches();
        if (matches_.empty()) return unchanged();
        for (std::size_t m = 0; m < matches_.size(); ++m) decide(m);
        return applySpans(makeSpans(), chars_, SpokenCommands::stageName, {});
    }

private:
    enum class OpenList { none, bulleted, numbered };

    struct Accepted {
        std::size_t match = 0;
        std::ptrdiff_t start = 0;  // the range: the command's words and what they took in
        std::ptrdiff_t end = 0;
        std::optional<std::string> text;  // the list text of a list command
    };

    StageResult unchanged() const { return {chars_.str(), {}, {}}; }

    const ScanWord& word(std::ptrdiff_t i) const { return words_[static_cast<std::size_t>(i)]; }

    // Consecutive words, each after the last across blanks only, that equal
    // an entry's words; longer entries are tried first.
    void findMatches() {
        matchAt_.assign(words_.size(), -1);
        std::ptrdiff_t i = 0;
        while (i < wordCount_) {
            const SpokenCommand* found = nullptr;
            for (const SpokenCommand& entry : entries_) {
                if (matchesAt(entry, i)) {
                    found = &entry;
                    break;
                }
            }
            if (found == nullptr) {
                ++i;
                continue;
            }
            const auto g = static_cast<std::ptrdiff_t>(found->words.size());
            matchAt_[static_cast<std::size_t>(i)] = static_cast<std::ptrdiff_t>(matches_.size());
            matches_.push_back({*found, i, i + g - 1});
            // Stepping over the whole match keeps two matches from sharing a word; one that
            // decide() rejects later is not tried again as a shorter command.
            i += g;
        }
    }

    bool matchesAt(const SpokenCommand& entry, std::ptrdiff_t i) const {
        const auto g = static_cast<std::ptrdiff_t>(entry.words.size());
        // An entry without words must not match, or findMatches() would advance by zero and never
        // finish.
        if (g == 0 || i + g > wordCount_) return false;
        for (std::ptrdiff_t k = 0; k < g; ++k) {
            if (word(i + k).lower != entry.words[static_cast<std::size_t>(k)]) return false;
            if (k > 0) {
                const ScanWord& previous = word(i + k - 1);
                // At least one blank must part the words of a command, and a line break does not
                // count, so "new" at the end of one line and "line" on the next stay text.
                if (word(i + k).start <= previous.end ||
                    !onlySpacesOrTabs(chars_, previous.end, word(i + k).start)) {
                    return false;
                }
            }
        }
        return true;
    }

    // The offset the range start moves back to when a typed mark stands
    // before the command: the first character left of it that is not a
    // blank, provided it lies after the range of the command accepted before
    // (a mark that command already took in is not taken twice).
    std::optional<std::ptrdiff_t> markBefore(std::ptrdiff_t rangeStart) const {
        const std::ptrdiff_t q = previousNonBlank(chars_, rangeStart);
        if (q < 0) return std::nullopt;
        // In "period, new line" the comma is at offset 6 and the first command's range ends at 7,
        // so the second command leaves it alone. A range that started inside an earlier cut would
        // be skipped by applySpans().
        if (!accepted_.empty() && q < accepted_.back().end) return std::nullopt;
        return q;
    }

    // Accepts or drops match m. The guards come first and return without touching any state; after
    // them the range grows over typed marks to the right and left, and the list state may change.
    void decide(std::size_t m) {
        const Match& match = matches_[m];
        const SpokenCommand& entry = match.entry;
        const std::ptrdiff_t f = match.firstWord;
        const std::ptrdiff_t l = match.lastWord;
        std::ptrdiff_t start = word(f).start;
        std::ptrdiff_t end = word(l).end;
        const bool followed = l + 1 < wordCount_;
        const ScanWord* before = f > 0 ? &word(f - 1) : nullptr;
        const ScanWord* after = followed ? &word(l + 1) : nullptr;
        const bool beforeAdjacent = before != nullptr && onlySpacesOrTabs(chars_, before->end, start);

        // Noun guard: "the new line", "the period", "oxford comma".
        if (beforeAdjacent) {
            const WordSet& nouns = entry.style == Style::layout ? SpokenCommandTable::layoutNounSignals()
                                                                : SpokenCommandTable::nounSignals();
            if (nouns.contains(before->lower)) return;
        }
        // "add comma", "comma splice".
        if (entry.style == Style::punctuation) {
            if (beforeAdjacent && SpokenCommandTable::punctuationVerbs().contains(before->lower)) return;
            if (after != nullptr && SpokenCommandTable::punctuationFollowers().contains(after->lower) &&
                onlySpacesOrTabs(chars_, word(l).end, after->start)) {
                return;
            }
        }
        if (entry.list && !passesListGuard(*entry.list, entry, before, after)) return;

        // Typed marks right after the command words are taken in: "period.".
        const std::ptrdiff_t wordsEnd = end;
        // Only marks that touch the command are taken. A newline command leaves "!" and "?" in
        // place, and commands joined by next, both or spaced take none.
        if (entry.attach == Attach::newline) {
            while (end < n_ && isOneOf(at(chars_, end), {",", ".", ";", ":"})) ++end;
        } else if (entry.attach == Attach::previous) {
            while (end < n_ && isOneOf(at(chars_, end), {",", ".", ";", ":", "!", "?", "\u2026"})) ++end;
        }
        // A mark taken in here replaces the check by endsClause(): "done period. we left" gives
        // "done. We left" although "we" is in lower case.
        const bool absorbed = end > wordsEnd;

        if (entry.style == Style::layout) {
            // A spoken "comma" right before a break gives way to the break.
            if (!accepted_.empty()) {
                const Accepted& last = accepted_.back();
                const Match& lastMatch = matches_[last.match];
                if (lastMatch.entry.style == Style::punctuation && isOneOf(lastMatch.entry.output, {",", ";", ":"}) &&
                    lastMatch.lastWord + 1 == f) {
                    // In "milk, comma new line" the spoken comma had already moved its start back
                    // to the typed one, so taking over that start removes both marks. It must be
                    // read before pop_back(), which destroys the element that last refers to.
                    start = last.start;
                    acceptedStarts_[static_cast<std::size_t>(lastMatch.firstWord)] = false;
                    accepted_.pop_back();
                }
            }
            // So does a typed one.
            if (const auto q = markBefore(start); q && isOneOf(at(chars_, *q), {",", ";", ":"})) start = *q;
        }

        std::optional<std::string> listText;
        if (entry.list) {
            if (const auto q = markBefore(start); q && at(chars_, *q) == ",") start = *q;
            listText = makeListText(*entry.list, isAtLineStart(start, f), followed);
        } else if (entry.attach == Attach::newline && entry.output == "\n\n") {
            // A new paragraph ends the list, so a later "next item" is refused until another list
            // command opens one. A single new line leaves the list and its count running.
            openList_ = OpenList::none;
            counter_ = 0;
        }

        if (entry.style == Style::clauseEnd && !absorbed && !endsClause(end, l)) return;

        // "yes, period" gives "yes."; "why? question mark" gives one "?".
        if (entry.attach == Attach::previous) {
            if (const auto q = markBefore(start); q && (at(chars_, *q) == "," || at(chars_, *q) == entry.output)) {
                start = *q;
            }
        }

        accepted_.push_back({m, start, end, std::move(listText)});
        acceptedStarts_[static_cast<std::size_t>(f)] = true;
    }

    // Checks what a list command needs around it. "new bullet" is accepted even with nothing after
    // it, "next item" and "next" need an open list and a following word, and "end list" needs only
    // the open list.
    bool passesListGuard(ListAction action, const SpokenCommand& entry, const ScanWord* before,
                         const ScanWord* after) const {
        const bool followed = after != nullptr;
        switch (action) {
            case ListAction::bullet:
                // The word count tells the two spoken forms apart: "bullet point time to go"
                // starts an item, while "bullet time" stays text.
                return followed && !(entry.words.size() != 2 &&
                                     SpokenCommandTable::bulletFollowers().contains(after->lower));
            case ListAction::newBullet:
                return true;
            case ListAction::numbered:
                return followed;
            case ListAction::nextItem:
                return followed && openList_ != OpenList::none;
            case ListAction::end:
                return openList_ != OpenList::none;
            case ListAction::next:
                if (!followed || openList_ == OpenList::none) return false;
                if (SpokenCommandTable::nextFollowers().contains(after->lower)) return false;
                return !(before != nullptr && SpokenCommandTable::nextPrepositions().contains(before->lower));
        }
        return false;
    }

    // A full stop needs what follows to look like the end of a sentence:
    // the end of the text, a line break, a closing mark or other non-word
    // character, a capital, or another command that is not a list step.
    bool endsClause(std::ptrdiff_t end, std::ptrdiff_t lastWord) const {
        const std::ptrdiff_t c = skipBlanksForward(chars_, end);
        if (c == n_) return true;
        const std::string_view next = at(chars_, c);
        if (text::isNewline(next) || isOneOf(next, {")", "]", "}", "\"", "\u201D"}) || !text::isWordCharacter(next)) {
            return true;
        }
        const std::ptrdiff_t w = lastWord + 1;
        if (w >= wordCount_ || word(w).start != c) return false;
        if (text::isUppercase(next)) return true;
        // A lower-case word helps only when it begins another command, which has been matched but
        // not yet decided. In "done period bullet train" the stop is written although "bullet" is
        // later left as text.
        const std::ptrdiff_t m = matchAt_[static_cast<std::size_t>(w)];
        if (m < 0) return false;
        const SpokenCommand& other = matches_[static_cast<std::size_t>(m)].entry;
        if (other.style == Style::clauseEnd) return false;
        return !(other.list == ListAction::nextItem || other.list == ListAction::next || other.list == ListAction::end);
    }

    // Tells whether a list marker can do without a line break of its own. The source text alone
    // cannot answer this, since the command just before may have written the break: "new line
    // bullet milk" gets one break, not two.
    bool isAtLineStart(std::ptrdiff_t start, std::ptrdiff_t f) const {
        const std::ptrdiff_t q = previousNonBlank(chars_, start);
        if (q < 0 || text::isNewline(at(chars_, q))) return true;
        if (accepted_.empty()) return false;
        const Accepted& last = accepted_.back();
        const Match& lastMatch = matches_[last.match];
        if (lastMatch.lastWord + 1 != f) return false;
        const std::string_view written = last.text ? std::string_view(*last.text) : lastMatch.entry.output;
        if (written.ends_with("\n")) return true;
        // The dash command writes " - ", which ends like a bullet marker, so only list commands
        // may reach the test below.
        if (!lastMatch.entry.list) return false;
        return written.ends_with("- ") || written.ends_with(". ");
    }

    // Besides building the text this moves the list state, so it must run once per accepted list
    // command. "numbered list milk next item eggs" sets the count to 1 and then 2, and writes "1.
    // " at the start and "2. " after a line break.
    std::string makeListText(ListAction action, bool atLineStart, bool followed) {
        const std::string prefix = atLineStart ? "" : "\n";
        switch (action) {
            case ListAction::bullet:
            case ListAction::newBullet:
                openList_ = OpenList::bulleted;
                counter_ = 0;
                return prefix + "- ";
            case ListAction::numbered:
                openList_ = OpenList::numbered;
                counter_ = 1;
                return prefix + "1. ";
            case ListAction::nextItem:
            case ListAction::next:
                if (openList_ == OpenList::numbered) {
                    ++counter_;
                    return prefix + std::to_string(counter_) + ". ";
                }
                return prefix + "- ";
            case ListAction::end:
                openList_ = OpenList::none;
                counter_ = 0;
                // With nothing after the command, or with a break already there, ending the list
                // writes no text.
                return followed && !atLineStart ? "\n" : "";
        }
        return prefix;
    }

    bool onlyWhiteSpace(std::ptrdiff_t from, std::ptrdiff_t to) const {
        if (to < from) return false;
        for (std::ptrdiff_t k = from; k < to; ++k) {
            if (!text::isWhiteSpace(at(chars_, k))) return false;
        }
        return true;
    }

    // Works in offsets of the original text. The cursor is the end of the last cut and stops a
    // later cut from reaching back over blanks that an earlier one has claimed.
    std::vector<TextSpan> makeSpans() const {
        std::vector<TextSpan> spans;
        std::ptrdiff_t cursor = 0;
        for (const Accepted& element : accepted_) {
            const Match& match = matches_[element.match];
            const SpokenCommand& entry = match.entry;
            const std::ptrdiff_t m = element.start;
            const std::ptrdiff_t o = element.end;
            std::string replacement = element.text ? *element.text : entry.output;
            OffsetRange cut{m, o};
            switch (entry.attach) {
                case Attach::both:
                case Attach::spaced:
                case Attach::newline:
                    // For "milk new line eggs" the range is 5 to 13 but the cut is 4 to 14, so no
                    // blank is left around the break.
                    cut = {std::max(skipBlanksBackward(chars_, m, cursor), cursor), skipBlanksForward(chars_, o)};
                    break;
                case Attach::next:
                    cut = {m, skipBlanksForward(chars_, o)};
                    break;
                case Attach::previous:
                    cut = {std::max(skipBlanksBackward(chars_, m, cursor), cursor), o};
                    // Only the blanks on the left are cut, so "hello comma world" keeps its second
                    // space and reads "hello, world". A space is added when a word character
                    // touches the range, as after a typed mark with no space behind it.
                    if (o < n_ && text::isWordCharacter(at(chars_, o))) replacement += " ";
                    break;
            }
            spans.emplace_back(OffsetRange{m, o}, cut, std::move(replacement));
            cursor = cut.end;

            const std::ptrdiff_t next = match.lastWord + 1;
            // A following word that begins an accepted command gets no capital, since a span over
            // it would compete with that command's own.
            if (!entry.endsSentence || next >= wordCount_ || acceptedStarts_[static_cast<std::size_t>(next)]) continue;
            if (!onlyWhiteSpace(o, word(next).start)) continue;
            if (auto capital = capitalizedWord(chars_, word(next).start, word(next).end)) {
                const OffsetRange span{word(next).start, word(next).end};
                spans.emplace_back(span, span, std::move(*capital));
                cursor = std::max(cursor, span.end);
            }
        }
        return spans;
    }

    const GraphemeString& chars_;
    const std::vector<SpokenCommand>& entries_;
    // Must stay declared before wordCount_ and acceptedStarts_, which are initialised from its
    // size; members are initialised in declaration order.
    const std::vector<ScanWord> words_;
    const std::ptrdiff_t n_;
    const std::ptrdiff_t wordCount_;
    std::vector<Match> matches_;
    std::vector<std::ptrdiff_t> matchAt_;  // per word: the match that begins there, or -1
    std::vector<Accepted> accepted_;
    std::vector<bool> acceptedStarts_;  // per word: whether an accepted command begins there
    OpenList openList_ = OpenList::none;
    // The number written last in a numbered list, and 0 while a bulleted list or none is open.
    long long counter_ = 0;
};

}  // namespace

StageResult SpokenCommands::apply(std::string_view text) const {
    const GraphemeString characters = stageCharacters(text);
    CommandRun run(characters, entries_);
    return run.run();
}

}  // namespace quillbox
