/*
 * Runs the smart cleanup against a scripted cleaner and checks the result, the calls the cleaner
 * received and the time taken. Tests script the cleaner's steps first, then either run to the end
 * on the spot or start the run on the pool and move a manual clock by hand. Because pool work
 * proceeds on its own threads, a timed test waits until the expected number of timers is pending
 * before it advances the clock. The fixture's scheduler is shared by the cleaner's delays and the
 * run's deadline, so both are measured on the same clock. Scripted steps are used up in call
 * order, and an unscripted call echoes its text at once.
 */
#include <gtest/gtest.h>


#include <chrono>
#include <string>
#include <vector>

#include "Support/Digest/Digest.hpp"
#include "QuillboxCore/Cleanup/CleanupPrompt.hpp"
#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "QuillboxCore/Cleanup/SmartCleanup.hpp"
#include "ScriptedCleaner.hpp"
#include "support/LogCapture.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using test::ScriptedCleaner;
using test::waitUntil;

// Builds exactly count words separated by single spaces, with numbers that wrap after 6, so
// words(3) is "item0 item1 item2" and the eighth word is "item0" again. A count of zero gives an
// empty string.
std::string words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " item" : "item") + std::to_string(i % 7);
    return text;
}

// The fingerprint form the results are compared with: the first 12 hex digits, which is 6 bytes of
// the digest.
std::string sha12(std::string_view text) { return sha256Hex(text).substr(0, 12); }

// Truncates towards zero; the budgets compared here are whole milliseconds, so nothing is lost.
std::int64_t millis(Clock::Duration duration) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

class SmartCleanupTest : public ::testing::Test {
protected:
    // Must be called before a test uses cleaner or cleanup. A null budget leaves the choice of
    // time limit to SmartCleanup, which then depends on whether the cleaner is native. Calling it
    // again replaces both objects, so the scripted steps and counters start afresh; loops that do
    // so call TearDown() first to drain the old pair.
    void make(bool native, SmartCleanup::Budget budget = nullptr) {
        cleaner = std::make_shared<ScriptedCleaner>(scheduler, native);
        cleanup = std::make_unique<SmartCleanup>(cleaner, std::move(budget), scheduler);
    }

    // Medium is the default level, so tests that name no level run at medium.
    static SmartCleanupRequest request(std::string text, CleanupLevel level = CleanupLevel::medium) {
        return SmartCleanupRequest{.text = std::move(text), .level = level};
    }

    // For runs whose cleaner answers at once.
    SmartCleanupResult runNow(SmartCleanupRequest request) { return blockingWait(cleanup->run(std::move(request))); }

    // Also called by hand between the cases of a loop. The early return covers tests that never
    // call make().
    void TearDown() override {
        if (!cleanup) return;
        // Let every scripted delay run out so that no model task is left.
        scheduler.advance(24h);
        // The clock has to be advanced before this wait: with a manual clock nothing else fires
        // the timers, and a task still asleep on one would block here.
        blockingWait(cleanup->waitForPendingWork());
    }

    // Declared first so that it is destroyed last: the cleaner keeps a reference to it and the
    // cleanup is handed it too.
    ManualScheduler scheduler;
    std::shared_ptr<ScriptedCleaner> cleaner;
    std::unique_ptr<SmartCleanup> cleanup;
};

// The word counts are the ones the timed cases below rely on. Formal style at medium level gives a
// single pass, with semi-formal styling.
TEST_F(SmartCleanupTest, BudgetFormulas) {
    EXPECT_EQ(SmartCleanup::defaultBudget(50), 1000ms);
    EXPECT_EQ(SmartCleanup::defaultBudget(200), 2500ms);
    EXPECT_EQ(SmartCleanup::qualityBudget(100), 4200ms);
    EXPECT_EQ(SmartCleanup::qualityBudget(400), 12s);
    EXPECT_EQ(SmartCleanup::passes(CleanupLevel::medium, StyleOptions::formal(), S1MiniControls::Destination::email),
              (std::vector<S1MiniControls>{{S1MiniControls::Styling::semiFormal, S1MiniControls::Structure::lists,
                                            S1MiniControls::Destination::email}}));
}

// A cleaner that never answers in time: the run ends at its deadline, and
// only there, whatever waits before it.
TEST_F(SmartCleanupTest, TheBudgetBoundsTheRunOnTheManualClock) {
    // A null custom budget selects the built-in limit for the cleaner's kind; budget is the time
    // after which the run is expected to give up.
    struct Case {
        const char* name;
        bool native;
        SmartCleanup::Budget custom;
        std::string text;
        Clock::Duration budget;
    };
    // The cue counts five words, so adding 45, 95 or 195 generated words gives totals of 50, 100
    // and 200. For a quality cleaner the cue doubles the limit: 100 words go from 4200 ms to 8400
    // ms, while 200 words stop at the 12 s cap. A custom budget is not doubled, hence 700 ms.
    const std::string cue = "meet at three actually four ";
    const std::vector<Case> cases{
        {"native 50 words", true, nullptr, words(50), 1000ms},
        {"native 200 words, capped", true, nullptr, words(200), 2500ms},
        {"native with a cue is not doubled", true, nullptr, cue + words(45), 1000ms},
        {"quality 100 words", false, nullptr, words(100), 4200ms},
        {"quality 400 words, capped", false, nullptr, words(400), 12s},
        {"quality 100 words with a cue, doubled", false, nullptr, cue + words(95), 8400ms},
        {"quality 200 words with a cue, capped", false, nullptr, cue + words(195), 12s},
        {"custom with a cue, as it is", false, [](std::size_t) -> Clock::Duration { return 700ms; },
         cue + words(95), 700ms},
        {"custom of the word count", true, [](std::size_t n) -> Clock::Duration { return n * 10ms; }, words(30),
         300ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cleaner for each case makes the count of ended calls below start from zero.
        make(c.native, c.custom);
        // Two steps, because a cue with a non-native cleaner can lead to two calls. An unscripted
        // second call would echo its text at once instead of hanging.
        for (int i = 0; i < 2; ++i) cleaner->answer("never in time", 1h);
        std::future<SmartCleanupResult> result = test::start(cleanup->run(request(c.text)));
        // The model's delay and the run's deadline.
        waitUntil([&] { return scheduler.pendingTimers() == 2; });
        // Both timers must exist before the clock moves. A deadline set after the advance would be
        // counted from the later time and fall outside the checks below.
        scheduler.advance(c.budget - 1ms);
        // Timers fire inside advance(): the deadline is still ahead.
        EXPECT_EQ(scheduler.pendingTimers(), 2u);
        // The last millisecond reaches the deadline exactly. For 1000 ms the clock went 999 and
        // then 1, so the reported time can be compared for equality.
        scheduler.advance(1ms);
        const SmartCleanupResult ended = result.get();
        EXPECT_EQ(ended.outcome, SmartOutcome::timeout);
        EXPECT_EQ(ended.milliseconds, millis(c.budget));
        EXPECT_EQ(ended.text, c.text);
        // The cleaner had been called, so the prompt's fingerprint is known even though no answer
        // came. A run that times out while still waiting for the cleaner has none.
        EXPECT_TRUE(ended.promptSHA.has_value());
        EXPECT_FALSE(ended.modelText.has_value());
        // The timed-out call was stopped, so no model work is left behind.
        blockingWait(cleanup->waitForPendingWork());
        // The one-hour delay has not elapsed, so this count can only come from the stop request,
        // which ends a stoppable sleep with an exception.
        EXPECT_EQ(cleaner->ended.load(), 1);
        // Drains this case's cleanup before make() replaces it.
        TearDown();
    }
}

// Fixed budgets as the launch switch gives them: zero or less ends the run
// without waiting, and the longest one neither overflows its deadline nor
// ends the run early.
TEST_F(SmartCleanupTest, FixedBudgetsOfZeroOrLessTimeOutAtOnceAndTheLongestWaits) {
    // Nobody advances the clock while blockingWait() runs, so a budget that led to waiting on a
    // timer would hang the test instead of failing an expectation.
    for (const Clock::Duration fixed : {Clock::Duration(0), Clock::Duration(-5ms)}) {
        make(true, [fixed](std::size_t) { return fixed; });
        cleaner->answer("never in time", 1h);
        const SmartCleanupResult ended = blockingWait(cleanup->run(request(words(20))));
        EXPECT_EQ(ended.outcome, SmartOutcome::timeout);
        EXPECT_FALSE(ended.modelText.has_value());
        TearDown();
    }
    // Half of the maximum leaves room for adding the current time to it; the full maximum would
    // overflow as soon as the clock was past zero.
    make(true, [](std::size_t) { return Clock::Duration::max() / 2; });
    cleaner->answer("Twenty words, cleaned.", 1h);
    std::future<SmartCleanupResult> result = test::start(cleanup->run(request(words(20))));
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    // Fires the cleaner's answer but leaves the deadline far ahead.
    scheduler.advance(1h);
    // Only a timeout is ruled out. The answer has little in common with the input, so whether it
    // is accepted is not the point here.
    EXPECT_NE(result.get().outcome, SmartOutcome::timeout);
}

// One second per word gives the first run 10 s and the second 2 s. The first answer comes at 5 s,
// so the second run reaches its deadline at 2 s while still waiting for its turn.
TEST_F(SmartCleanupTest, ASecondRunTimesOutWaitingWhileTheFirstTaskStays) {
    make(true, [](std::size_t n) -> Clock::Duration { return n * 1s; });
    cleaner->answer("Please send the quarterly report to the whole team today.", 5s);
    std::future<SmartCleanupResult> first =
        test::start(cleanup->run(request("please send the quarterly report to the whole team today")));
    // The first call must have the cleaner before the second run starts, or the two could swap
    // places and take each other's scripted steps.
    waitUntil([&] { return cleaner->started == 1 && scheduler.pendingTimers() == 2; });

    std::future<SmartCleanupResult> second = test::start(cleanup->run(request("thanks everyone")));
    // The third timer is the second run's deadline. It has no model delay, since it has not
    // reached the cleaner.
    waitUntil([&] { return scheduler.pendingTimers() == 3; });
    scheduler.advance(2s - 1ms);
    EXPECT_EQ(scheduler.pendingTimers(), 3u);
    scheduler.advance(1ms);
    const SmartCleanupResult timedOut = second.get();
    EXPECT_EQ(timedOut.outcome, SmartOutcome::timeout);
    // No prompt was sent for this run, so there is no fingerprint, and the count of started calls
    // stays at one.
    EXPECT_EQ(timedOut.promptSHA, std::nullopt);
    EXPECT_EQ(timedOut.milliseconds, 2000);
    EXPECT_EQ(timedOut.text, "thanks everyone");
    EXPECT_EQ(cleaner->started.load(), 1);

    // The first task still occupies the cleaner.
    std::future<void> drained = test::start(cleanup->waitForPendingWork());
    // The clock now stands at 4 s, one second short of the first answer, so neither the first run
    // nor the wait for pending work may finish.
    scheduler.advance(2s);
    EXPECT_FALSE(test::isReady(drained));
    EXPECT_FALSE(test::isReady(first));
    scheduler.advance(1s);
    const SmartCleanupResult finished = first.get();
    EXPECT_EQ(finished.outcome, SmartOutcome::ok);
    EXPECT_EQ(finished.milliseconds, 5000);
    EXPECT_EQ(finished.text, "Please send the quarterly report to the whole team today.");
    // Returns only once the first model task has ended, which the advance to 5 s brought about.
    drained.get();

    // Then the next run gets the cleaner.
    cleaner->answer("Thanks, everyone.");
    EXPECT_EQ(runNow(request("thanks everyone")).outcome, SmartOutcome::ok);
    EXPECT_EQ(cleaner->started.load(), 2);
}

// A run is skipped for a single word, for more than 400 words, for blank text and for the levels
// off and basic. The comparison covers the whole result, so a skip must also leave the
// fingerprint, the model text and the elapsed time at their defaults.
TEST_F(SmartCleanupTest, SkipsWithoutTouchingTheCleaner) {
    make(false);
    struct Case {
        std::string text;
        CleanupLevel level;
    };
    const std::vector<Case> cases{
        {"hello", CleanupLevel::medium},
        {words(401), CleanupLevel::light},
        {"send it now", CleanupLevel::off},
        {"send it now", CleanupLevel::basic},
        {"   ", CleanupLevel::medium},
    };
    for (const Case& c : cases) {
        const SmartCleanupResult result = runNow(request(c.text, c.level));
        EXPECT_EQ(result, (SmartCleanupResult{.text = c.text, .outcome = SmartOutcome::skipped})) << c.text;
    }
    EXPECT_TRUE(cleaner->calls().empty());

    // Both ends of the accepted range, 2 and 400 words. No step is scripted, so the cleaner echoes
    // the text; what matters is that it was called, once for each.
    for (const std::string& text : {std::string("send it"), words(400)}) {
        const SmartCleanupResult result = runNow(request(text, CleanupLevel::light));
        EXPECT_NE(result.outcome, SmartOutcome::skipped);
        EXPECT_TRUE(result.promptSHA.has_value());
    }
    EXPECT_EQ(cleaner->calls().size(), 2u);
}

// While paused, a run hands its text back as skipped instead of raising an error, so a caller
// still has something to insert.
TEST_F(SmartCleanupTest, APausedCleanupSkipsUntilResumed) {
    make(true);
    blockingWait(cleanup->pauseForModelUnload());
    EXPECT_EQ(runNow(request("send the report")),
              (SmartCleanupResult{.text = "send the report", .outcome = SmartOutcome::skipped}));
    EXPECT_TRUE(cleaner->calls().empty());
    blockingWait(cleanup->resumeAfterModelLoad());
    cleaner->answer("Send the report.");
    EXPECT_EQ(runNow(request("send the report")).outcome, SmartOutcome::ok);
}

// The first run has the cleaner until 2 s, the second waits behind it, and the pause arrives in
// between. The pause does not cut the first run short, but the second is turned away when its turn
// comes.
TEST_F(SmartCleanupTest, ARunWaitingWhenThePauseCameIsSkippedOnceTheWaitEnds) {
    make(true, [](std::size_t) -> Clock::Duration { return 10s; });
    cleaner->answer("Send the report.", 2s);
    std::future<SmartCleanupResult> first = test::start(cleanup->run(request("send the report")));
    // Model delay and deadline of the first run; the third timer awaited below is the deadline of
    // the waiting one.
    waitUntil([&] { return scheduler.pendingTimers() == 2; });
    std::future<SmartCleanupResult> waiting = test::start(cleanup->run(request("call me later")));
    waitUntil([&] { return scheduler.pendingTimers() == 3; });
    // Created before the pause starts, so that the log line awaited next cannot be missed.
    LogCapture log;
    std::future<void> paused = test::start(cleanup->pauseForModelUnload());
    // The pause runs on the pool. Its log line shows that it has taken effect; if the clock moved
    // earlier, the second run might get the cleaner before the pause.
    waitUntil([&] { return log.contains("cleanup", "paused for model unload"); });
    scheduler.advance(2s);
    EXPECT_EQ(first.get().outcome, SmartOutcome::ok);
    const SmartCleanupResult skipped = waiting.get();
    EXPECT_EQ(skipped.outcome, SmartOutcome::skipped);
    EXPECT_EQ(skipped.promptSHA, std::nullopt);
    // The time spent waiting counts even though the run was skipped in the end.
    EXPECT_EQ(skipped.milliseconds, 2000);
    paused.get();
    EXPECT_EQ(cleaner->calls().size(), 1u);
}

// With a non-native cleaner a spoken correction takes two calls: one that only resolves the
// correction, then the ordinary cleanup of its answer. The scripted answers are in that order.
TEST_F(SmartCleanupTest, ASpokenCorrectionIsMarkedAndResolvedFirst) {
    make(false);
    cleaner->answer("meet at four");
    cleaner->answer("Meet at four.");
    const SmartCleanupResult result = runNow(request("meet at three actually four"));
    const auto calls = cleaner->calls();
    ASSERT_EQ(calls.size(), 2u);
    // A comma has been put before the cue word, which marks the correction for the model.
    EXPECT_EQ(calls[0].text, "meet at three, actually four");
    // The corrections call runs at level light although the request asked for medium, and carries
    // no vocabulary.
    EXPECT_EQ(calls[0].context, CleanupContext({}, std::nullopt, S1MiniControls::benchmark, CleanupLevel::light,
                                               std::nullopt, std::nullopt, true, std::nullopt, false));
    // The main call works on the first call's answer, not on the original transcript.
    EXPECT_EQ(calls[1].text, "meet at four");
    EXPECT_FALSE(calls[1].context.correctionsOnly);
    EXPECT_EQ(result.outcome, SmartOutcome::ok) << result.rejection.value_or("");
    EXPECT_EQ(result.text, "Meet at four.");

    // The fingerprint begins with the corrections-only prompt.
    const CleanupContext& main = calls[1].context;
    const CleanupContext corrections = calls[0].context;
    // A newline separates the corrections prompt from the main one, while the reference part
    // follows the main prompt directly. The order matters, since the digest is taken over the
    // joined text.
    EXPECT_EQ(result.promptSHA, sha12(CleanupPrompt::system(corrections) + "\n" + CleanupPrompt::system(main) +
                                      CleanupPrompt::reference(main)));
}

// A cue does not add a second call here, and the fingerprint is computed from the line of controls
// instead of from a system prompt.
TEST_F(SmartCleanupTest, ANativeCleanerGetsNoCorrectionsPass) {
    make(true);
    cleaner->answer("At four.");
    const SmartCleanupResult result = runNow(request("at three, actually four"));
    const auto calls = cleaner->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_FALSE(calls[0].context.correctionsOnly);
    EXPECT_EQ(calls[0].text, "at three, actually four");
    EXPECT_EQ(result.promptSHA, S1MiniPrompt::promptSHA({S1MiniControls::benchmark.line()}));
}

TEST_F(SmartCleanupTest, TheMainContextCarriesTheRequest) {
    make(false);
    SmartCleanupRequest formal = request("send the iphone photos to jason");
    // Only the first rule yields a vocabulary word. The rule with its flag set and the one with an
    // empty replacement are both left out of what the model sees.
    formal.dictionary = {DictionaryRule("iphone", "iPhone", false), DictionaryRule("jason", "JSON", true),
                         DictionaryRule("iphone", "", false)};
    formal.appName = "Mail";
    // The text before the caret is 709 characters long and must arrive cut to 600. The text after
    // it is only white space and must arrive as absent.
    formal.context = InsertionContext(std::string(700, 'x') + " Hi team,", std::string("  \n "));
    cleaner->answer("Send the iPhone photos to Jason.");
    runNow(formal);
    // Copies the first request so that the style is the only difference between the two calls.
    SmartCleanupRequest casual = formal;
    casual.style = options(StylePreset::casual);
    cleaner->answer("send the iPhone photos to Jason");
    runNow(casual);

    const auto calls = cleaner->calls();
    ASSERT_EQ(calls.size(), 2u);
    const CleanupContext& context = calls[0].context;
    EXPECT_EQ(context.vocabulary, (std::vector<std::string>{"iPhone"}));
    EXPECT_EQ(context.appName, "Mail");
    EXPECT_EQ(context.level, CleanupLevel::medium);
    EXPECT_EQ(context.s1Controls, S1MiniControls::benchmark);
    EXPECT_EQ(context.before->size(), 600u);
    EXPECT_EQ(context.after, std::nullopt);
    // Profanity is left out under the default style but not under the casual preset.
    EXPECT_TRUE(context.omitProfanity);
    EXPECT_FALSE(calls[1].context.omitProfanity);
}

// Wrapping transcript tags and outer white space are removed. A question mark that the model
// turned into a full stop is put back, but a full stop the model dropped stays dropped, as the
// third case shows.
TEST_F(SmartCleanupTest, TheAnswerIsTrimmedAndItsFinalMarkRestored) {
    make(true);
    struct Case {
        std::string input;
        std::string answer;
        std::string modelText;
    };
    const std::vector<Case> cases{
        {"send the report today", "  <transcript>\nSend the report today.\n</transcript>\n ", "Send the report today."},
        {"can you send the report today?", "Can you send the report today.", "Can you send the report today?"},
        {"send it now.", "Send it now", "Send it now"},
    };
    for (const Case& c : cases) {
        cleaner->answer(c.answer);
        const SmartCleanupResult result = runNow(request(c.input));
        EXPECT_EQ(result.outcome, SmartOutcome::ok) << c.input << ": " << result.rejection.value_or("");
        // The model text is recorded after trimming and after the mark is restored, and no later
        // step changes it in these cases.
        EXPECT_EQ(result.modelText, c.modelText);
        EXPECT_EQ(result.text, c.modelText);
        // The difference in words is output minus input, with casts to a signed type so that a
        // shorter output would give a negative number. The texts here keep their word counts, so
        // it is 0.
        EXPECT_EQ(result.edit(c.input),
                  (EditOp{"llm", EditOp::Kind::replace, c.input, c.modelText,
                          static_cast<std::int64_t>(TextMetrics::wordCount(c.modelText)) -
                              static_cast<std::int64_t>(TextMetrics::wordCount(c.input)),
                          0}));
    }
}

// An error from the cleaner does not leave run(); it comes back as a failed outcome whose
// rejection text names the kind of error and its payload. Quotes inside a payload are escaped, and
// kinds without a payload show the name alone.
TEST_F(SmartCleanupTest, CleanerErrorsAreReportedByKindAndPayload) {
    make(true);
    struct Case {
        std::exception_ptr error;
        std::string rejection;
    };
    const std::vector<Case> cases{
        {std::make_exception_ptr(CleanerError::failed("GPU \"lost\"")), "failed(\"GPU \\\"lost\\\"\")"},
        {std::make_exception_ptr(CleanerError::notPrepared("hushwell-s1-mini")), "notPrepared(id: \"hushwell-s1-mini\")"},
        {std::make_exception_ptr(CleanerError::unavailable("no runtime")), "unavailable(reason: \"no runtime\")"},
        {std::make_exception_ptr(CleanerError::outputTruncated()), "outputTruncated"},
        {std::make_exception_ptr(CleanerError::outputTooLong()), "outputTooLong"},
        {std::make_exception_ptr(QuillboxError("disk full")), "QuillboxError(\"disk full\")"},
    };
    for (const Case& c : cases) {
        // No answer and no delay: the step throws as soon as the call reaches it.
        cleaner->script(ScriptedCleaner::Step{nullptr, c.error, {}, true});
        const SmartCleanupResult result = runNow(request("send the report"));
        EXPECT_EQ(result.outcome, SmartOutcome::failed);
        EXPECT_EQ(result.rejection, c.rejection);
        EXPECT_EQ(result.text, "send the report");
        EXPECT_EQ(result.modelText, std::nullopt);
        EXPECT_TRUE(result.promptSHA.has_value());
        // Without a model text there is nothing to replace the input by.
        EXPECT_EQ(result.edit("send the report"), std::nullopt);
    }
}

// Each answer arrives in time but breaks one rule: it drops "not", is empty once its tags are
// removed, repeats the text before the caret, or turns the plain words "luma grid" into the name
// found nearby. The input must come back unchanged.
TEST_F(SmartCleanupTest, RejectedOutputsKeepTheInput) {
    make(true);
    struct Case {
        const char* name;
        SmartCleanupRequest request;
        std::string answer;
        std::string rejection;
    };
    SmartCleanupRequest surrounded = request("sounds good see you then");
    surrounded.context = InsertionContext(
        std::string("Dear Sam, thanks for sending the quarterly figures from the Berlin office last week."),
        std::nullopt);
    // The same surrounding text as in the test of split names below, but the sentence has no
    // software wording, so joining the words counts as a change of meaning.
    SmartCleanupRequest ordinary = request("the luma grid looks nice today");
    ordinary.context = InsertionContext(std::string("Notes on Lumagrid"), std::nullopt);
    const std::vector<Case> cases{
        {"meaning", request("i do not want the blue one"), "I want the blue one.", "negation changed"},
        {"empty", request("send the report"), "  <transcript></transcript> ", "empty output"},
        {"surrounding", surrounded,
         "Sounds good, thanks for sending the quarterly figures from the Berlin office last week. See you then.",
         "surrounding text copied into output"},
        {"ordinary words", ordinary, "The Lumagrid looks nice today.", "ordinary words changed into a name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cleaner->answer(c.answer);
        const SmartCleanupResult result = runNow(c.request);
        EXPECT_EQ(result.outcome, SmartOutcome::guardRejected);
        EXPECT_EQ(result.rejection, c.rejection);
        EXPECT_EQ(result.text, c.request.text);
        EXPECT_EQ(result.modelText, std::nullopt);
        // Post-processing leaves no trace on a rejected output.
        EXPECT_TRUE(result.postEdits.empty());
        EXPECT_TRUE(result.promptSHA.has_value());
    }
}

// The words are joined before the call, so the model already sees the name. Its answer splits them
// again, which shows that the second joining after the model works on its own.
TEST_F(SmartCleanupTest, SplitNamesInSoftwareContextAreJoinedBeforeAndAfterTheModel) {
    make(true);
    SmartCleanupRequest joined = request("please deploy luma grid tonight");
    joined.context = InsertionContext(std::string("Notes on Lumagrid"), std::nullopt);
    cleaner->answer("Please deploy luma grid tonight.");
    const SmartCleanupResult result = runNow(joined);
    ASSERT_EQ(cleaner->calls().size(), 1u);
    EXPECT_EQ(cleaner->calls()[0].text, "please deploy Lumagrid tonight");
    EXPECT_EQ(result.outcome, SmartOutcome::ok) << result.rejection.value_or("");
    // The model text keeps the split form, as it records the answer before post-processing.
    EXPECT_EQ(result.modelText, "Please deploy luma grid tonight.");
    // Joined, then blended into the text before the caret, which ends mid-sentence.
    EXPECT_EQ(result.text, "please deploy Lumagrid tonight.");
}

// The saved spelling is applied after the model, so the model text still has "jason", and the
// change is listed among the post-edits under its stage.
TEST_F(SmartCleanupTest, ThePostProcessingAppliesSavedSpellings) {
    make(true);
    SmartCleanupRequest spelled = request("send the jason file now");
    spelled.dictionary = {DictionaryRule("jason", "JSON", false)};
    cleaner->answer("Send the jason file now.");
    const SmartCleanupResult result = runNow(spelled);
    EXPECT_EQ(result.outcome, SmartOutcome::ok) << result.rejection.value_or("");
    EXPECT_EQ(result.modelText, "Send the jason file now.");
    EXPECT_EQ(result.text, "Send the JSON file now.");
    ASSERT_FALSE(result.postEdits.empty());
    EXPECT_EQ(result.postEdits[0].stage, "dictionary");
    EXPECT_EQ(result.postEdits[0].fromText, "jason");
}

TEST_F(SmartCleanupTest, TheFingerprintNamesTheInstructionsNotTheTranscript) {
    make(false);
    // Two echo steps are queued because a text with a cue uses two calls. A plain text uses one
    // and leaves the other for the next run, which does no harm as the steps are alike. A run
    // without a fingerprint would give an empty string and fail the length check.
    const auto fingerprint = [&](std::string text, std::optional<InsertionContext> context = std::nullopt) {
        SmartCleanupRequest r = request(std::move(text));
        r.context = std::move(context);
        cleaner->script(ScriptedCleaner::Step{[](const std::string& t) { return t; }, nullptr, {}, true});
        cleaner->script(ScriptedCleaner::Step{[](const std::string& t) { return t; }, nullptr, {}, true});
        return runNow(std::move(r)).promptSHA.value_or("");
    };
    const std::string plain = fingerprint("send the report today");
    EXPECT_EQ(plain.size(), 12u);
    EXPECT_EQ(plain.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Different transcripts with the same instructions share a fingerprint. The cue in the next
    // line changes it by adding the corrections prompt.
    EXPECT_EQ(fingerprint("call the office after lunch"), plain);
    EXPECT_NE(fingerprint("meet at three actually four"), plain);

    const InsertionContext notes(std::string("Notes on Lumagrid"), std::nullopt);
    const std::string withHints = fingerprint("send the report today", notes);
    EXPECT_NE(withHints, plain);
    // A split-name candidate adds the marker.
    const std::string withCandidate = fingerprint("send the luma grid report", notes);
    EXPECT_NE(withCandidate, withHints);
    // The main call is a run's last one, so the newest recorded call holds the context needed to
    // rebuild the fingerprint. This text has no cue, so no corrections prompt comes first.
    const CleanupContext main = cleaner->calls().back().context;
    EXPECT_EQ(withCandidate, sha12(CleanupPrompt::system(main) + CleanupPrompt::reference(main) +
                                   "\njoined-spelling-software-context-v1"));
}

}  // namespace
}  // namespace quillbox
