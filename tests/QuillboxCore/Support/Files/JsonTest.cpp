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
        nested["words"] = Json::array({Json{{"confidence", bad}}});
        EXPECT_THROW(dumpJson(nested), JsonError);
        EXPECT_THROW(requireFinite(bad, "x"), JsonError);
    }
}

TEST(Json, ParseErrorsAreJsonErrors) {
    EXPECT_THROW(parseJson("{\"a\":"), JsonError);
    EXPECT_THROW(parseJson(""), JsonError);
    EXPECT_EQ(parseJson(R"({"b":1,"a":2})").begin().key(), "b");
}
