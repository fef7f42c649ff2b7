/*
 * Runs a table of texts through the whitespace normalizer and compares the exact output. Runs of
 * blanks shrink to one space, while line breaks are kept as they came and lose the blanks around
 * them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuillboxCore/TextPipeline/WhitespaceNormalizer.hpp"

using namespace quillbox;

TEST(WhitespaceNormalizer, NormalisesTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A space before punctuation goes only where the mark really ends something: "note : here"
    // closes up, but "note :here", ":)", ".txt" and "../dir" keep theirs. A text of blanks alone
    // becomes empty, unless it holds a newline, which stays.
    const std::vector<Case> cases = {
        {"one   two", "one two"},
        {"one\ttwo", "one two"},
        {"one\u00A0two", "one two"},
        {"  one two  ", "one two"},
        {"one  \n  two", "one\ntwo"},
        {"one\n\ntwo", "one\n\ntwo"},
        {"one \r\n two", "one\r\ntwo"},
        {"\n one", "\none"},
        {"hi , there ? yes ! (a ) wait \u2026", "hi, there? yes! (a) wait\u2026"},
        {"( inside )", "(inside)"},
        {"note : here", "note: here"},
        {"note :here", "note :here"},
        {"at :3", "at :3"},
        {"ok :_x", "ok :_x"},
        {"wink ;) smile :) frown :(", "wink ;) smile :) frown :("},
        {"a ; b", "a; b"},
        {"end ;", "end;"},
        {"stop .", "stop."},
        {"wait ...", "wait..."},
        {"wait ... more", "wait... more"},
        {"file .txt", "file .txt"},
        {"num .5", "num .5"},
        {"go ./run", "go ./run"},
        {"up ../dir", "up ../dir"},
        {"so . then", "so. then"},
        {"so .,", "so.,"},
        {" \t\n ", "\n"},
        {"   ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(WhitespaceNormalizer().apply(c.in), c.out) << c.in;
}
