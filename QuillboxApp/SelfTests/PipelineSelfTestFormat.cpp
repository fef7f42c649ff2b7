/*
 * Turns launch arguments into an audio path and a fixed cleanup budget, and turns errors, a run's
 * result and the cleanup model's state into report text. The functions keep no state of their own
 * between calls. An error built by one of the factories comes out through failureText, which
 * prefers its case text to what(). A RunOutcome is formatted twice, as the summary line and as the
 * verdict line, and both escape the cleaned text in the same way.
 */
#include "QuillboxApp/SelfTests/PipelineSelfTestFormat.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "QuillboxApp/SelfTests/LaunchArguments.hpp"

namespace quillbox::PipelineSelfTest {

// The base class gets an empty description for the two engine kinds, while message_ keeps the text
// for caseText. Bases are initialised before members, so the base's copy is made before message is
// moved from.
SelfTestError::SelfTestError(Kind kind, std::string message)
    : QuillboxError(kind == Kind::engineFailed || kind == Kind::engineTimeout ? std::string() : message),
      kind_(kind),
      message_(std::move(message)) {}

SelfTestError SelfTestError::engineFailed(std::string message) {
    return SelfTestError(Kind::engineFailed, std::move(message));
}

SelfTestError SelfTestError::engineTimeout() { return SelfTestError(Kind::engineTimeout, {}); }

SelfTestError SelfTestError::audioFileRefused(const std::string& path, const std::string& text,
                                              const std::string& reason) {
    std::string message = "audio file \"" + path + "\": " + text;
    if (!reason.empty()) message += " (" + reason + ")";
    return SelfTestError(Kind::audioFileRefused, std::move(message));
}

SelfTestError SelfTestError::temporaryDirectoryUnusable(const std::string& folder, const std::string& reason) {
    return SelfTestError(Kind::temporaryDirectoryUnusable,
                         "temporary directory \"" + folder + "\" " + reason + "; set TMPDIR to an existing folder");
}

SelfTestError SelfTestError::storeFailed(std::string description) {
    return SelfTestError(Kind::storeFailed, std::move(description));
}

std::string SelfTestError::caseText() const {
    switch (kind_) {
        case Kind::engineTimeout: return "engineTimeout";
        case Kind::engineFailed: return "engineFailed(\"" + message_ + "\")";
        case Kind::audioFileRefused:
        case Kind::temporaryDirectoryUnusable:
        case Kind::storeFailed: break;
    }
    return message_;
}

std::string failureText(const std::exception& error) {
    // The cast comes first because the constructor hands the base an empty string for the engine
    // kinds, so what() would not carry their message.
    if (const auto* own = dynamic_cast<const SelfTestError*>(&error)) return own->caseText();
    return error.what();
}

std::optional<std::string> audioPath(const std::vector<std::string>& arguments) {
    return argumentValue("--pipeline-selftest", arguments);
}

std::optional<std::int64_t> parseStrictInteger(const std::string& text) {
    std::size_t index = 0;
    bool negative = false;
    if (index < text.size() && (text[index] == '+' || text[index] == '-')) {
        negative = text[index] == '-';
        ++index;
    }
    // Catches both an empty text and a lone sign.
    if (index == text.size()) return std::nullopt;
    // Accumulate towards the negative side, which holds one more value.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (; index < text.size(); ++index) {
        const char c = text[index];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Refuses a digit before the multiplication can overflow. With value at
        // -922337203685477580, the digit 8 passes and gives exactly the lowest value, while 9
        // makes the bound -922337203685477579 and is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // 9223372036854775808 without a minus sign lands on the lowest value, whose positive
        // counterpart does not fit, so it is refused; with a minus sign the same digits are
        // accepted.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<BudgetOverride> smartTimeoutOverride(const std::vector<std::string>& arguments) {
    const auto text = argumentValue("--smart-timeout-ms", arguments);
    if (!text) return std::nullopt;
    const auto milliseconds = parseStrictInteger(*text);
    if (!milliseconds) return std::nullopt;
    using Nanoseconds = std::chrono::nanoseconds;
    // The comparison is made in milliseconds, with a limit of 4611686018427, because converting to
    // nanoseconds first multiplies by a million and could overflow.
    constexpr std::int64_t limit = longestBudget.count() / 1'000'000;
    Nanoseconds budget;
    if (*milliseconds > limit) {
        budget = longestBudget;
    } else if (*milliseconds < -limit) {
        budget = -longestBudget;
    } else {
        budget = std::chrono::milliseconds(*milliseconds);
    }
    // The duration is captured by value, so the function stays usable after this call has
    // returned.
    return BudgetOverride([budget](std::int64_t) { return budget; });
}

bool monotonic(const std::vector<WordTiming>& timings) {
    for (std::size_t i = 0; i + 1 < timings.size(); ++i) {
        // Written as a negated <= because a comparison with NaN is false, so a NaN time fails the
        // test; a plain > would let it pass. Adding 1 to i, not subtracting 1 from the size, keeps
        // an empty list from wrapping around.
        if (!(timings[i].start <= timings[i + 1].start)) return false;
    }
    for (const auto& timing : timings) {
        if (!(timing.start <= timing.end)) return false;
    }
    return true;
}

std::int64_t roundedMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) return 0;
    const double rounded = std::round(milliseconds);
    // Casting a double outside the 64-bit range is undefined, and that range ends near 9.223e18,
    // so values from 9.2e18 on are clamped before the cast.
    if (rounded >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (rounded <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

namespace {

std::string withEscapedLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string summaryLine(const RunOutcome& outcome) {
    const double lastEnd = outcome.timings.empty() ? 0.0 : outcome.timings.back().end;
    // Samples become milliseconds and then seconds: 40000 samples give 2500 ms, printed as 2.50.
    const double clipSeconds = static_cast<double>(outcome.sampleCount) * 1000.0 / 16000.0 / 1000.0;
    return fmt::format(
        "pipeline selftest transcript=\"{}\" cleaned=\"{}\" words={} timings={} monotonic={} lastEndS={:.2f} "
        "clipS={:.2f} asrMs={} voicedMs={} db={} archive={}",
        outcome.rawText, withEscapedLineFeeds(outcome.cleanedText), TextMetrics::wordCount(outcome.rawText),
        outcome.timings.size(), monotonic(outcome.timings) ? "true" : "false", lastEnd, clipSeconds,
        outcome.asrMs ? std::to_string(*outcome.asrMs) : std::string("none"),
        roundedMilliseconds(outcome.voicedMs), outcome.databasePath, outcome.archivePath);
}

std::string verdictLine(const RunOutcome& outcome) {
    // A missing asrMs, not an empty text, is what marks a take in which nothing was transcribed.
    const std::string heard =
        outcome.asrMs ? fmt::format("heard \"{}\", the cleanup made \"{}\"", outcome.rawText,
                                    withEscapedLineFeeds(outcome.cleanedText))
                      : std::string("heard nothing, kept as an empty take");
    return fmt::format("pipeline selftest PASS: {}; the take is in the history {}, its audio in {}", heard,
                       outcome.databasePath, outcome.archivePath);
}

std::string stateText(const CleanerState& state) {
    if (const auto* downloading = state.get<CleanerState::Downloading>()) {
        return fmt::format("downloading(fraction: {})", downloading->fraction);
    }
    if (const auto* ready = state.get<CleanerState::Ready>()) {
        return fmt::format("ready(loadSeconds: {})", ready->loadSeconds);
    }
    if (const auto* failed = state.get<CleanerState::Failed>()) {
        return fmt::format("failed(message: \"{}\")", failed->message);
    }
    if (const auto* unavailable = state.get<CleanerState::Unavailable>()) {
        return fmt::format("unavailable(reason: \"{}\")", unavailable->reason);
    }
    if (state.is<CleanerState::Absent>()) return "absent";
    if (state.is<CleanerState::Loading>()) return "loading";
    // A state that matched none of the cases above is shown as unloaded.
    return "unloaded";
}

std::string cleanerLine(const CleanerState& state) { return "pipeline selftest cleaner=" + stateText(state); }

}  // namespace quillbox::PipelineSelfTest
