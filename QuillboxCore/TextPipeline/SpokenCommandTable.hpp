#pragma once

// The vocabulary of spoken commands: words that stand for a layout, a
// punctuation mark or a list marker ("new line", "comma", "bullet point"),
// and the word sets that tell a command from the same words used as text.

#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct SpokenCommand {
    // Which guards and extra rules of the spoken-command stage apply.
    enum class Style { layout, clauseEnd, punctuation, unlessNoun, list };
    // How the output joins the text on its left and right.
    enum class Attach { previous, next, both, spaced, newline };
    // What a list command does to the open list.
    enum class ListAction { bullet, newBullet, numbered, nextItem, next, end };

    std::vector<std::string> words;  // the spoken words, lower case, one word each
    std::string output;              // the text written in their place (not read for list commands)
    Style style = Style::unlessNoun;
    Attach attach = Attach::previous;
    bool endsSentence = false;              // capitalise the first word after the command
    std::optional<ListAction> list;         // present for list commands only

    SpokenCommand(std::vector<std::string> words, std::string output, Style style, Attach attach, bool endsSentence,
                  std::optional<ListAction> list)
        : words(std::move(words)),
          output(std::move(output)),
          style(style),
          attach(attach),
          endsSentence(endsSentence),
          list(list) {}

    bool operator==(const SpokenCommand&) const = default;
};

// The fixed command table and its guard sets; each is built once, on first
// use, and read-only afterwards.
struct SpokenCommandTable {
    SpokenCommandTable() = delete;

    // The 34 commands in table order.
    static const std::vector<SpokenCommand>& entries();

    // A layout command right after one of these (across blanks) is text: "the new line".
    static const WordSet& layoutNounSignals();
    // Any other command right after one of these (across blanks) is text: "the period", "oxford comma".
    static const WordSet& nounSignals();
    // A comma, colon or semicolon right after one of these is text: "add comma".
    static const WordSet& punctuationVerbs();
    // A comma, colon or semicolon right before one of these is text: "comma splice".
    static const WordSet& punctuationFollowers();
    // The one-word "bullet" before one of these is text: "bullet train".
    static const WordSet& bulletFollowers();
    // The one-word "next" before one of these is text: "next week".
    static const WordSet& nextFollowers();
    // The one-word "next" after one of these is text: "what's next".
    static const WordSet& nextPrepositions();
};

}  // namespace quillbox
