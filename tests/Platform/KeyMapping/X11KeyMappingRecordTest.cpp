// The rules a key-mapping record read from outside (the root window, a copy
// handed to the guard) must pass before anything is restored from it.

#include <gtest/gtest.h>

#include <string>

#include "Platform/KeyMapping/X11KeyMappingRecord.hpp"

using namespace quillbox;

namespace {

// These usages do not fit in 32 bits, hence int64. In decimal fn is 1095216660483 and f19 is
// 30064771182, the numbers the fraction case below spells out.
constexpr std::int64_t fn = 0xFF00000003, f19 = 0x70000006E, capsLock = 0x700000039, escape = 0x700000029;
// X key symbols, written in decimal in the texts below: xkF13 is 65482 and xkF19 is 65488. xkSmile
// is a Unicode key symbol, 0x1000000 plus the code point 0x263A.
constexpr std::uint32_t xkF13 = 0xFFCA, xkF19 = 0xFFD0, xkSmile = 0x100263A;

// The rules most cases are parsed under: key code 191 stands in for Fn, and fn to f19 is the one
// entry a mapping may hold.
const X11KeyMappingRecord::Rules appRules{191, X11KeyMappingRecord::Entry{fn, f19}};

// extra is spliced in before the closing brace, so it has to bring its own leading comma, as in
// ,"x":1.
std::string entry(std::int64_t src, std::int64_t dst, const std::string& extra = "") {
    return R"({"HIDKeyboardModifierMappingSrc":)" + std::to_string(src) + R"(,"HIDKeyboardModifierMappingDst":)" +
           std::to_string(dst) + extra + "}";
}
// gives and original are raw JSON text, not values, so that a case can pass a quoted number, a
// nested list or an empty list.
std::string key(int keyCode, const std::string& gives, const std::string& original) {
    return R"({"keyCode":)" + std::to_string(keyCode) + R"(,"gives":)" + gives + R"(,"original":)" + original + "}";
}
std::string record(const std::string& mapping, const std::string& keys, const std::string& tail = R"(,"fnStandIn":191)") {
    return R"({"mapping":[)" + mapping + R"(],"keys":[)" + keys + "]" + tail + "}";
}

const std::string ours = entry(fn, f19);
// The changed key that belongs to the mapping in ours: key code 191 now gives 65488 and held
// [65482,0] before.
const std::string f13Key = key(191, std::to_string(xkF19), "[" + std::to_string(xkF13) + ",0]");

}  // namespace

// Besides the parsed fields this checks the round trip: encoding a parsed record and parsing it
// again under the same rules must give an equal record.
TEST(X11KeyMappingRecord, OurOwnRecordsAreTakenWhole) {
    struct Case {
        const char* name;
        std::string text;
        X11KeyMappingRecord expected;
    };
    const Case cases[] = {
        {"applied", record(ours, f13Key),
         {Json::array({{{"HIDKeyboardModifierMappingSrc", fn}, {"HIDKeyboardModifierMappingDst", f19}}}), 191,
          {{191, xkF19, {xkF13, 0}}}}},
        {"restored", record("", ""), {Json::array(), 191, {}}},
        {"restored, no stand-in", record("", "", ""), {Json::array(), std::nullopt, {}}},
        {"a Unicode symbol before", record(ours, key(191, std::to_string(xkF19), "[" + std::to_string(xkSmile) + "]")),
         {Json::array({{{"HIDKeyboardModifierMappingSrc", fn}, {"HIDKeyboardModifierMappingDst", f19}}}), 191,
          {{191, xkF19, {xkSmile}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X11KeyMappingRecord parsed;
        ASSERT_NO_THROW(parsed = X11KeyMappingRecord::parse(c.text, appRules));
        EXPECT_EQ(parsed, c.expected);
        // What the layer writes reads back as itself.
        EXPECT_EQ(X11KeyMappingRecord::parse(parsed.encode(), appRules), parsed);
    }
}

// The exact reason is compared, so a case also pins which rule speaks first when a text breaks
// several. Key code 300 is not a key the mapping changes either, yet the refusal must name the
// range.
TEST(X11KeyMappingRecord, ARecordThatIsNotOursIsRefusedSayingWhy) {
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
        X11KeyMappingRecord::Rules rules = appRules;
    };
    // The symbol the mapping asks of key 191, so that a case using it is refused for its other
    // fault and not for this field.
    const std::string gives = std::to_string(xkF19);
    // The oversized text is a valid record behind 70000 spaces, more than the 65536 bytes of 64
    // KiB, so its length is the sole ground for refusal. The fraction case holds the very numbers
    // of fn and f19, with .0 on the source: equal in value is not enough, the usage must be an
    // integer.
    const Case cases[] = {
        {"too long", std::string(70000, ' ') + record("", ""), "the record is longer than 64 KiB"},
        {"not JSON", "{\"mapping\": [", "the record is not JSON"},
        {"nested deeper", record(ours, key(191, gives, "[[65482]]")), "the record nests deeper than ours"},
        {"a list", "[]", "the record is not of our form"},
        {"another key", record("", "", R"(,"fnStandIn":191,"note":1)"), "the record is not of our form"},
        {"no keys", R"({"mapping":[],"fnStandIn":191})", "the record is not of our form"},
        {"mapping not a list", R"({"mapping":{},"keys":[]})", "the mapping is not a list"},
        {"a foreign entry", record(entry(capsLock, escape), key(66, "65307", "[65509]")),
         "the mapping holds an entry this program does not write"},
        {"ours beside a foreign one", record(ours + "," + entry(capsLock, escape), f13Key),
         "the mapping holds more than our one entry"},
        {"ours twice", record(ours + "," + ours, f13Key), "the mapping holds more than our one entry"},
        {"an entry with more keys", record(entry(fn, f19, R"(,"x":1)"), f13Key),
         "a mapping entry is not a source and a destination"},
        {"a usage as a fraction", record(R"({"HIDKeyboardModifierMappingSrc":1095216660483.0,"HIDKeyboardModifierMappingDst":30064771182})", f13Key),
         "the mapping holds an entry this program does not write"},
        {"an entry where the program writes none", record(ours, f13Key), "the mapping holds an entry this program does not write",
         {191, std::nullopt}},
        {"stand-in out of range", record("", "", R"(,"fnStandIn":-1)"), "the Fn stand-in is not a key code of 8 to 255"},
        {"another stand-in", record("", "", R"(,"fnStandIn":190)"), "the record names another key for Fn"},
        {"key code 300", record(ours, key(300, gives, "[65482]")), "a changed key is not a key code of 8 to 255"},
        {"key code 7", record(ours, key(7, gives, "[65482]")), "a changed key is not a key code of 8 to 255"},
        {"a key the mapping does not change", record(ours, f13Key + "," + key(38, "98", "[97]")),
         "the record names a key the mapping does not change"},
        {"keys on an empty mapping", record("", key(38, "98", "[97]")), "the record names a key the mapping does not change"},
        {"the stand-in twice", record(ours, f13Key + "," + f13Key), "the record names a key twice"},
        {"the stand-in gives a letter", record(ours, key(191, "97", "[65482]")),
         "a changed key gives another symbol than the mapping asks"},
        {"the changed key missing", record(ours, ""), "a key the mapping changes is missing from the record"},
        {"no stand-in for Fn", record(ours, f13Key, ""), "no key stands in for Fn (usage 0xff00000003)",
         {std::nullopt, X11KeyMappingRecord::Entry{fn, f19}}},
        {"a key of another form", record(ours, R"({"keyCode":191,"gives":65488})"), "a changed key is not of our form"},
        {"gives as text", record(ours, key(191, "\"65488\"", "[65482]")), "a changed key gives no key symbol"},
        {"nothing before", record(ours, key(191, gives, "[]")), "a changed key has no list of original symbols"},
        {"a symbol that does not exist", record(ours, key(191, gives, "[11259375]")),
         "an original symbol is not a key symbol"},
        {"a negative symbol", record(ours, key(191, gives, "[-5]")), "an original symbol is not a key symbol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Just Refused is caught. An exception of another type leaves the loop and fails the whole
        // test, so the cases after it do not run.
        try {
            X11KeyMappingRecord::parse(c.text, c.rules);
            ADD_FAILURE() << "taken";
        } catch (const X11KeyMappingRecord::Refused& refused) {
            EXPECT_STREQ(refused.what(), c.reason);
        }
    }
}
