/*
 * Checks the JSON helpers at their edges. dumpJson has to write compact text in insertion order
 * and refuse numbers JSON cannot hold, while parseJson has to turn broken or too deeply nested
 * text into exceptions. The depth test generates its own input, so the limit can be probed exactly
 * and far beyond.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "QuillboxCore/Support/Json/Json.hpp"

using namespace quillbox;

TEST(Json, KeepsKeyOrderAndWritesCompactly) {
    Json value;
    value["word"] = "hi";
    value["start"] = 0.5;
    value["end"] = 1;
    EXPECT_EQ(dumpJson(value), R"({"word":"hi","start":0.5,"end":1})");
}

TEST(Json, RefusesNonFiniteNumbersAnywhere) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        Json nested = Json::object();
        // The bad number sits inside an object, an array and an object, so a check of the top
        // level alone would miss it.
        nested["words"] = Json::array({Json{{"confidence", bad}}});
        EXPECT_THROW(dumpJson(nested), JsonError);
        EXPECT_THROW(requireFinite(bad, "x"), JsonError);
    }
}

TEST(Json, ParseErrorsAreJsonErrors) {
    EXPECT_THROW(parseJson("{\"a\":"), JsonError);
    EXPECT_THROW(parseJson(""), JsonError);
    // A sorted map would put "a" first; getting "b" shows that parsing keeps the source order too.
    EXPECT_EQ(parseJson(R"({"b":1,"a":2})").begin().key(), "b");
}

TEST(Json, TheDepthLimitCountsTheOutermostLevelAndStopsDeepText) {
    // Each closer goes to the front of close, so the closers mirror the openers: nested(3) gives
    // [{"k":[0]}].
    auto nested = [](std::size_t levels) {
        // Arrays and objects alternate around a number: [{"k":[{"k":0}]}]
        std::string open, close;
        for (std::size_t level = 0; level < levels; ++level) {
            open += level % 2 == 0 ? "[" : "{\"k\":";
            close.insert(0, level % 2 == 0 ? "]" : "}");
        }
        return open + "0" + close;
    };
    EXPECT_NO_THROW(parseJson(nested(64), 64));
    EXPECT_NO_THROW(parseJson("7", 0));
    EXPECT_THROW(parseJson("[]", 0), JsonDepthError);
    // With 65 levels the innermost container is an array, with 66 an object, so both kinds meet
    // the limit.
    for (std::size_t levels : {65u, 66u, 20'000u}) {
        try {
            parseJson(nested(levels), 64);
            ADD_FAILURE() << levels << " levels parsed";
        } catch (const JsonDepthError& error) {
            EXPECT_STREQ(error.what(), "JSON nested deeper than 64 levels");
        }
    }
    // Malformed text stays a plain parse error.
    EXPECT_THROW(parseJson("[[", 64), JsonError);
}
