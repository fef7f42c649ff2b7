#pragma once

// What a transform changes in a selection, for the review window: the words
// of the original that the result drops (compared by their letters and
// digits, ignoring case, punctuation and spacing) and the characters of the
// result that the original does not have. Both sides come from a shortest
// edit script; texts over 2,000 characters are not compared. The last answer
// of each side is kept, so drawing again with the same texts costs nothing.
// Callable from any thread.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillbox {

struct SelectionDiff {
    SelectionDiff() = delete;

    struct Segment {
        std::string text;
        bool marked = false;
        bool operator==(const Segment&) const = default;
    };

    // A maximal run of characters that are all whitespace or all not; the key
    // is the run lowercased with only its letters and numbers kept.
    struct Token {
        std::string text;
        bool isWord = false;
        std::string key;
    };

    template <class T>
    struct Locked {
        std::mutex lock;
        T value{};
    };

    struct Entry {
        std::string first;   // the bytes of the side's own text
        std::string second;  // the bytes of the other text
        std::vector<Segment> segments;
    };
    struct Cache {
        std::optional<Entry> original;
        std::optional<Entry> result;
    };

    static constexpr std::size_t maxCharacters = 2000;

    // The original, marked where a word does not survive in the result.
    static std::vector<Segment> originalSegments(std::string_view original, std::string_view result);
    // The result, marked where a character is new.
    static std::vector<Segment> resultSegments(std::string_view result, std::string_view original);

    static std::vector<Token> tokens(std::string_view text);

    // How many comparisons ran since the process started (the cached answers
    // are not counted).
    static std::size_t computations();

private:
    static Locked<Cache>& cache();
};

}  // namespace quillbox
