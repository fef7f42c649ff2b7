#pragma once

// The values that cross the cleaner interfaces: the request context, the
// timed result, the cleaner errors and the output budgets.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Cleanup/S1MiniControls.hpp"
#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Error.hpp"

namespace quillbox {

// One cleanup request. Texts compare under canonical equivalence.
struct CleanupContext {
    std::vector<std::string> vocabulary;  // the user's saved spellings
    std::optional<std::string> appName;   // the application that receives the text
    S1MiniControls s1Controls;            // the control line, for cleaners that steer by it
    CleanupLevel level = CleanupLevel::basic;
    std::optional<std::string> before;    // text just before the insertion point
    std::optional<std::string> after;     // text just after the insertion point
    bool correctionsOnly = false;
    std::optional<TextTransform> transform;  // set for a transform of selected text
    bool omitProfanity = false;

    // Stores every field as given, except that `before` keeps only its last
    // 600 characters and `after` its first 300, and either becomes none when
    // what is kept is empty or white space only. Later writes to the fields
    // are stored as they are.
    CleanupContext(std::vector<std::string> vocabulary, std::optional<std::string> appName, S1MiniControls s1Controls,
                   CleanupLevel level, std::optional<std::string> before, std::optional<std::string> after,
                   bool correctionsOnly, std::optional<TextTransform> transform, bool omitProfanity);

    static constexpr std::size_t beforeLimit = 600;
    static constexpr std::size_t afterLimit = 300;

    bool operator==(const CleanupContext& other) const;
};

// The cleaned text of one call with its timings. Texts compare under
// canonical equivalence.
struct CleanupResult {
    std::string text;
    double firstOutputSeconds = 0;  // from the start of the call to the first output
    double totalSeconds = 0;        // the whole call
    std::optional<std::int64_t> outputTokens;
    std::optional<double> generationSeconds;

    CleanupResult(std::string text, double firstOutputSeconds, double totalSeconds,
                  std::optional<std::int64_t> outputTokens = std::nullopt,
                  std::optional<double> generationSeconds = std::nullopt);

    bool operator==(const CleanupResult& other) const;
};

// The errors of the cleaners; what() is the text shown to the user.
class CleanerError : public QuillboxError {
public:
    enum class Kind { notPrepared, unavailable, failed, outputTruncated, outputTooLong };

    // "Cleaner '<id>' used before prepare()".
    static CleanerError notPrepared(std::string_view id);
    // The reason itself.
    static CleanerError unavailable(std::string_view reason);
    // The message itself.
    static CleanerError failed(std::string_view message);
    // "The model hit its length limit before it finished."
    static CleanerError outputTruncated();
    // "The model returned far more text than it was given."
    static CleanerError outputTooLong();

    Kind kind() const { return kind_; }
    // The id, reason or message the case carries; empty for the others.
    const std::string& detail() const { return detail_; }

    // The same case with canonically equivalent texts.
    bool operator==(const CleanerError& other) const;

private:
    CleanerError(Kind kind, std::string detail, const std::string& description);

    Kind kind_;
    std::string detail_;
};

// Output budgets. Words are counted as TextMetrics::wordCount() counts them,
// characters as grapheme clusters.
struct CleanupLimits {
    CleanupLimits() = delete;

    static constexpr std::int64_t outputTokenCeiling = 16384;

    // 3 × words + 48, not capped.
    static std::int64_t maxOutputTokens(std::string_view text);
    // min(max(3 × words + 48, 2 × inputTokens + 64), 16384).
    static std::int64_t maxOutputTokens(std::string_view text, std::int64_t inputTokens);
    // Whether the output has more than 4 × the input's characters + 200.
    static bool isImplausiblyLong(std::string_view output, std::string_view input);
};

}  // namespace quillbox

template <>
struct std::hash<quillbox::CleanupContext> {
    std::size_t operator()(const quillbox::CleanupContext& context) const;
};
