/*
 * Checks the wording of the pipeline self-test's output lines and the small helpers behind them.
 * The outcomes, cleaner states and errors are built by hand, so no pipeline, engine or database
 * runs. Whole lines are compared, which pins the order of the fields, the rounding, the quoting
 * and the words used for absent values. The order check and the rounding are also tested on their
 * own, with the edge cases that a full line would not show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuillboxApp/SelfTests/PipelineSelfTestFormat.hpp"

namespace quillbox::PipelineSelfTest {
namespace {

// The cases vary only text, start and end; the fourth value is the same for each word.
WordTiming word(std::string text, double start, double end) { return {std::move(text), start, end, 0.9f}; }

TEST(PipelineSelfTestSummary, ReportsATranscribedTake) {
    RunOutcome outcome;
    // The inner quotes are printed as they are, while the line breaks of the cleaned text come out
    // as \n, so that the summary stays on one line.
    outcome.rawText = "so \"we\" left um early";
    outcome.cleanedText = "So \"we\" left early.\n- Milk\n";
    // Each word starts no earlier than the one before it, hence monotonic=true. The last end,
    // 1.456, is printed with two decimals as 1.46.
    outcome.timings = {word("so", 0.10, 0.30), word("we", 0.30, 0.52), word("left", 0.52, 0.80),
                       word("um", 0.9, 1.0), word("early", 1.0, 1.456)};
    outcome.asrMs = 212;
    // A half rounds up here: 1234.5 is printed as 1235.
    outcome.voicedMs = 1234.5;
    // At 16,000 samples a second this is 2.005 s. The nearest double lies just below that, so two
    // decimals give 2.00 and not 2.01.
    outcome.sampleCount = 32'080;
    outcome.databasePath = "/tmp/quillbox-pipeline-selftest-X/quillbox.sqlite";
    outcome.archivePath = "/tmp/quillbox-pipeline-selftest-X/audio";
    EXPECT_EQ(summaryLine(outcome),
              "pipeline selftest transcript=\"so \"we\" left um early\" cleaned=\"So \"we\" left early.\\n- Milk\\n\" "
              "words=5 timings=5 monotonic=true lastEndS=1.46 clipS=2.00 asrMs=212 voicedMs=1235 "
              "db=/tmp/quillbox-pipeline-selftest-X/quillbox.sqlite archive=/tmp/quillbox-pipeline-selftest-X/audio");
}

// With no speech time set the field says none instead of 0. An empty list of timings counts as
// monotonic with a last end of 0.00, and 0.4 ms of voice rounds to 0.
TEST(PipelineSelfTestSummary, ReportsSilence) {
    RunOutcome outcome;
    outcome.voicedMs = 0.4;
    outcome.sampleCount = 48'000;
    outcome.databasePath = "/t/quillbox.sqlite";
    outcome.archivePath = "/t/audio";
    EXPECT_EQ(summaryLine(outcome),
              "pipeline selftest transcript=\"\" cleaned=\"\" words=0 timings=0 monotonic=true lastEndS=0.00 "
              "clipS=3.00 asrMs=none voicedMs=0 db=/t/quillbox.sqlite archive=/t/audio");
}

TEST(PipelineSelfTestSummary, VerdictSaysWhatWasHeardAndWhereTheHistoryWent) {
    RunOutcome heard;
    heard.rawText = "so we left";
    heard.cleanedText = "So we left.\n";
    heard.asrMs = 212;
    heard.databasePath = "/t/quillbox.sqlite";
    heard.archivePath = "/t/audio";
    EXPECT_EQ(verdictLine(heard),
              "pipeline selftest PASS: heard \"so we left\", the cleanup made \"So we left.\\n\"; "
              "the take is in the history /t/quillbox.sqlite, its audio in /t/audio");
    // Only the paths are set, so the texts are empty and the verdict reports an empty take, which
    // is still a pass.
    RunOutcome silence;
    silence.databasePath = "/t/quillbox.sqlite";
    silence.archivePath = "/t/audio";
    EXPECT_EQ(verdictLine(silence),
              "pipeline selftest PASS: heard nothing, kept as an empty take; "
              "the take is in the history /t/quillbox.sqlite, its audio in /t/audio");
}

TEST(PipelineSelfTestSummary, MonotonicChecksStartOrderAndEachWord) {
    // Each ordered comparison with NaN is false. A check that only looked for a start after its
    // end would let it through, so NaN is tried both as a start and as an end.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<WordTiming> timings;
        bool expected;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{word("a", 0.5, 0.5)}, true},
        {{word("a", 0.0, 0.4), word("b", 0.4, 0.9)}, true},
        {{word("a", 0.0, 0.6), word("b", 0.4, 0.9)}, true},   // overlap is fine
        {{word("a", 0.5, 0.4)}, false},                        // starts after it ends
        {{word("a", 0.5, 0.6), word("b", 0.4, 0.9)}, false},   // starts after the next word
        {{word("a", nan, 0.6)}, false},
        {{word("a", 0.1, 0.2), word("b", 0.3, nan)}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(monotonic(cases[i].timings), cases[i].expected) << i;
    }
}

// Rounding halves to the even neighbour would give 2 and -2 for the two values of 2.5.
TEST(PipelineSelfTestSummary, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(roundedMilliseconds(0.5), 1);
    EXPECT_EQ(roundedMilliseconds(1.49), 1);
    EXPECT_EQ(roundedMilliseconds(2.5), 3);
    EXPECT_EQ(roundedMilliseconds(-2.5), -3);
    // NaN needs its own answer, as converting it to an integer is undefined.
    EXPECT_EQ(roundedMilliseconds(std::nan("")), 0);
}

TEST(PipelineSelfTestSummary, CleanerLineNamesTheStateAndItsValue) {
    // The line is the state's text behind a fixed prefix. Numbers carry no padding zeros and
    // messages stand in quotes; the states without a value below are a bare name.
    EXPECT_EQ(cleanerLine(CleanerState::ready(2.5)), "pipeline selftest cleaner=ready(loadSeconds: 2.5)");
    EXPECT_EQ(stateText(CleanerState::downloading(0.25)), "downloading(fraction: 0.25)");
    EXPECT_EQ(stateText(CleanerState::failed("The model needs a runtime that Linux lacks.")),
              "failed(message: \"The model needs a runtime that Linux lacks.\")");
    EXPECT_EQ(stateText(CleanerState::absent()), "absent");
    EXPECT_EQ(stateText(CleanerState::loading()), "loading");
    EXPECT_EQ(stateText(CleanerState::unloaded()), "unloaded");
    EXPECT_EQ(stateText(CleanerState::unavailable("no runtime")), "unavailable(reason: \"no runtime\")");
}

TEST(PipelineSelfTestErrors, FailureTextNamesTheCase) {
    EXPECT_EQ(failureText(SelfTestError::engineTimeout()), "engineTimeout");
    EXPECT_EQ(failureText(SelfTestError::engineFailed("Model files are missing.")),
              "engineFailed(\"Model files are missing.\")");
    // An error that is not one of the self-test's own cases is given by its message alone, with no
    // case name or quotes.
    EXPECT_EQ(failureText(QuillboxError("The file could not be read.")), "The file could not be read.");
}

}  // namespace
}  // namespace quillbox::PipelineSelfTest
