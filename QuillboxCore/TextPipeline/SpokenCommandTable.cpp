/*
 * Holds the fixed vocabulary as plain data, with no matching logic: one table of commands and
 * seven word sets that can veto a match. SpokenCommands receives its commands through its
 * constructor but reads the sets directly from here, so the same guards apply to whatever table it
 * is given. Words are compared in lower case, and an entry with a capital letter would not be
 * found.
 */
#include "QuillboxCore/TextPipeline/SpokenCommandTable.hpp"

namespace quillbox {

// For matching, the order here counts only among commands with equally many words, because
// SpokenCommands sorts the longer ones to the front.
const std::vector<SpokenCommand>& SpokenCommandTable::entries() {
    using Style = SpokenCommand::Style;
    using Attach = SpokenCommand::Attach;
    using List = SpokenCommand::ListAction;
    // The output strings do more than supply text. A newline command that writes two line breaks
    // also closes an open list, while a single break leaves it open. Dash and ampersand bring
    // their own spaces because their joining style cuts the blanks on both sides: "salt ampersand
    // pepper" becomes "salt & pepper".
    static const std::vector<SpokenCommand> table = {
        {{"new", "paragraph"}, "\n\n", Style::layout, Attach::newline, true, std::nullopt},
        {{"new", "line"}, "\n", Style::layout, Attach::newline, true, std::nullopt},
        {{"newline"}, "\n", Style::layout, Attach::newline, true, std::nullopt},
        {{"bullet", "point"}, "- ", Style::list, Attach::newline, true, List::bullet},
        {{"bullet"}, "- ", Style::list, Attach::newline, true, List::bullet},
        {{"new", "bullet"}, "- ", Style::list, Attach::newline, true, List::newBullet},
        {{"numbered", "list"}, "1. ", Style::list, Attach::newline, true, List::numbered},
        {{"next", "item"}, "- ", Style::list, Attach::newline, true, List::nextItem},
        {{"new", "item"}, "- ", Style::list, Attach::newline, true, List::nextItem},
        {{"next"}, "- ", Style::list, Attach::newline, true, List::next},
        {{"end", "list"}, "\n", Style::list, Attach::newline, true, List::end},
        {{"end", "of", "list"}, "\n", Style::list, Attach::newline, true, List::end},
        {{"period"}, ".", Style::clauseEnd, Attach::previous, true, std::nullopt},
        {{"full", "stop"}, ".", Style::clauseEnd, Attach::previous, true, std::nullopt},
        {{"comma"}, ",", Style::punctuation, Attach::previous, false, std::nullopt},
        {{"colon"}, ":", Style::punctuation, Attach::previous, false, std::nullopt},
        {{"semicolon"}, ";", Style::punctuation, Attach::previous, false, std::nullopt},
        {{"semi", "colon"}, ";", Style::punctuation, Attach::previous, false, std::nullopt},
        {{"question", "mark"}, "?", Style::unlessNoun, Attach::previous, true, std::nullopt},
        {{"exclamation", "point"}, "!", Style::unlessNoun, Attach::previous, true, std::nullopt},
        {{"exclamation", "mark"}, "!", Style::unlessNoun, Attach::previous, true, std::nullopt},
        {{"ellipsis"}, "\u2026", Style::unlessNoun, Attach::previous, false, std::nullopt},
        {{"dot", "dot", "dot"}, "\u2026", Style::unlessNoun, Attach::previous, false, std::nullopt},
        {{"dash"}, " - ", Style::unlessNoun, Attach::spaced, false, std::nullopt},
        {{"hyphen"}, "-", Style::unlessNoun, Attach::both, false, std::nullopt},
        {{"at", "sign"}, "@", Style::unlessNoun, Attach::both, false, std::nullopt},
        {{"ampersand"}, " & ", Style::unlessNoun, Attach::spaced, false, std::nullopt},
        {{"open", "paren"}, "(", Style::unlessNoun, Attach::next, false, std::nullopt},
        {{"open", "parenthesis"}, "(", Style::unlessNoun, Attach::next, false, std::nullopt},
        {{"close", "paren"}, ")", Style::unlessNoun, Attach::previous, false, std::nullopt},
        {{"close", "parenthesis"}, ")", Style::unlessNoun, Attach::previous, false, std::nullopt},
        {{"open", "quote"}, "\"", Style::unlessNoun, Attach::next, false, std::nullopt},
        {{"close", "quote"}, "\"", Style::unlessNoun, Attach::previous, false, std::nullopt},
        {{"end", "quote"}, "\"", Style::unlessNoun, Attach::previous, false, std::nullopt},
    };
    return table;
}

// A subset of nounSignals(), kept small so that "first new line" still breaks the line while
// "first comma" stays text.
const WordSet& SpokenCommandTable::layoutNounSignals() {
    static const WordSet words = {
        "the", "a",   "an",    "this", "that",    "these", "those", "my",  "your", "his",
        "her", "its", "our",   "their", "another", "each",  "every", "any", "some", "no",
    };
    return words;
}

// Applies to list commands too, so "the next item" stays text even while a list is open. Words
// such as "trial" and "oxford" are here for the nouns they form with a command word, as in "trial
// period".
const WordSet& SpokenCommandTable::nounSignals() {
    static const WordSet words = {
        "the",      "a",        "an",      "this",     "that",    "these",   "those",       "my",
        "your",     "his",      "her",     "its",      "our",     "their",   "another",     "each",
        "every",    "any",      "some",    "no",       "such",    "which",   "what",        "per",
        "trial",    "grace",    "probation", "probationary", "first", "second", "third",    "last",
        "next",     "previous", "final",   "same",     "long",    "short",   "whole",       "yard",
        "mad",      "quick",    "big",     "little",   "oxford",  "serial",  "missing",     "extra",
        "trailing", "leading",  "inverted", "stray",   "dangling", "double",
    };
    return words;
}

// Only the word directly before the command is looked up, so "add a comma" is caught by
// nounSignals() through "a" instead.
const WordSet& SpokenCommandTable::punctuationVerbs() {
    static const WordSet words = {
        "add",    "adds",      "adding", "put",     "puts",      "putting",  "insert", "inserts", "inserting",
        "remove", "removes",   "removing", "use",   "uses",      "using",    "need",   "needs",   "delete",
        "deletes", "deleting", "missing", "drop",   "dropping",  "replace",  "replacing",
    };
    return words;
}

// Keeps compounds such as "colon cancer" and "comma separated" in words; a period before the same
// words is not held back by this set.
const WordSet& SpokenCommandTable::punctuationFollowers() {
    static const WordSet words = {
        "splice",  "splices", "separated", "delimited", "cancer",   "cleanse", "cleansing",
        "polyp",   "polyps",  "surgery",   "operator",  "placement", "key",
    };
    return words;
}

// The two-word "bullet point" skips this set. "point" is listed because a hyphen stops the
// two-word command from matching, and "bullet-point" then reaches the one-word entry.
const WordSet& SpokenCommandTable::bulletFollowers() {
    static const WordSet words = {
        "points", "lists", "list",  "journal", "train",  "proof",   "wound",
        "wounds", "hole",  "holes", "casing",  "casings", "time",   "point",
    };
    return words;
}

// Consulted only while a list is open, since without one the command is refused before the lookup.
// "item" needs no place here, because "next item" is a command of its own and is tried first.
const WordSet& SpokenCommandTable::nextFollowers() {
    static const WordSet words = {
        "week",    "weekend", "month",     "year",     "time",   "to",       "step",   "steps",
        "door",    "one",     "day",       "morning",  "evening", "few",     "up",     "quarter",
        "monday",  "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "summer",
        "winter",  "spring",  "fall",      "on",       "in",     "round",    "release", "version",
    };
    return words;
}

// Unlike the noun guard, this lookup does not require blanks alone between the two words, so a
// preceding word counts across a typed mark as well.
const WordSet& SpokenCommandTable::nextPrepositions() {
    static const WordSet words = {
        "on",   "in",   "at",   "for",   "until", "till",   "by",     "of",   "to",   "from",  "with", "about",
        "is",   "was",  "be",   "are",   "what's", "whats", "here's", "comes", "came", "see",   "up",
    };
    return words;
}

}  // namespace quillbox
