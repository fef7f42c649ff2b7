#pragma once

// The pure parts of the pipeline self-test: reading its launch switches and
// writing its report lines.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "QuillboxCore/History/Transcription.hpp"
#include "Support/Error.hpp"
#include "QuillboxApp/Dictation/CleanerState.hpp"

namespace quillbox::PipelineSelfTest {

// Why the run could not go on. The engine's cases have no description of
// their own: their text in the failure line is the case name, followed for
// engineFailed by the host's message in parentheses and double quotes. The
// other cases say in plain words what was wrong and where.
class SelfTestError : public QuillboxError {
public:
    enum class Kind { engineFailed, engineTimeout, audioFileRefused, temporaryDirectoryUnusable, storeFailed };

    static SelfTestError engineFailed(std::string message);
    static SelfTestError engineTimeout();
    // "audio file \"<path>\": <the refusal's text> (<its reason>)", such as
    // "... The audio file could not be read. Your original is unchanged.
    // (there is no such file)"; without a reason, no parentheses.
    static SelfTestError audioFileRefused(const std::string& path, const std::string& text, const std::string& reason);
    // "temporary directory \"<folder>\" <reason>; set TMPDIR to an existing
    // folder", such as reason "does not exist".
    static SelfTestError temporaryDirectoryUnusable(const std::string& folder, const std::string& reason);
    // A history or archive write of the run failed; the text names the
    // write and its error, such as "store recordCapture failed: ...".
    static SelfTestError storeFailed(std::string description);

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    // "engineTimeout", "engineFailed(\"...\")", or the plain text of the
    // other cases.
    std::string caseText() const;

private:
    SelfTestError(Kind kind, std::string message);
    Kind kind_;
    std::string message_;
};

// The text of an error in the failure line: the self-test's own errors by
// their case, any other error by its description.
std::string failureText(const std::exception& error);

// The value after "--pipeline-selftest".
std::optional<std::string> audioPath(const std::vector<std::string>& arguments);

// A fixed smart-cleanup budget: called with the word count, it answers the
// same duration whatever the count.
using BudgetOverride = std::function<std::chrono::nanoseconds(std::int64_t)>;

// The strict decimal integer after "--smart-timeout-ms": an optional single
// sign and one or more ASCII digits that fit a signed 64-bit integer.
std::optional<std::int64_t> parseStrictInteger(const std::string& text);

// The longest budget an override gives: half the duration's range, so that a
// deadline of now plus the budget cannot overflow the clock.
inline constexpr std::chrono::nanoseconds longestBudget = std::chrono::nanoseconds::max() / 2;

// The budget override of "--smart-timeout-ms", or none when the switch is
// absent or its value is not a strict integer. Zero and negative values pass
// unchanged; values beyond longestBudget either way saturate at it.
std::optional<BudgetOverride> smartTimeoutOverride(const std::vector<std::string>& arguments);

// Whether no word starts after the next word's start, and no word starts after
// its own end (NaN makes it false). The start order is checked first.
bool monotonic(const std::vector<WordTiming>& timings);

// Halves away from zero, as the report rounds every millisecond figure.
std::int64_t roundedMilliseconds(double milliseconds);

// What one run found, as the summary line reports it.
struct RunOutcome {
    std::string rawText;                 // empty when nothing was transcribed
    std::string cleanedText;             // empty when nothing was transcribed
    std::vector<WordTiming> timings;
    std::optional<std::int64_t> asrMs;   // none when nothing was transcribed
    double voicedMs = 0;
    std::size_t sampleCount = 0;         // 16 kHz samples read from the file
    std::string databasePath;
    std::string archivePath;
};

// "pipeline selftest transcript=\"...\" cleaned=\"...\" words=N timings=N
// monotonic=B lastEndS=S.SS clipS=S.SS asrMs=N voicedMs=N db=PATH archive=PATH"
std::string summaryLine(const RunOutcome& outcome);

// The run's last line, for the reader rather than a parser: what was heard,
// what the cleanup made of it and where the history went, such as
// "pipeline selftest PASS: heard \"he was\", the cleanup made \"He was\"; the
// take is in the history PATH, its audio in PATH" ("heard nothing, kept as an
// empty take" for silence). A failed run ends with its failure line instead.
std::string verdictLine(const RunOutcome& outcome);

// The cleanup model's state as the cleaner line shows it: the case name, and
// for a case with a value the value with its label in parentheses, such as
// "ready(loadSeconds: 2.5)", "failed(message: \"...\")" or "absent".
std::string stateText(const CleanerState& state);

// "pipeline selftest cleaner=" and the state's text.
std::string cleanerLine(const CleanerState& state);

}  // namespace quillbox::PipelineSelfTest
