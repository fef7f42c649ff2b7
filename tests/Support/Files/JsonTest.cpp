/*
 * Pins the JSON layer's behaviour from both directions: values built in memory are dumped as
 * compact or sorted text, and literal text is parsed, with the sorted writer's output read back to
 * close the loop. Bad numbers and malformed text must surface as JsonError, and text nested past a
 * given limit as JsonDepthError. The tests share no state and can run in any order.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "Support/Json/Json.hpp"
#include "Support/Json/SortedJson.hpp"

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
        // The bad number sits in an object inside an array inside an object, so a check of the top
        // level alone would not throw.
        nested["words"] = Json::array({Json{{"confidence", bad}}});
        EXPECT_THROW(dumpJson(nested), JsonError);
        EXPECT_THROW(requireFinite(bad, "x"), JsonError);
    }
}

TEST(Json, ParseErrorsAreJsonErrors) {
    EXPECT_THROW(parseJson("{\"a\":"), JsonError);
    EXPECT_THROW(parseJson(""), JsonError);
    EXPECT_EQ(parseJson(R"({"b":1,"a":2})").begin().key(), "b");
    // The parser alone would end the text at a NUL byte and take the value
    // before it.
    for (const std::string& text : {std::string("{\"a\":1}\0{\"b\":2}", 15), std::string("[1]\0", 4)}) {
        // The explicit lengths 15 and 4 keep the NUL in the text; without them the strings would
        // end after 7 and 3 bytes and parse.
        EXPECT_THROW(parseJson(text), JsonError);
        EXPECT_THROW(parseJson(text, maxUserJsonDepth), JsonError);
    }
    EXPECT_EQ(parseJson(R"(["\u0000"])")[0], std::string(1, '\0')) << "an escaped NUL is a character";
}

TEST(Json, TheDepthLimitCountsTheOutermostLevelAndStopsDeepText) {
    auto nested = [](std::size_t levels) {
        // Arrays and objects alternate around a number: [{"k":[{"k":0}]}]
        std::string open, close;
        for (std::size_t level = 0; level < levels; ++level) {
            // Closers go in front, so they end in reverse order: three levels give [{"k":[0]}].
            open += level % 2 == 0 ? "[" : "{\"k\":";
            close.insert(0, level % 2 == 0 ? "]" : "}");
        }
        return open + "0" + close;
    };
    // The number itself is not a level: a bare 7 passes a limit of 0, while an empty array already
    // counts as one.
    EXPECT_NO_THROW(parseJson(nested(64), 64));
    EXPECT_NO_THROW(parseJson("7", 0));
    EXPECT_THROW(parseJson("[]", 0), JsonDepthError);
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

TEST(SortedJson, SortedKeysSpacedColonsAndShortestNumbers) {
    Json value = Json::object();
    value["zeta"] = Json::array({0.0, 1734278400.25, 0.1, 7, -2, true, nullptr});
    value["alpha"] = {{"b/c", "a/b \"q\" \u00e9\n"}, {"a", Json::object()}, {"c", Json::array()}};
    EXPECT_EQ(sortedPrettyJson(value),
              "{\n"
              "  \"alpha\" : {\n"
              "    \"a\" : {},\n"
              "    \"b/c\" : \"a/b \\\"q\\\" \u00e9\\n\",\n"
              "    \"c\" : []\n"
              "  },\n"
              "  \"zeta\" : [\n"
              "    0,\n"
              "    1734278400.25,\n"
              "    0.1,\n"
              "    7,\n"
              "    -2,\n"
              "    true,\n"
              "    null\n"
              "  ]\n"
              "}");
    const Json reread = parseJson(sortedPrettyJson(value));
    // 0.0 was written as 0, so this equality must not depend on the number keeping its decimal
    // point.
    EXPECT_EQ(reread["zeta"], value["zeta"]);
    EXPECT_EQ(reread["alpha"]["b/c"], value["alpha"]["b/c"]);
    EXPECT_THROW(sortedPrettyJson(Json(std::nan(""))), JsonError);
}
