/*
 * Implements the values that pass between callers and cleaners: the context going in, the result
 * or error coming out, and the limits on a model's output. The context constructor trims the text
 * around the caret, so later code works with bounded input. Equality treats canonically equivalent
 * Unicode spellings as the same text, and the hash at the end normalises its text to agree with
 * that. A field added to the context therefore belongs in the constructor and in equality, and may
 * join the hash only in a form that respects equality.
 */
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"

#include <algorithm>

#include "QuillboxCore/Cleanup/TextMetrics.hpp"
#include "Support/Text/Text.hpp"

namespace quillbox {

namespace {

// Two absent texts are equal, but an absent text differs from an empty one. After the first test
// both sides are in the same state, so checking one is enough before dereferencing.
bool equivalent(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || text::canonicallyEquivalent(*a, *b);
}

bool blank(std::string_view text) { return text::trimWhiteSpace(text).empty(); }

// Counts grapheme clusters, not bytes, so an accented letter or emoji is not split. With five
// characters and a limit of 3, start is 2 and the last three remain; the comparison guards the
// unsigned subtraction against wrapping. A blank remainder becomes no text at all, but other text
// keeps its outer white space.
std::optional<std::string> lastCharacters(std::optional<std::string> text, std::size_t limit) {
    if (!text) return std::nullopt;
    const text::GraphemeString characters(*text);
    const std::size_t start = characters.size() > limit ? characters.size() - limit : 0;
    std::string kept(characters.utf8(start, characters.size()));
    if (blank(kept)) return std::nullopt;
    return kept;
}

std::optional<std::string> firstCharacters(std::optional<std::string> text, std::size_t limit) {
    if (!text) return std::nullopt;
    const text::GraphemeString characters(*text);
    std::string kept(characters.utf8(0, std::min(limit, characters.size())));
    if (blank(kept)) return std::nullopt;
    return kept;
}

std::string_view describe(CleanerError::Kind kind) {
    switch (kind) {
        case CleanerError::Kind::outputTruncated: return "The model hit its length limit before it finished.";
        case CleanerError::Kind::outputTooLong: return "The model returned far more text than it was given.";
        default: return "";
    }
}

}  // namespace

// Each side is cut to keep what lies nearest the caret: the end of the text before it and the
// start of the text after it. The parameters share the members' names, and inside the initialisers
// those names mean the parameters.
CleanupContext::CleanupContext(std::vector<std::string> vocabulary, std::optional<std::string> appName,
                               S1MiniControls s1Controls, CleanupLevel level, std::optional<std::string> before,
                               std::optional<std::string> after, bool correctionsOnly,
                               std::optional<TextTransform> transform, bool omitProfanity)
    : vocabulary(std::move(vocabulary)),
      appName(std::move(appName)),
      s1Controls(s1Controls),
      level(level),
      before(lastCharacters(std::move(before), beforeLimit)),
      after(firstCharacters(std::move(after), afterLimit)),
      correctionsOnly(correctionsOnly),
      transform(transform),
      omitProfanity(omitProfanity) {}

bool CleanupContext::operator==(const CleanupContext& other) const {
    return std::equal(vocabulary.begin(), vocabulary.end(), other.vocabulary.begin(), other.vocabulary.end(),
                      [](const std::string& a, const std::string& b) { return text::canonicallyEquivalent(a, b); }) &&
           equivalent(appName, other.appName) && s1Controls == other.s1Controls && level == other.level &&
           equivalent(before, other.before) && equivalent(after, other.after) &&
           correctionsOnly == other.correctionsOnly && transform == other.transform &&
           omitProfanity == other.omitProfanity;
}

CleanupResult::CleanupResult(std::string text, double firstOutputSeconds, double totalSeconds,
                             std::optional<std::int64_t> outputTokens, std::optional<double> generationSeconds)
    : text(std::move(text)),
      firstOutputSeconds(firstOutputSeconds),
      totalSeconds(totalSeconds),
      outputTokens(outputTokens),
      generationSeconds(generationSeconds) {}

// Timings are compared exactly, without a tolerance, so two separately measured runs will rarely
// be equal.
bool CleanupResult::operator==(const CleanupResult& other) const {
    return text::canonicallyEquivalent(text, other.text) && firstOutputSeconds == other.firstOutputSeconds &&
           totalSeconds == other.totalSeconds && outputTokens == other.outputTokens &&
           generationSeconds == other.generationSeconds;
}

CleanerError::CleanerError(Kind kind, std::string detail, const std::string& description)
    : QuillboxError(description), kind_(kind), detail_(std::move(detail)) {}

CleanerError CleanerError::notPrepared(std::string_view id) {
    return CleanerError(Kind::notPrepared, std::string(id), "Cleaner '" + std::string(id) + "' used before prepare()");
}

CleanerError CleanerError::unavailable(std::string_view reason) {
    return CleanerError(Kind::unavailable, std::string(reason), std::string(reason));
}

CleanerError CleanerError::failed(std::string_view message) {
    return CleanerError(Kind::failed, std::string(message), std::string(message));
}

CleanerError CleanerError::outputTruncated() {
    return CleanerError(Kind::outputTruncated, "", std::string(describe(Kind::outputTruncated)));
}

CleanerError CleanerError::outputTooLong() {
    return CleanerError(Kind::outputTooLong, "", std::string(describe(Kind::outputTooLong)));
}

// The description needs no comparison, since the factories above derive it from the kind and the
// detail.
bool CleanerError::operator==(const CleanerError& other) const {
    return kind_ == other.kind_ && text::canonicallyEquivalent(detail_, other.detail_);
}

std::int64_t CleanupLimits::maxOutputTokens(std::string_view text) {
    // Ten words allow 3 * 10 + 48 = 78 tokens; the constant leaves room for very short or empty
    // text.
    return 3 * static_cast<std::int64_t>(TextMetrics::wordCount(text)) + 48;
}

std::int64_t CleanupLimits::maxOutputTokens(std::string_view text, std::int64_t inputTokens) {
    // The larger estimate wins, then the ceiling caps it. Ten words and 100 input tokens give
    // max(78, 264) = 264, before the cap.
    return std::min(std::max(maxOutputTokens(text), 2 * inputTokens + 64), outputTokenCeiling);
}

bool CleanupLimits::isImplausiblyLong(std::string_view output, std::string_view input) {
    // An input of 50 characters permits 400, so 401 is the first rejected length. Empty input
    // still permits 200.
    return text::characterCount(output) > 4 * text::characterCount(input) + 200;
}

}  // namespace quillbox

// Equal contexts must hash alike, so text is brought to NFC first: a precomposed "é" and an "e"
// with a combining accent give the same value. Each step mixes in the seed so far, which makes the
// result depend on order, as equality does for the vocabulary.
std::size_t std::hash<quillbox::CleanupContext>::operator()(const quillbox::CleanupContext& context) const {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> hashText;
    const auto mixText = [&](const std::optional<std::string>& text) {
        // An absent text mixes in a fixed value, so it still takes its own step in the sequence.
        mix(text ? hashText(quillbox::text::nfc(*text)) : 0x5bd1e995U);
    };
    for (const std::string& word : context.vocabulary) mix(hashText(quillbox::text::nfc(word)));
    mix(context.vocabulary.size());
    mixText(context.appName);
    mix(std::hash<quillbox::S1MiniControls>{}(context.s1Controls));
    mix(std::hash<quillbox::CleanupLevel>{}(context.level));
    mixText(context.before);
    mixText(context.after);
    mix(context.correctionsOnly ? 1 : 2);
    mix(context.transform ? std::hash<quillbox::TextTransform>{}(*context.transform) : 3);
    mix(context.omitProfanity ? 5 : 7);
    return seed;
}
