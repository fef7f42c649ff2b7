/*
 * Checks that spoken triggers are replaced by stored expansions, with {date} and {clipboard}
 * filled in on the way. The expander helper fixes the instant and the date text, so results don't
 * vary with the clock or the machine's locale. The tests of the default date formatter do depend
 * on ICU's process-wide defaults, and set and restore those themselves. The rest covers trigger
 * lookup, Unicode equivalence and the JSON form of a Snippet.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/SnippetExpander.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

// 2024-01-05 12:30:00 UTC.
const Instant fixedNow = instantFromSecondsSince1970(1704457800);

// Ignores its argument, which keeps the table independent of time zone and locale; that the right
// instant is passed on is checked separately with a counting formatter.
std::string fixedDate(Instant) { return "5 Jan 2024"; }

SnippetExpander expander(std::vector<Snippet> snippets, std::optional<std::string> clipboard = std::nullopt) {
    return SnippetExpander(std::move(snippets), fixedNow, std::move(clipboard), fixedDate);
}

// Takes the trigger as the snippet spells it, not as the text does: for the snippet "Twice"
// matched by "twice", the note says "Twice".
const std::string noClipboardNote(const std::string& trigger) {
    return "snippet \"" + trigger + "\": {clipboard} had nothing to paste, expanded to empty";
}

// Sets ICU's default locale and time zone for one test and puts the old ones back.
class DefaultLocale {
public:
    // The initialisers save both old defaults before the body replaces them. createDefault returns
    // a zone the caller owns, and adoptDefault takes ownership of the one it is given.
    DefaultLocale(const char* locale, const char* zone)
        : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()) {
        // ICU calls do nothing if the status passed in already holds a failure, so it has to start
        // as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~DefaultLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
        // Hands the saved zone back to ICU, which owns it from then on, so it must not be deleted
        // here. For the same reason an object of this class must not be copied: two destructors
        // would give away the same pointer.
        icu::TimeZone::adoptDefault(zone_);
    }

private:
    icu::Locale locale_;
    icu::TimeZone* zone_;
};

}  // namespace

TEST(SnippetExpander, ApplyTable) {
    struct Case {
        const char* name;
        std::vector<Snippet> snippets;
        std::optional<std::string> clipboard;
        std::string text;
        StageResult result;
    };
    // An expansion that renders to nothing is recorded as a deletion with no new text, not as a
    // replacement by "". The delta is new words minus matched words: "my address" has two and its
    // expansion four, giving 2. In the last row the output keeps the spaces around " be right back
    // ", but the edit records the text without them, so its delta is 3 - 1 = 2.
    const std::vector<Case> cases = {
        {"a multi-line expansion",
         {{"my address", "1 Main Street\nSpringfield"}},
         std::nullopt,
         "send it to my address please",
         {"send it to 1 Main Street\nSpringfield please",
          {edit("snippet", Kind::replace, "my address", "1 Main Street\nSpringfield", 2, 11)},
          {}}},
        {"the expansion keeps its own case",
         {{"sig", "Best,\nSam"}},
         std::nullopt,
         "Sig",
         {"Best,\nSam", {edit("snippet", Kind::replace, "Sig", "Best,\nSam", 1, 0)}, {}}},
        {"the match must end at a non-word character", {{"sig", "Best,\nSam"}}, std::nullopt, "signature",
         {"signature", {}, {}}},
        {"date placeholder",
         {{"today", "Today is {date}."}},
         std::nullopt,
         "today",
         {"Today is 5 Jan 2024.", {edit("snippet", Kind::replace, "today", "Today is 5 Jan 2024.", 4, 0)}, {}}},
        {"placeholder names ignore case",
         {{"today", "{DATE}/{Date}"}},
         std::nullopt,
         "today",
         {"5 Jan 2024/5 Jan 2024", {edit("snippet", Kind::replace, "today", "5 Jan 2024/5 Jan 2024", 4, 0)}, {}}},
        {"no clipboard: empty, a delete and a note",
         {{"paste it", "{clipboard}"}},
         std::nullopt,
         "now paste it",
         {"now ", {edit("snippet", Kind::delete_, "paste it", std::nullopt, -2, 4)}, {noClipboardNote("paste it")}}},
        {"every absent clipboard placeholder adds its note",
         {{"Twice", "{clipboard}-{CLIPBOARD}"}},
         std::nullopt,
         "twice",
         {"-", {edit("snippet", Kind::replace, "twice", "-", 0, 0)}, {noClipboardNote("Twice"), noClipboardNote("Twice")}}},
        {"the clipboard text",
         {{"paste it", "[{clipboard}]"}},
         "a\nb",
         "paste it",
         {"[a\nb]", {edit("snippet", Kind::replace, "paste it", "[a\nb]", 0, 0)}, {}}},
        {"an empty clipboard text", {{"paste it", "{clipboard}"}}, "", "paste it",
         {"", {edit("snippet", Kind::delete_, "paste it", std::nullopt, -2, 0)}, {}}},
        {"unknown placeholders and unclosed braces stay",
         {{"x", "{name} { {} {abcdefghijklm} {{date} {date"}},
         std::nullopt,
         "x",
         {"{name} { {} {abcdefghijklm} {5 Jan 2024 {date",
          {edit("snippet", Kind::replace, "x", "{name} { {} {abcdefghijklm} {5 Jan 2024 {date", 7, 0)},
          {}}},
        {"spaces inside the braces make no placeholder", {{"x", "{ date }"}}, std::nullopt, "x",
         {"{ date }", {edit("snippet", Kind::replace, "x", "{ date }", 2, 0)}, {}}},
        {"a closing brace eleven characters on still counts", {{"x", "{clipboard}|{abcdefghij}"}}, "c", "x",
         {"c|{abcdefghij}", {edit("snippet", Kind::replace, "x", "c|{abcdefghij}", 0, 0)}, {}}},
        {"triggers differing only in case: the first is used",
         {{"sig", "A"}, {"SIG", "B"}},
         std::nullopt,
         "sig SIG",
         {"A A", {edit("snippet", Kind::replace, "sig", "A", 0, 0), edit("snippet", Kind::replace, "SIG", "A", 0, 4)}, {}}},
        {"a blank trigger is ignored", {{"  ", "NEVER"}}, std::nullopt, "a  b", {"a  b", {}, {}}},
        {"expansions are not searched again",
         {{"one", "two"}, {"two", "three"}},
         std::nullopt,
         "one",
         {"two", {edit("snippet", Kind::replace, "one", "two", 0, 0)}, {}}},
        {"an expansion equal to the matched text records nothing", {{"ok", "OK"}}, std::nullopt, "say OK",
         {"say OK", {}, {}}},
        {"empty text", {{"a", "b"}}, std::nullopt, "", {"", {}, {}}},
        {"no snippets", {}, std::nullopt, "a b", {"a b", {}, {}}},
        {"the spaces around a trigger stay",
         {{"brb", " be right back "}},
         std::nullopt,
         "ok brb.",
         {"ok  be right back .", {edit("snippet", Kind::replace, "brb", "be right back", 2, 3)}, {}}},
    };
    for (const Case& c : cases) {
        // Compares text, edits and notes together, and prints the row's name because many rows
        // share the same input.
        EXPECT_EQ(expander(c.snippets, c.clipboard).apply(c.text), c.result) << c.name;
    }
}

TEST(SnippetExpander, RenderCallsTheFormatterForEveryDate) {
    int calls = 0;
    // The lambda numbers its calls, so the rendered text itself shows that each {date} called the
    // formatter anew instead of reusing a first result.
    const SnippetExpander counting({}, fixedNow, std::nullopt, [&](Instant instant) {
        ++calls;
        EXPECT_EQ(instant, fixedNow);
        return std::to_string(calls);
    });
    std::vector<std::string> notes = {"earlier"};
    // The trailing space is what stands before the absent clipboard, which renders as nothing.
    EXPECT_EQ(counting.render(Snippet("t", "{date} {date} {clipboard}"), notes), "1 2 ");
    // Notes are appended to the caller's vector, so the entry that was there already must survive
    // in front.
    EXPECT_EQ(notes, (std::vector<std::string>{"earlier", noClipboardNote("t")}));
    EXPECT_EQ(counting.render(Snippet("t", ""), notes), "");
}

TEST(SnippetExpander, MatchingTriggers) {
    const SnippetExpander sig = expander({{"  ", "x"}, {"Sig", "Best"}, {"my sig", "Yours"}});
    // Triggers come back in the snippets' own spelling, one for each occurrence and in text order.
    // "MY  SIG" gives "my sig" alone, without a further "Sig" for the word inside it.
    EXPECT_EQ(sig.matchingTriggers("sig and sig, then MY  SIG"), (std::vector<std::string>{"Sig", "Sig", "my sig"}));
    EXPECT_TRUE(sig.matchingTriggers("").empty());
    EXPECT_TRUE(expander({}).matchingTriggers("sig").empty());
    // Three snippets went in, but the one with the blank trigger isn't kept.
    EXPECT_EQ(sig.snippets().size(), 2u);
}

TEST(SnippetExpander, CanonicallyEquivalentInputsGiveTheSameResult) {
    const SnippetExpander cafe = expander({{"caf\u00E9 order", "one flat white"}});
    const StageResult composed = cafe.apply("my caf\u00E9 order");
    EXPECT_EQ(composed.text, "my one flat white");
    // Comparing whole results means that the recorded edits have to agree as well, not just the
    // text.
    EXPECT_EQ(cafe.apply("my cafe\u0301 order"), composed);
}

TEST(SnippetExpander, DefaultDateFormatterUsesTheLocaleAndZone) {
    {
        // The enclosing block ends this object's life, and so restores the old defaults, before
        // the next pair is set.
        const DefaultLocale locale("en_US", "UTC");
        EXPECT_EQ(SnippetExpander::defaultDateFormatter(fixedNow), "January 5, 2024");
        // Late in the evening of the 5th in New York is the 6th in UTC.
        EXPECT_EQ(SnippetExpander::defaultDateFormatter(instantFromSecondsSince1970(1704508200)), "January 6, 2024");
    }
    {
        const DefaultLocale locale("de_DE", "America/New_York");
        // The same instant as above is 02:30 UTC on the 6th and 21:30 on the 5th in New York, so
        // this fails if the zone is ignored.
        EXPECT_EQ(SnippetExpander::defaultDateFormatter(instantFromSecondsSince1970(1704508200)), "5. Januar 2024");
    }
    const DefaultLocale locale("en_US", "UTC");
    // A null formatter selects the default one, which is why this case needs a fixed locale and
    // zone too.
    const SnippetExpander withDefault({{"today", "{date}"}}, fixedNow, std::nullopt, nullptr);
    EXPECT_EQ(withDefault.apply("today").text, "January 5, 2024");
}

TEST(Snippet, EqualityHashingAndJson) {
    EXPECT_EQ(Snippet("caf\u00E9", "x"), Snippet("cafe\u0301", "x"));
    // Equality respects case, unlike the matching of triggers in a text.
    EXPECT_NE(Snippet("sig", "x"), Snippet("Sig", "x"));
    const std::unordered_set<Snippet> set = {Snippet("caf\u00E9", "x"), Snippet("cafe\u0301", "x")};
    // The set can merge the two spellings only if equal snippets also hash alike, so the hash must
    // treat equivalent characters as equal too.
    EXPECT_EQ(set.size(), 1u);

    EXPECT_EQ(dumpJson(Json(Snippet("sig", "Best,\nSam"))), R"({"trigger":"sig","expansion":"Best,\nSam"})");
    // Key order doesn't matter and an unknown key is ignored, but the rows below show that both
    // fields must be present, that the expansion must be a string and that a bare string is
    // refused.
    EXPECT_EQ(parseJson(R"({"expansion": "b", "trigger": "a", "other": null})").get<Snippet>(), Snippet("a", "b"));
    for (const char* bad : {R"({"trigger": "a"})", R"({"trigger": "a", "expansion": 2})", R"({"expansion": "b"})",
                            R"("a")"}) {
        EXPECT_THROW(parseJson(bad).get<Snippet>(), nlohmann::json::exception) << bad;
    }
}
