#pragma once

#include <string>
#include <vector>

#include "QuillboxCore/History/Transcription.hpp"

namespace quillbox {

// One sub-word token as the recogniser reports it. A token that starts a new
// word begins with the word-boundary mark "▁" (U+2581).
struct SubwordUnit {
    std::string text;  // the token, boundary mark included
    double start = 0;  // seconds
    double end = 0;    // seconds
    float confidence = 0;

    bool operator==(const SubwordUnit&) const = default;

    // Joins the tokens, in recognition order, into words. A token starting
    // with the mark (or a space) opens a word unless it is only punctuation or
    // symbols, which stays glued to the word before it (opening brackets and
    // quotes excepted); any other token continues the current word. Empty,
    // "<blank>" and "<pad>" tokens and a bare mark are ignored. A word runs
    // from its first token's start to its last token's end with the lowest
    // confidence of its tokens.
    static std::vector<WordTiming> words(const std::vector<SubwordUnit>& units);
};

}  // namespace quillbox
