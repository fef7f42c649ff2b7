/*
 * Checks how the pipeline driver picks, orders, times and records its stages, and how the
 * dictionary, snippets, protected words and caret context reach them. Small helpers build an input
 * with chosen switches, and most tests compare the text, edits and trace of one run with exact
 * values. A fixed date and a one-word tagger keep the results the same on every machine. The later
 * tests cover the cut of the caret context and the search for names in it.
 */
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "Platform/LexicalTagger/Fake/FakeLexicalTagger.hpp"
#include "QuillboxCore/TextPipeline/NameHints.hpp"
#include "QuillboxCore/TextPipeline/TextPipeline.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

// The date formatter ignores its instant and the tagger is given one word, so results depend
// neither on the day nor on a platform tagger.
TextPipeline pipeline() {
    return TextPipeline(std::make_shared<SpokenNumberFormatter>(), [](Instant) { return std::string("1 May 2025"); },
                        std::make_shared<FakeLexicalTagger>(std::unordered_map<std::string, LexicalClass>{{"great", LexicalClass::adjective}}));
}

TextPipelineInput input(std::string text, TextPipelineOptions options) {
    TextPipelineInput in;
    in.text = std::move(text);
    in.options = options;
    return in;
}

// Takes a pointer to a member so that a test can name the single switch it wants. It starts from
// none(), whose style is formal, and so the style stage stays out of the run as well.
TextPipelineOptions only(bool TextPipelineOptions::*flag) {
    TextPipelineOptions options = TextPipelineOptions::none();
    options.*flag = true;
    return options;
}

// Keeps order and repeats: two stages with the same name give two entries here but a single one in
// timedNames.
std::vector<std::string> traceNames(const TextPipeline::TracedResult& run) {
    std::vector<std::string> names;
    for (const TextPipeline::StageTrace& record : run.trace) names.push_back(record.stage);
    return names;
}

// Durations differ between runs, so only their names are returned for comparison. The values are
// merely checked not to be negative.
std::set<std::string> timedNames(const TextPipelineResult& result) {
    std::set<std::string> names;
    for (const auto& [name, millis] : result.stageMillis) {
        EXPECT_GE(millis, 0.0) << name;
        names.insert(name);
    }
    return names;
}

// A recording number formatter: proves which text the number stage asked about.
class RecordingFormatter final : public NumberFormatting {
public:
    // Answers with an insertion of "#" at the empty range 0 to 0 whatever the text is, so the mark
    // in the output proves that the returned span was applied.
    std::vector<TextSpan> spans(std::string_view in) const override {
        // Stores an owned copy, since the view may not outlive the call. The list is mutable
        // because the interface makes this method const.
        seen.emplace_back(in);
        return {TextSpan(OffsetRange{0, 0}, std::nullopt, "#")};
    }
    mutable std::vector<std::string> seen;
};

}  // namespace

TEST(TextPipelineOptions, AllAndNone) {
    const TextPipelineOptions all = TextPipelineOptions::all();
    EXPECT_TRUE(all.fillers && all.spokenCommands && all.selfCorrection && all.countedLists && all.notation &&
                all.numbers && all.dictionary && all.snippets && all.blend && all.whitespace && all.profanity);
    // Style is not an on/off switch: all() and none() both leave it formal, and they differ only
    // in the flags.
    EXPECT_EQ(all.style, StyleOptions::formal());
    const TextPipelineOptions none = TextPipelineOptions::none();
    EXPECT_FALSE(none.fillers || none.spokenCommands || none.selfCorrection || none.countedLists || none.notation ||
                 none.numbers || none.dictionary || none.snippets || none.blend || none.whitespace || none.profanity);
    EXPECT_EQ(none.style, StyleOptions::formal());
    EXPECT_NE(all, none);
}

// With no switch on and the formal style, text comes back untouched, even when it is blank. As
// soon as something is switched on, blank text gives an empty result with no trace and no times.
TEST(TextPipeline, NoOptionsVersusBlankText) {
    const TextPipeline p = pipeline();
    EXPECT_EQ(p.runTraced(input("   ", TextPipelineOptions::none())),
              (TextPipeline::TracedResult{{"   ", {}, {}, {}}, {}}));
    EXPECT_EQ(p.run(input(" Um  hello ", TextPipelineOptions::none())), (TextPipelineResult{" Um  hello ", {}, {}, {}}));
    // Line breaks, tabs and the no-break space count as blank too, and one switch is enough to
    // turn such text into the empty result.
    for (const std::string& blank : {std::string("   "), std::string(""), std::string(" \n\t\u00A0\r\n")}) {
        EXPECT_EQ(p.runTraced(input(blank, TextPipelineOptions::all())), TextPipeline::TracedResult{}) << blank;
        EXPECT_EQ(p.runTraced(input(blank, only(&TextPipelineOptions::whitespace))), TextPipeline::TracedResult{});
    }
    // A style other than formal counts as something switched on, so blank text becomes empty here
    // although every flag is off.
    TextPipelineOptions casualOnly = TextPipelineOptions::none();
    casualOnly.style = options(StylePreset::casual);
    EXPECT_EQ(p.run(input("  ", casualOnly)), TextPipelineResult{});
}

TEST(TextPipeline, OnlyTheStyleStageRunsForACasualStyleWithoutSwitches) {
    TextPipelineOptions options = TextPipelineOptions::none();
    options.style = quillbox::options(StylePreset::casual);
    const TextPipeline::TracedResult run = pipeline().runTraced(input("See you soon.", options));
    EXPECT_EQ(run.result.text, "See you soon");
    EXPECT_EQ(timedNames(run.result), (std::set<std::string>{"style"}));
    EXPECT_EQ(traceNames(run), (std::vector<std::string>{"style"}));
    // The stage is timed and traced as "style", but its edit carries the name "blend". Position 8
    // is the offset of "soon." after the eight characters of "See you ".
    EXPECT_EQ(run.result.edits, (std::vector<EditOp>{edit("blend", Kind::replace, "soon.", "soon", 0, 8)}));
}

// The filler and profanity switches both report as "filler", and spoken commands and counted lists
// both as "spoken command". The trace keeps one record per stage run, while the times have one
// entry per name.
TEST(TextPipeline, StagesSharingANameSumTheirTimes) {
    TextPipelineOptions options = TextPipelineOptions::none();
    options.fillers = true;
    options.profanity = true;
    const TextPipeline::TracedResult run = pipeline().runTraced(input("um that was fucking great", options));
    EXPECT_EQ(run.result.text, "That was great");
    EXPECT_EQ(traceNames(run), (std::vector<std::string>{"filler", "filler"}));
    EXPECT_EQ(timedNames(run.result), (std::set<std::string>{"filler"}));
    // An assertion rather than an expectation, because the lines below index both records and
    // would read past the end of a shorter trace.
    ASSERT_EQ(run.trace.size(), 2U);
    EXPECT_EQ(run.trace[0].input, "um that was fucking great");
    // Each stage works on the text the stage before it left, not on the original input.
    EXPECT_EQ(run.trace[0].output, run.trace[1].input);
    EXPECT_EQ(run.trace[1].output, "That was great");

    options = TextPipelineOptions::none();
    options.spokenCommands = true;
    options.countedLists = true;
    const TextPipeline::TracedResult commands = pipeline().runTraced(input("milk comma eggs", options));
    EXPECT_EQ(traceNames(commands), (std::vector<std::string>{"spoken command", "spoken command"}));
    EXPECT_EQ(timedNames(commands.result), (std::set<std::string>{"spoken command"}));
}

TEST(TextPipeline, ProfanityRunsOnlyWithTheFormalStyle) {
    TextPipelineOptions options = only(&TextPipelineOptions::profanity);
    // Removing the phrase also takes its comma, and the word that now comes first gets a capital.
    EXPECT_EQ(pipeline().run(input("holy shit, done", options)).text, "Done");
    for (StylePreset preset : {StylePreset::casual, StylePreset::veryCasual}) {
        options.style = quillbox::options(preset);
        const TextPipeline::TracedResult run = pipeline().runTraced(input("holy shit, done", options));
        EXPECT_EQ(traceNames(run), (std::vector<std::string>{"style"}));
        EXPECT_EQ(run.result.text, "holy shit, done");
    }
    // A style built by hand shuts out the profanity stage just as the casual presets do; what
    // matters is that it differs from formal.
    options.style = StyleOptions(Capitalisation::lowercase, EndingPunctuation::keep);
    EXPECT_EQ(traceNames(pipeline().runTraced(input("holy shit", options))), (std::vector<std::string>{"style"}));
}

// A switch alone does not run these two stages. With no rules and no snippets they are left out of
// both the trace and the times, rather than run without effect.
TEST(TextPipeline, EmptyListsSkipTheirStages) {
    TextPipelineOptions options = TextPipelineOptions::none();
    options.dictionary = true;
    options.snippets = true;
    const TextPipeline::TracedResult run = pipeline().runTraced(input("hello", options));
    EXPECT_TRUE(run.trace.empty());
    EXPECT_TRUE(run.result.stageMillis.empty());
    EXPECT_EQ(run.result.text, "hello");
}

TEST(TextPipeline, AllStagesInOrder) {
    TextPipelineInput in = input("um so the A P I costs twenty dollars  ,  see sig", TextPipelineOptions::all());
    // The rule changes only the case of a word, which is enough to leave a visible dictionary edit
    // in the result.
    in.dictionary = {DictionaryRule("costs", "Costs", false)};
    in.snippets = {Snippet("sig", "Best, Sam")};
    // The text before the caret does not end a sentence, so the inserted text must begin with a
    // small letter: the result starts with "so", not "So".
    in.context = InsertionContext("I said", std::nullopt);
    const TextPipeline::TracedResult run = pipeline().runTraced(in);
    // Eleven records, one for each switch. The second "filler" is the profanity stage, which runs
    // after the dictionary and the snippets and so sees the text they wrote.
    EXPECT_EQ(traceNames(run), (std::vector<std::string>{"filler", "spoken command", "self-correction", "spoken command",
                                                         "notation", "number format", "dictionary", "snippet", "filler",
                                                         "blend", "whitespace"}));
    // Nine names for eleven records, since two names are each used by two stages.
    EXPECT_EQ(timedNames(run.result), (std::set<std::string>{"filler", "spoken command", "self-correction", "notation",
                                                              "number format", "dictionary", "snippet", "blend",
                                                              "whitespace"}));
    EXPECT_EQ(run.result.text, "so the API Costs $20, see Best, Sam");
    // Edits keep the order of the stages that made them.
    std::vector<std::string> stages;
    // Folds neighbouring edits of one stage into a single name, so the list shows the order of the
    // stages and not the number of edits. Stages that changed nothing do not appear.
    for (const EditOp& e : run.result.edits) {
        if (stages.empty() || stages.back() != e.stage) stages.push_back(e.stage);
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"filler", "notation", "number format", "dictionary", "snippet", "blend"}));
    // The whitespace stage adds no edits and keeps none in its record.
    EXPECT_TRUE(run.trace.back().edits.empty());
    // The two spaces before the comma and the two after it give this stage something to change, so
    // an empty edit list is not simply the sign of an idle stage.
    EXPECT_NE(run.trace.back().input, run.trace.back().output);
    // Every record's edits are the result's edits, stage by stage.
    std::vector<EditOp> fromTrace;
    for (const auto& record : run.trace) fromTrace.insert(fromTrace.end(), record.edits.begin(), record.edits.end());
    EXPECT_EQ(fromTrace, run.result.edits);
    // The untraced run must agree with the traced one in text, edits and notes, here with a
    // freshly built pipeline.
    TextPipelineResult again = pipeline().run(in);
    again.stageMillis = run.result.stageMillis;  // times differ from run to run
    EXPECT_EQ(again, run.result);
}

TEST(TextPipeline, NumberStageUsesTheFormatterOverTheCurrentText) {
    const auto formatter = std::make_shared<RecordingFormatter>();
    // The date formatter and the tagger may be null when the stages in use do not need them.
    const TextPipeline p(formatter, nullptr, nullptr);
    TextPipelineOptions options = only(&TextPipelineOptions::numbers);
    options.fillers = true;
    const TextPipelineResult result = p.run(input("um twelve", options));
    // The filler stage has already removed "um" and raised the first letter, so the formatter is
    // asked once and sees "Twelve".
    EXPECT_EQ(formatter->seen, (std::vector<std::string>{"Twelve"}));
    EXPECT_EQ(result.text, "#Twelve");
    // An insertion has no old text, hence the missing value. It is recorded with a delta of 1,
    // while the replacement of "twelve" by "12" below has a delta of 0.
    EXPECT_EQ(result.edits.back(), edit("number format", Kind::insert, std::nullopt, "#", 1, 0));
    // The default formatter.
    EXPECT_EQ(TextPipeline(nullptr, nullptr, nullptr).run(input("twelve apples", only(&TextPipelineOptions::numbers))).edits,
              (std::vector<EditOp>{edit("number format", Kind::replace, "twelve", "12", 0, 0)}));
}

TEST(TextPipeline, SnippetsGetTheDateFormatterAndNotes) {
    TextPipelineInput in = input("today sig", only(&TextPipelineOptions::snippets));
    in.snippets = {Snippet("today", "{date}"), Snippet("sig", "{clipboard}")};
    const TextPipelineResult result = pipeline().run(in);
    // The missing clipboard expands to nothing. The space that stood before "sig" stays because
    // the whitespace stage is off.
    EXPECT_EQ(result.text, "1 May 2025 ");
    // The size is asserted first because the next line reads the only note, which must name the
    // snippet whose clipboard was missing.
    ASSERT_EQ(result.notes.size(), 1U);
    EXPECT_NE(result.notes[0].find("sig"), std::string::npos);
}

TEST(TextPipeline, ProtectedWordsAndPhrasesReachTheirStages) {
    // The profanity stage: the input's words and phrases, and the saved spellings only with their switch.
    TextPipelineInput in = input("my shit and your crap", only(&TextPipelineOptions::profanity));
    // The protected entry is matched without regard to case, and its first word alone shields
    // "shit" in another context. "crap" is not covered and becomes "junk".
    in.protectedWords = {"Shit happens"};
    EXPECT_EQ(pipeline().run(in).text, "my shit and your junk");
    in.protectedWords = {};
    // A phrase shields its words where the whole phrase occurs, so "your crap" stays while "shit"
    // becomes "stuff".
    in.protectedPhrases = {"your crap"};
    EXPECT_EQ(pipeline().run(in).text, "my stuff and your crap");
    in.protectedPhrases = {};
    // The rule writes "crap", but with the dictionary switch off it protects nothing. Turning the
    // switch on below makes the written form count, although the rule's spoken form is not in the
    // text.
    in.dictionary = {DictionaryRule("krap", "crap", false)};
    EXPECT_EQ(pipeline().run(in).text, "my stuff and your junk");
    in.options.dictionary = true;
    EXPECT_EQ(pipeline().run(in).text, "my stuff and your crap");

    // The blend stage: first words of written forms keep their case.
    TextPipelineInput blend = input("iphone rocks", only(&TextPipelineOptions::blend));
    // The sentence before the caret has ended, so the blend stage would normally raise the first
    // letter.
    blend.context = InsertionContext("Hello. ", std::nullopt);
    EXPECT_EQ(pipeline().run(blend).text, "Iphone rocks");
    // The trigger "x" does not occur in the text; the snippet matters only because its written
    // form begins with "iphone".
    blend.snippets = {Snippet("x", "iphone case")};
    blend.options.snippets = true;
    EXPECT_EQ(pipeline().run(blend).text, "iphone rocks");

    // The style stage: every word of the written forms.
    TextPipelineInput style = input("Paris is nice and paris is big", TextPipelineOptions::none());
    style.options.style = options(StylePreset::veryCasual);
    EXPECT_EQ(pipeline().run(style).text, "paris is nice and paris is big");
    // Protection keeps a matching spelling but does not impose it: "Paris" survives the
    // lower-casing, while the "paris" later in the sentence is not raised.
    style.snippets = {Snippet("zz", "Paris")};
    style.options.snippets = true;
    EXPECT_EQ(pipeline().run(style).text, "Paris is nice and paris is big");

    // The notation stage: saved spellings, snippets and names around the caret.
    TextPipelineInput notation = input("the A P I and U S B C", only(&TextPipelineOptions::notation));
    EXPECT_EQ(pipeline().run(notation).text, "the API and USB-C");
    // The saved spelling "Api" wins over the built-in "API", and "USB-C" is unaffected because no
    // rule names it.
    notation.dictionary = {DictionaryRule("a p i", "Api", false)};
    notation.options.dictionary = true;
    EXPECT_EQ(pipeline().run(notation).text, "the Api and USB-C");
    // A name found near the caret also beats the built-in form, so the letters U S B C become
    // "Usbc" as the surrounding text writes it.
    notation.context = InsertionContext("Re: Usbc rollout", std::nullopt);
    EXPECT_EQ(pipeline().run(notation).text, "the Api and Usbc");
}

TEST(TextPipeline, TheCaretContextIsCutForTheNameHints) {
    // Exactly 1000 characters: 8 for the name with its space and 992 of filling. The text after
    // the caret has 300 + 8 + 192 = 500, with its name just beyond the first 300.
    const std::string thousand = "Kestrel " + std::string(992, 'x');
    const std::string fiveHundred = std::string(300, 'y') + " Osprey " + std::string(192, 'z');
    auto [before, after] = TextPipeline::hintContext(InsertionContext(thousand, fiveHundred));
    ASSERT_TRUE(before && after);
    EXPECT_EQ(text::characterCount(*before), 600U);
    // The last 600 characters before the caret and the first 300 after it are kept, the parts
    // nearest to it. Both names fall outside.
    EXPECT_EQ(*before, thousand.substr(400));
    EXPECT_EQ(*after, fiveHundred.substr(0, 300));
    EXPECT_TRUE(nameHints(before, after).empty());
    // Names inside the cut are found; outside they are not.
    std::tie(before, after) = TextPipeline::hintContext(InsertionContext(std::string(500, 'x') + " Kestrel", "Osprey"));
    EXPECT_EQ(nameHints(before, after), (std::vector<std::string>{"Kestrel", "Osprey"}));
    // White space only after the cut counts as missing.
    std::tie(before, after) =
        TextPipeline::hintContext(InsertionContext("Kestrel" + std::string(300, ' ') + std::string(300, '\n'), " \t"));
    EXPECT_EQ(before, std::nullopt);
    EXPECT_EQ(after, std::nullopt);
    std::tie(before, after) = TextPipeline::hintContext(std::nullopt);
    EXPECT_EQ(before, std::nullopt);
    EXPECT_EQ(after, std::nullopt);
    // Through the driver: a name only in the part that is cut away does not protect.
    TextPipelineInput in = input("call the A P I", only(&TextPipelineOptions::notation));
    // The same name at the far end of 704 characters is lost, and at the near end it is found.
    // Only the second case changes "API" to "Api".
    in.context = InsertionContext("Api " + std::string(700, 'x'), std::nullopt);
    EXPECT_EQ(pipeline().run(in).text, "call the API");
    in.context = InsertionContext(std::string(700, 'x') + " Api", std::nullopt);
    EXPECT_EQ(pipeline().run(in).text, "call the Api");
}

TEST(NameHints, Table) {
    // The header label before the first colon of the line is dropped, though it starts with a
    // capital.
    EXPECT_EQ(nameHints("Subject: Quarterly Roadmap", std::nullopt), (std::vector<std::string>{"Quarterly", "Roadmap"}));
    // A capital is not enough: "The" and "Good" are both turned down.
    EXPECT_EQ(nameHints("The plan is Good and ok", std::nullopt), std::vector<std::string>{});
    // Repeats are dropped by exact spelling, so "KESTREL" stays beside "Kestrel". Names from
    // before the caret come first.
    EXPECT_EQ(nameHints("Kestrel KESTREL Kestrel", "Kestrel Osprey"),
              (std::vector<std::string>{"Kestrel", "KESTREL", "Osprey"}));
    // Two-letter words are too short, and "my-Thing" fails on its small first letter. Hyphens and
    // underscores do not split a name.
    EXPECT_EQ(nameHints("Al Bo my-Thing Foo_bar X-ray", std::nullopt), (std::vector<std::string>{"Foo_bar", "X-ray"}));
    // 65 characters are too many; the 64 in the next case are still accepted.
    EXPECT_EQ(nameHints("A" + std::string(64, 'b'), std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(nameHints("A" + std::string(63, 'b'), std::nullopt), (std::vector<std::string>{"A" + std::string(63, 'b')}));
    // Only the first label of a line goes: "Kestrel" stays despite its colon, and "Subject" stays
    // on a line without one.
    EXPECT_EQ(nameHints("Re: Kestrel: Osprey\r\nFalcon\u2028Heron\n\nSubject", std::nullopt),
              (std::vector<std::string>{"Kestrel", "Osprey", "Falcon", "Heron", "Subject"}));
    std::string many;
    for (int i = 0; i < 30; ++i) many += "Name" + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i) + " ";
    const std::vector<std::string> hints = nameHints(many, "Later");
    // The list stops at 24 of the 30 names, from index 0 to 23, which gives "Namex23" as the last.
    // "Later" from the text after the caret finds no room.
    ASSERT_EQ(hints.size(), 24U);
    EXPECT_EQ(hints.front(), "Namea0");
    EXPECT_EQ(hints.back(), "Namex23");
}
