/*
 * Holds the English number words in lower case, with their values, in tables that are built on the
 * first call and then shared by reference, plus one test that looks a word up across the cardinal
 * tables.
 */
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

const WordValues& spokenUnits() {
    static const WordValues table = {
        {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5},
        {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9},
    };
    return table;
}

const WordValues& spokenTeens() {
    static const WordValues table = {
        {"ten", 10},      {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
        {"fifteen", 15},  {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
    };
    return table;
}

// Holds the misspelling "fourty" beside "forty", both as 40, so either one passes
// isSpokenNumberWord().
const WordValues& spokenTens() {
    static const WordValues table = {
        {"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fourty", 40}, {"fifty", 50},
        {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90},
    };
    return table;
}

const WordValues& spokenScales() {
    static const WordValues table = {
        {"thousand", 1000},
        {"million", 1000000},
        {"billion", 1000000000},
    };
    return table;
}

// These carry no values, and isSpokenNumberWord() does not look here, so "third" is not a number
// word to it.
const WordSet& ordinalWords() {
    static const WordSet words = {
        "first",       "second",      "third",      "fourth",     "fifth",      "sixth",
        "seventh",     "eighth",      "ninth",      "tenth",      "eleventh",   "twelfth",
        "thirteenth",  "fourteenth",  "fifteenth",  "sixteenth",  "seventeenth", "eighteenth",
        "nineteenth",  "twentieth",   "thirtieth",  "fortieth",   "fiftieth",   "sixtieth",
        "seventieth",  "eightieth",   "ninetieth",  "hundredth",  "thousandth", "millionth",
    };
    return words;
}

bool isSpokenNumberWord(std::string_view word) {
    // "zero" and "hundred" stand in none of the value tables, so they are tested by name. A joined
    // form such as "twenty-one" has no entry and gives false.
    if (word == "zero" || word == "hundred") return true;
    return spokenUnits().contains(word) || spokenTeens().contains(word) || spokenTens().contains(word) ||
           spokenScales().contains(word);
}

}  // namespace quillbox
