/*
 * Runs the pipeline's cleanup step at its different levels and checks the text, the edits and the
 * cleanup record that come out. Each test first sets the fixture's settings, vocabulary and
 * scripted model answer, then cleans a transcript. Text passes through the rule-based cleanup, at
 * light and medium level also through the model, and has its snippets expanded; a run that is too
 * slow or damages a trigger falls back to an earlier text. Time is simulated: dateCostMs is
 * charged when a snippet's {date} is expanded, so a snippet with a date sets how long the
 * rule-based part seems to take.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "PipelineTestSupport.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::PipelineFixture;
using test::settingsAt;

class DictationCleanupTest : public ::testing::Test, public PipelineFixture {
protected:
    // A model answer with the given text.
    ReadyCleanup modelAnswer(std::string text, SmartOutcome outcome = SmartOutcome::ok) {
        ReadyCleanup ready;
        ready.model = SmartCleanerInfo{"hushwell-s1-mini", std::string("3f2a9c1")};
        // Text and modelText start out equal. Tests of a model without output clear modelText
        // afterwards.
        ready.result.text = text;
        ready.result.modelText = text;
        ready.result.outcome = outcome;
        // A fixed model time, which the tests add to the rule-based time to predict the recorded
        // total.
        ready.result.milliseconds = 180;
        ready.result.promptSHA = "a1b2c3d4e5f6";
        return ready;
    }
};

TEST_F(DictationCleanupTest, LevelOffDeliversTheEnginesOwnTextUntouched) {
    settings = settingsAt(CleanupLevel::off);
    // The first text is the guarded one, the second the engine's raw text. They differ by
    // "[music]" so that the result shows which one was delivered: level off takes the raw one.
    TranscribedDictation transcribed{"hello world", "[music] hello world", 300, {}, {}};
    CleanedDictation cleaned = blockingWait(pipeline.clean(transcribed, inputs(), std::nullopt, std::nullopt,
                                                           S1MiniControls::Destination::general, std::nullopt));
    EXPECT_EQ(cleaned.text, "[music] hello world");
    EXPECT_TRUE(cleaned.edits.empty());
    EXPECT_EQ(cleaned.cleanup.cleanerID, "deterministic");
    EXPECT_EQ(cleaned.cleanup.level, "off");
    // Off is recorded as skipped, with no style and no time, rather than as a cleanup that took 0
    // ms.
    EXPECT_EQ(cleaned.cleanup.outcome, "skipped");
    EXPECT_FALSE(cleaned.cleanup.style);
    EXPECT_FALSE(cleaned.cleanup.ms);
    EXPECT_FALSE(cleaned.deterministicText);
}

TEST_F(DictationCleanupTest, BasicCleanupRunsThePipelineThenExpandsSnippetsAndNamesTheStyle) {
    vocabulary->snippets = {Snippet("my sign off", "Best, Ana ({date})")};
    struct Case {
        StyleOptions style;
        const char* name;
    };
    const Case cases[] = {
        {StyleOptions::formal(), "formal"},
        {options(StylePreset::casual), "casual"},
        {options(StylePreset::veryCasual), "veryCasual"},
        {StyleOptions(Capitalisation::lowercase, EndingPunctuation::keep), "custom"},
    };
    for (const Case& c : cases) {
        settings = settingsAt(CleanupLevel::basic, c.style);
        CleanedDictation cleaned = clean("um thanks for the help my sign off");
        EXPECT_EQ(cleaned.cleanup.style, c.name);
        EXPECT_EQ(cleaned.cleanup.outcome, "ok");
        EXPECT_NE(cleaned.text.find("Best, Ana (15 December 2026)"), std::string::npos) << cleaned.text;
        EXPECT_EQ(cleaned.text.find("um "), std::string::npos) << cleaned.text;
        ASSERT_FALSE(cleaned.edits.empty());
        // Snippets are expanded after the pipeline, so their edit is the last in the list.
        EXPECT_EQ(cleaned.edits.back().stage, "snippet");
    }
    // Checked once after the loop; requests pile up over the four styles, so an empty list covers
    // them together.
    EXPECT_TRUE(smart->requests.empty());  // basic never asks the model
}

TEST_F(DictationCleanupTest, APipelineThatDamagesASnippetTriggerIsDiscarded) {
    // The saved spelling would turn the trigger "plan one" into "blueprint one".
    vocabulary->rules = {DictionaryRule("plan", "blueprint", false)};
    vocabulary->snippets = {Snippet("plan one", "the first plan")};
    const std::string transcript = "send plan one damn it";

    settings = settingsAt(CleanupLevel::basic, options(StylePreset::casual));
    CleanedDictation casual = clean(transcript);
    // The whole pipeline result is dropped, not just the harmful replacement: the text stays
    // uncapitalised, and casual style leaves the profanity in.
    EXPECT_EQ(casual.text, "send the first plan damn it");  // the transcript itself, expanded

    settings = settingsAt(CleanupLevel::basic, StyleOptions::formal());
    CleanedDictation formal = clean(transcript);
    // Only profanity is handled, on the transcript, before expansion.
    EXPECT_NE(formal.text.find("the first plan"), std::string::npos) << formal.text;
    EXPECT_EQ(formal.text.find("damn"), std::string::npos) << formal.text;
    // Formal style would be expected to capitalise the sentence; the small letter shows that the
    // rest of the pipeline's work was not kept.
    EXPECT_EQ(formal.text.find("Send"), std::string::npos) << formal.text;
}

TEST_F(DictationCleanupTest, RuleBasedCleanupOverItsBudgetDeliversTheGuardedText) {
    vocabulary->snippets = {Snippet("my sign off", "Best, Ana ({date})")};
    settings = settingsAt(CleanupLevel::light);
    smart->answer = modelAnswer("");
    // With echo on, the fake model returns the text it was sent, so the empty answer above serves
    // just for the name, time and outcome.
    smart->echo = true;
    TranscribedDictation transcribed{"um thanks my sign off", "um thanks my sign off", 300, {}, {}};
    // An edit made before cleanup. When the budget is overrun, it must be the one edit left in the
    // result.
    transcribed.guardEdits = {EditOp{"filler", EditOp::Kind::delete_, std::string("[music]"), std::nullopt, 0, 0}};

    struct Case {
        double costMs;
        const char* outcome;
    };
    // The snippet's single date expansion costs the whole amount, so the two cases sit on either
    // side of the 50 ms limit: 50 still passes, 51 does not.
    for (const Case c : {Case{50, "ok"}, Case{51, "timeout"}}) {
        dateCostMs = c.costMs;
        // The fake keeps its requests between runs; without clearing, the counts below would mix
        // the two cases.
        smart->requests.clear();
        LogCapture logs;
        CleanedDictation cleaned = blockingWait(pipeline.clean(transcribed, inputs(), std::nullopt, std::nullopt,
                                                               S1MiniControls::Destination::general, std::nullopt));
        if (std::string(c.outcome) == "timeout") {
            EXPECT_EQ(cleaned.cleanup.outcome, "timeout");
            EXPECT_EQ(cleaned.cleanup.cleanerID, "deterministic");
            EXPECT_EQ(cleaned.cleanup.ms, 51);
            EXPECT_EQ(cleaned.text, transcribed.text);  // no pipeline, no snippet
            EXPECT_EQ(cleaned.edits, transcribed.guardEdits);
            // An overrun ends the cleanup before the model is asked, so no further time is spent
            // on it.
            EXPECT_TRUE(smart->requests.empty());
            EXPECT_TRUE(logs.contains("app", "cleanup took 51.0 ms; delivering the guarded text"));
        } else {
            EXPECT_EQ(cleaned.cleanup.outcome, "ok");  // 50 ms exactly is within budget
            EXPECT_EQ(smart->requests.size(), 1U);
            EXPECT_TRUE(logs.contains("app", "cleanup ok ms=50.00"));
        }
    }
}

TEST_F(DictationCleanupTest, TheModelGetsFourHundredMillisecondsAndTwelvePerWordUpToTwoAndAHalfSeconds) {
    struct Case {
        std::size_t words;
        Clock::Duration budget;
    };
    // The budget is 400 + 12 * words, capped at 2500 ms. At 175 words it is 400 + 2100, exactly
    // the cap; 176 words would give 2512 and are held to 2500.
    const Case cases[] = {{1, 412ms}, {2, 424ms}, {100, 1600ms}, {175, 2500ms}, {176, 2500ms}, {400, 2500ms}};
    for (const Case& c : cases) EXPECT_EQ(DictationPipeline::smartBudget(c.words), c.budget) << c.words;

    // Through the pipeline: the budget counts the words of the rule-based text.
    settings = settingsAt(CleanupLevel::light);
    smart->echo = true;
    smart->answer = modelAnswer("");
    std::string transcript;
    const char* words10[] = {"red", "green", "blue", "apple", "table", "river", "stone", "cloud", "music", "paper"};
    // Fifty words with no word next to itself and a full stop after each seventh. The count has to
    // survive the rule-based cleanup, since the budget is taken from its output: 400 + 12 * 50 =
    // 1000 ms.
    for (int i = 0; i < 50; ++i) transcript += std::string(words10[i % 10]) + (i % 7 == 6 ? ". " : " ");
    CleanedDictation cleaned = clean(transcript);
    ASSERT_EQ(smart->requests.size(), 1U);
    const std::size_t words = TextMetrics::wordCount(smart->requests[0].text);
    EXPECT_EQ(words, 50U);
    EXPECT_EQ(smart->budgets[0], 400ms + 12ms * 50);
    EXPECT_EQ(smart->requests[0].level, CleanupLevel::light);
    EXPECT_EQ(smart->requests[0].appName, "Notes");
    EXPECT_TRUE(smart->requests[0].snippets.empty());
    // An answer equal to the rule-based text keeps no deterministic text.
    EXPECT_EQ(cleaned.text, smart->requests[0].text);
    EXPECT_FALSE(cleaned.deterministicText);
}

TEST_F(DictationCleanupTest, AModelCleanupIsRecordedWithTheModelsNameTimeAndDigest) {
    settings = settingsAt(CleanupLevel::light);
    // The first rule merely joins words that are already there, the second changes the spelling.
    // The rule-based run before the model treats the two differently.
    vocabulary->rules = {DictionaryRule("chat gpt", "ChatGPT", false), DictionaryRule("q box", "Quillbox", false)};
    smart->answer = modelAnswer("Ask ChatGPT about Quillbox, please.");
    // An edit made to the model's answer afterwards. It is listed behind the "llm" edit, which
    // records the step from rule-based text to model text as one change.
    smart->answer->result.postEdits = {EditOp{"llm", EditOp::Kind::replace, std::string("about"),
                                              std::string("about"), 0, 14}};
    CleanedDictation cleaned = clean("ask chat gpt about q box please");

    ASSERT_EQ(smart->requests.size(), 1U);
    // The joined spelling is left to the model; the other rule is applied.
    EXPECT_NE(smart->requests[0].text.find("chat gpt"), std::string::npos) << smart->requests[0].text;
    EXPECT_NE(smart->requests[0].text.find("Quillbox"), std::string::npos) << smart->requests[0].text;
    EXPECT_EQ(smart->requests[0].dictionary.size(), 2U);  // the full list

    EXPECT_EQ(cleaned.text, "Ask ChatGPT about Quillbox, please.");
    EXPECT_EQ(cleaned.cleanup.cleanerID, "hushwell-s1-mini");
    EXPECT_EQ(cleaned.cleanup.cleanerRev, "3f2a9c1");
    EXPECT_EQ(cleaned.cleanup.level, "light");
    EXPECT_EQ(cleaned.cleanup.outcome, "ok");
    EXPECT_EQ(cleaned.cleanup.promptSha, "a1b2c3d4e5f6");
    // No snippet expands a date here, so the simulated rule-based time is 0 and the total is the
    // model's 180.
    EXPECT_EQ(cleaned.cleanup.ms, 0 + 180);  // rule-based milliseconds plus the model's
    // The rule-based text is kept beside the result because the model changed it.
    EXPECT_EQ(cleaned.deterministicText, smart->requests[0].text);
    ASSERT_GE(cleaned.edits.size(), 2U);
    EXPECT_EQ(cleaned.edits[cleaned.edits.size() - 2].stage, "llm");
    EXPECT_EQ(cleaned.edits[cleaned.edits.size() - 2].fromText, smart->requests[0].text);
    EXPECT_EQ(cleaned.edits.back(), smart->answer->result.postEdits[0]);
    EXPECT_EQ(diagnostics, std::vector<std::string>{"smart cleanup ok ms=180"});
    EXPECT_EQ(smart->onMainQueue, std::vector<bool>{true});  // the cleaners live on the main queue
}

TEST_F(DictationCleanupTest, AModelAnswerThatDropsASnippetTriggerIsRejected) {
    settings = settingsAt(CleanupLevel::medium);
    vocabulary->snippets = {Snippet("my address", "12 Harbour Road")};
    // The answer lacks the trigger "my address", so the snippet could no longer be expanded in it.
    smart->answer = modelAnswer("Send it to me.");
    CleanedDictation cleaned = clean("send it to my address");
    EXPECT_EQ(cleaned.cleanup.outcome, "guard-rejected");
    // A rejected answer still names the model, its revision and its 180 ms, although the delivered
    // text is the rule-based one. There is therefore no "llm" edit and no separate deterministic
    // text.
    EXPECT_EQ(cleaned.cleanup.cleanerID, "hushwell-s1-mini");
    EXPECT_EQ(cleaned.cleanup.cleanerRev, "3f2a9c1");
    EXPECT_EQ(cleaned.cleanup.level, "medium");
    EXPECT_EQ(cleaned.cleanup.ms, 180);
    EXPECT_NE(cleaned.text.find("12 Harbour Road"), std::string::npos) << cleaned.text;
    EXPECT_FALSE(cleaned.deterministicText);
    for (const EditOp& edit : cleaned.edits) EXPECT_NE(edit.stage, "llm");
}

TEST_F(DictationCleanupTest, WithoutAModelAnswerJoinedSpellingsGoBackToASecondRuleBasedRun) {
    settings = settingsAt(CleanupLevel::medium);
    vocabulary->rules = {DictionaryRule("chat gpt", "ChatGPT", false)};
    vocabulary->snippets = {Snippet("sign off", "({date})")};
    dateCostMs = 10;  // each run expands the date once
    // No model answer is scripted. The first run leaves "chat gpt" unjoined for the model; when
    // nothing comes back, a second run applies that rule.
    CleanedDictation cleaned = clean("ask chat gpt sign off");
    ASSERT_EQ(smart->requests.size(), 1U);
    EXPECT_EQ(smart->requests[0].text.find("ChatGPT"), std::string::npos);
    EXPECT_NE(cleaned.text.find("ChatGPT"), std::string::npos) << cleaned.text;
    EXPECT_EQ(cleaned.cleanup.cleanerID, "deterministic");
    EXPECT_EQ(cleaned.cleanup.outcome, "ok");
    EXPECT_EQ(cleaned.cleanup.ms, 20);  // both runs
    EXPECT_FALSE(cleaned.deterministicText);

    // Both runs together over the budget: the guarded text.
    dateCostMs = 26;
    LogCapture logs;
    CleanedDictation slow = clean("ask chat gpt sign off");
    EXPECT_EQ(slow.cleanup.outcome, "timeout");
    EXPECT_EQ(slow.cleanup.ms, 52);
    EXPECT_EQ(slow.text, "ask chat gpt sign off");
    EXPECT_TRUE(logs.contains("app", "Basic fallback took 52.0 ms; delivering the guarded text"));

    // Without a joined spelling left out, no second run.
    vocabulary->rules = {};
    dateCostMs = 10;
    // The same transcript now costs one run of 10 ms, since there is no rule to make up for.
    EXPECT_EQ(clean("ask chat gpt sign off").cleanup.ms, 10);
}

TEST_F(DictationCleanupTest, AModelThatGivesNoTextStillLeavesTheJoinedSpellingsApplied) {
    settings = settingsAt(CleanupLevel::light);
    vocabulary->rules = {DictionaryRule("chat gpt", "ChatGPT", false)};
    vocabulary->snippets = {Snippet("sign off", "({date})")};
    dateCostMs = 10;
    for (SmartOutcome outcome : {SmartOutcome::timeout, SmartOutcome::skipped, SmartOutcome::failed}) {
        smart->requests.clear();
        smart->answer = modelAnswer("", outcome);
        // Having no modelText is what marks an answer without output; the text field alone would
        // not tell, as it holds the echoed input.
        smart->answer->result.modelText = std::nullopt;
        smart->echo = true;  // the input comes back, as the smart cleanup does without output
        CleanedDictation cleaned = clean("ask chat gpt sign off");
        ASSERT_EQ(smart->requests.size(), 1U);
        EXPECT_EQ(smart->requests[0].text.find("ChatGPT"), std::string::npos);
        EXPECT_NE(cleaned.text.find("ChatGPT"), std::string::npos) << cleaned.text;
        // Unlike the case with no answer at all, the model was there and ran, so the record names
        // it and keeps its outcome, even though the text is rule-based.
        EXPECT_EQ(cleaned.cleanup.cleanerID, "hushwell-s1-mini");
        EXPECT_EQ(cleaned.cleanup.outcome, rawValue(outcome));
        // Two date expansions of 10 ms plus the model's 180 ms make 200.
        EXPECT_EQ(cleaned.cleanup.ms, 20 + 180);  // both rule-based runs and the model
        EXPECT_FALSE(cleaned.deterministicText);
    }
}

TEST_F(DictationCleanupTest, TheClipboardIsNeededOnlyForASnippetThatShowsIt) {
    struct Case {
        CleanupLevel level;
        std::vector<Snippet> snippets;
        bool needed;
    };
    const Case cases[] = {
        {CleanupLevel::basic, {Snippet("paste it", "see {CLIPBOARD}")}, true},
        {CleanupLevel::medium, {Snippet("a", "x"), Snippet("paste it", "{Clipboard}")}, true},
        {CleanupLevel::basic, {Snippet("today", "{date}")}, false},
        {CleanupLevel::basic, {}, false},
        {CleanupLevel::off, {Snippet("paste it", "{clipboard}")}, false},
    };
    for (const Case& c : cases) {
        CleanupInputs cleanupInputs{settingsAt(c.level), {}, c.snippets, {}};
        EXPECT_EQ(cleanupInputs.needsClipboard(), c.needed) << rawValue(c.level);
    }
}

}  // namespace
}  // namespace quillbox
