/*
 * Covers the value types that cleaners exchange: levels, the S1 mini controls and prompt, length
 * limits, the context, results and errors. They are plain values, so the tests look at their
 * stored texts, their equality and the boundaries where text is cut or refused. Lengths are
 * counted in grapheme clusters and equality follows Unicode canonical equivalence, which is why
 * accented letters appear in both forms. The last part scripts a MeasuredCleaner and checks that
 * plain prepare() and clean() pass on the outcome of the measured calls.
 */
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "Support/Digest/Digest.hpp"
#include "QuillboxCore/Cleanup/CleanupLevel.hpp"
#include "QuillboxCore/Cleanup/CleanupTypes.hpp"
#include "QuillboxCore/Cleanup/S1MiniControls.hpp"
#include "QuillboxCore/Cleanup/TextCleaner.hpp"
#include "Support/Async/BlockingWait.hpp"

using namespace quillbox;

namespace {

// Everything but the surrounding text is fixed; the light level also shows up in the scripted
// cleaner's answer.
CleanupContext context(std::optional<std::string> before, std::optional<std::string> after) {
    return CleanupContext({"Quillbox"}, "Mail", S1MiniControls::benchmark, CleanupLevel::light, std::move(before),
                          std::move(after), false, std::nullopt, false);
}

// Builds texts of an exact number of pieces, so a piece made of several bytes still counts as one
// character in the limits.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(CleanupLevel, StoredValuesTitlesAndModels) {
    // begin() and end() come from two separate calls, so allCases() has to refer to the same list
    // each time.
    const std::vector<CleanupLevel> all(allCases<CleanupLevel>().begin(), allCases<CleanupLevel>().end());
    EXPECT_EQ(all, (std::vector{CleanupLevel::off, CleanupLevel::basic, CleanupLevel::light, CleanupLevel::medium}));
    // The stored text and the title are separate: light is stored as "light" but titled "Fast".
    // Renaming a title must leave the stored text alone.
    struct Case {
        CleanupLevel level;
        std::string_view raw, title;
        bool model;
    };
    for (const Case& c : {Case{CleanupLevel::off, "off", "Off", false}, Case{CleanupLevel::basic, "basic", "Basic", false},
                          Case{CleanupLevel::light, "light", "Fast", true},
                          Case{CleanupLevel::medium, "medium", "Thorough", true}}) {
        EXPECT_EQ(rawValue(c.level), c.raw);
        EXPECT_EQ(title(c.level), c.title);
        EXPECT_EQ(needsModel(c.level), c.model);
        EXPECT_EQ(fromRawValue<CleanupLevel>(c.raw), c.level);
    }
    // Parsing takes the stored text exactly, without trimming or folding case, and does not accept
    // a title such as "Fast".
    for (const std::string_view other : {"Light", "MEDIUM", "Fast", "", " off"}) {
        EXPECT_EQ(fromRawValue<CleanupLevel>(other), std::nullopt) << other;
    }
}

TEST(S1MiniControls, RendersEveryCombinationAndParsesExactTexts) {
    // A set, so two combinations that rendered alike would leave fewer than 16 lines.
    std::unordered_set<std::string> lines;
    for (const auto styling : allCases<S1MiniControls::Styling>()) {
        for (const auto structure : allCases<S1MiniControls::Structure>()) {
            for (const auto destination : allCases<S1MiniControls::Destination>()) {
                const S1MiniControls controls{styling, structure, destination};
                const std::string line = controls.line();
                EXPECT_EQ(line, "[Styling: " + std::string(rawValue(styling)) + "] [Structure: " +
                                    std::string(rawValue(structure)) + "] [Context: " +
                                    std::string(rawValue(destination)) + "]");
                lines.insert(line);
                EXPECT_EQ(fromRawValue<S1MiniControls::Styling>(rawValue(styling)), styling);
            }
        }
    }
    EXPECT_EQ(lines.size(), 16u);
    EXPECT_EQ((S1MiniControls{S1MiniControls::Styling::semiCasual, S1MiniControls::Structure::prose,
                              S1MiniControls::Destination::email}
                   .line()),
              "[Styling: semi-casual] [Structure: prose] [Context: email]");
    // Called without controls, the line is the one for the benchmark setting, as the user message
    // test confirms.
    EXPECT_EQ(S1MiniPrompt::controlLine(), "[Styling: semi-formal] [Structure: lists] [Context: general]");
    EXPECT_EQ(fromRawValue<S1MiniControls::Styling>("semi formal"), std::nullopt);
    EXPECT_EQ(fromRawValue<S1MiniControls::Styling>("Semi-formal"), std::nullopt);
    EXPECT_EQ(fromRawValue<S1MiniControls::Structure>("Lists"), std::nullopt);
    EXPECT_EQ(fromRawValue<S1MiniControls::Destination>("email"), S1MiniControls::Destination::email);
}

TEST(S1MiniControls, MailApplicationsSelectTheEmailContext) {
    using D = S1MiniControls::Destination;
    // Bundle ids are compared with case: "com.microsoft.Outlook" selects email, the same id in
    // lower case does not. An unknown or absent id falls back to general.
    EXPECT_EQ(S1MiniControls::destinationForBundleID("com.microsoft.Outlook"), D::email);
    EXPECT_EQ(S1MiniControls::destinationForBundleID("com.apple.mail"), D::email);
    EXPECT_EQ(S1MiniControls::destinationForBundleID("com.microsoft.outlook"), D::general);
    EXPECT_EQ(S1MiniControls::destinationForBundleID("org.mozilla.firefox"), D::general);
    EXPECT_EQ(S1MiniControls::destinationForBundleID(std::nullopt), D::general);
    EXPECT_EQ(S1MiniControls::mailApplications().size(), 4u);
}

TEST(S1MiniPrompt, SystemTextUserMessageAndFingerprint) {
    EXPECT_EQ(S1MiniPrompt::system.size(), 230u);
    // The message is the control line, one line feed and the text as it is. Empty text keeps the
    // line feed, and the double space in the next check is not collapsed.
    EXPECT_EQ(S1MiniPrompt::user("", S1MiniControls::benchmark), S1MiniPrompt::controlLine() + "\n");
    EXPECT_EQ(S1MiniPrompt::user("hi  there", S1MiniControls::benchmark), S1MiniPrompt::controlLine() + "\nhi  there");
    // Digests worked out independently of this code.
    EXPECT_EQ(S1MiniPrompt::promptSHA({S1MiniPrompt::controlLine()}), "54bbbd8892ff");
    EXPECT_EQ(S1MiniPrompt::promptSHA({}), "6ecb6800f96b");
    // The fingerprint is the first 12 hex digits of a SHA-256 over the system text followed by
    // each line with a line feed in front. Changing the separator or the order of lines changes
    // it.
    EXPECT_EQ(S1MiniPrompt::promptSHA({S1MiniPrompt::controlLine()}),
              sha256Hex(std::string(S1MiniPrompt::system) + "\n" + S1MiniPrompt::controlLine()).substr(0, 12));
    EXPECT_EQ(S1MiniPrompt::promptSHA({"a", "b"}), sha256Hex(std::string(S1MiniPrompt::system) + "\na\nb").substr(0, 12));
}

TEST(CleanupLimits, TokenBudgetsAndImplausibleLength) {
    // The budget is 48 plus 3 for each word, with runs of white space counted as one break: two
    // words give 48 + 6 = 54.
    EXPECT_EQ(CleanupLimits::maxOutputTokens(""), 48);
    EXPECT_EQ(CleanupLimits::maxOutputTokens("hello   world\n"), 54);
    const std::string tenWords = repeated("word ", 10);
    const std::string words3000 = repeated("word ", 3000);
    // Ten words alone would allow 48 + 30 = 78, but the token count of 100 raises the budget to
    // 264.
    EXPECT_EQ(CleanupLimits::maxOutputTokens(tenWords, 100), 264);
    // A large count is cut at the ceiling of 16384, while a count of 0 leaves the word budget, 48
    // + 9000 = 9048.
    EXPECT_EQ(CleanupLimits::maxOutputTokens(words3000, 9000), 16384);
    EXPECT_EQ(CleanupLimits::maxOutputTokens(words3000, 0), 9048);
    // The form without a token count is not cut: 48 + 18000 = 18048 lies above the ceiling.
    EXPECT_EQ(CleanupLimits::maxOutputTokens(repeated("w ", 6000)), 18048);
    EXPECT_EQ(CleanupLimits::outputTokenCeiling, 16384);

    // The limit itself is still allowed. It is 200 characters for empty input and 240 for ten
    // characters, so short inputs have room and the allowance grows by four for each character.
    EXPECT_FALSE(CleanupLimits::isImplausiblyLong(repeated("x", 200), ""));
    EXPECT_TRUE(CleanupLimits::isImplausiblyLong(repeated("x", 201), ""));
    EXPECT_FALSE(CleanupLimits::isImplausiblyLong(repeated("x", 240), "0123456789"));
    EXPECT_TRUE(CleanupLimits::isImplausiblyLong(repeated("x", 241), "0123456789"));
    // Characters, not bytes: 240 accented letters (two scalars each) are 240 characters.
    EXPECT_FALSE(CleanupLimits::isImplausiblyLong(repeated("e\u0301", 240), "0123456789"));
    // A thumb and its skin tone are two scalars but one cluster, so ten of them are ten characters
    // of input, enough for 240 of output.
    EXPECT_FALSE(CleanupLimits::isImplausiblyLong(repeated("x", 240), repeated("\U0001F44D\U0001F3FD", 10)));
}

TEST(CleanupContext, ShortensTheSurroundingText) {
    // Text before the caret keeps its end, the part nearest the caret: of 1000 characters the 400
    // a's go and the 600 b's stay.
    const std::string longBefore = repeated("a", 400) + repeated("b", 600);
    EXPECT_EQ(context(longBefore, std::nullopt).before, repeated("b", 600));
    // Blank or empty text becomes no value, so later code need not tell the two apart.
    EXPECT_EQ(context(" \t\r\n  ", std::nullopt).before, std::nullopt);
    EXPECT_EQ(context(std::nullopt, "").after, std::nullopt);
    // Text after the caret keeps its beginning, up to 300 characters: the x and 299 spaces.
    EXPECT_EQ(context(std::nullopt, "x" + repeated(" ", 400)).after, "x" + repeated(" ", 299));
    // Kept text is not trimmed; characters are grapheme clusters.
    EXPECT_EQ(context("  hi ", std::nullopt).before, "  hi ");
    // 600 clusters are kept, which here are 1200 scalars in 1800 bytes; cutting by bytes or
    // scalars would keep fewer letters.
    const std::string accented = repeated("e\u0301", 700);
    EXPECT_EQ(context(accented, std::nullopt).before, repeated("e\u0301", 600));
    // Only the text that is kept counts: 600 spaces after a word are blank.
    EXPECT_EQ(context("word" + repeated(" ", 600), std::nullopt).before, std::nullopt);

    CleanupContext written = context(std::nullopt, std::nullopt);
    // Shortening happens in the constructor. A later assignment to the field is stored as it is,
    // so code that writes to it has to mind the length itself.
    written.before = repeated("z", 900);
    EXPECT_EQ(written.before->size(), 900u);
}

TEST(CleanupContext, EqualityAndHashFollowCanonicalEquivalence) {
    // The same word with é as one scalar and as e plus a combining accent: the bytes differ, the
    // text is canonically equivalent.
    const CleanupContext composed = context("caf\u00E9", std::nullopt);
    const CleanupContext decomposed = context("cafe\u0301", std::nullopt);
    EXPECT_EQ(composed, decomposed);
    // Equal values must hash alike or unordered containers would lose them, so the hash cannot be
    // taken over the raw bytes.
    EXPECT_EQ(std::hash<CleanupContext>{}(composed), std::hash<CleanupContext>{}(decomposed));
    CleanupContext other = composed;
    other.transform = TextTransform::shorter;
    EXPECT_NE(composed, other);
    // Starting again from the composed value makes each comparison differ in one field.
    other = composed;
    other.level = CleanupLevel::medium;
    EXPECT_NE(composed, other);
    other = composed;
    other.vocabulary.push_back("extra");
    EXPECT_NE(composed, other);
}

TEST(CleanupResult, DefaultsAndEquality) {
    const CleanupResult result("done", 0.25, 1.5);
    EXPECT_EQ(result.outputTokens, std::nullopt);
    EXPECT_EQ(result.generationSeconds, std::nullopt);
    EXPECT_EQ(result, CleanupResult("done", 0.25, 1.5));
    // A result with a token count differs from one without: a missing count is not treated as a
    // match.
    EXPECT_NE(result, CleanupResult("done", 0.25, 1.5, 12));
    EXPECT_EQ(CleanupResult("caf\u00E9", 0, 0), CleanupResult("cafe\u0301", 0, 0));
}

TEST(CleanerError, DescriptionsAndEquality) {
    EXPECT_STREQ(CleanerError::notPrepared("abc").what(), "Cleaner 'abc' used before prepare()");
    // unavailable and failed pass their text through unchanged, even when empty, whereas
    // notPrepared puts the id into a sentence and the last two kinds have fixed texts.
    EXPECT_STREQ(CleanerError::unavailable("").what(), "");
    EXPECT_STREQ(CleanerError::unavailable("The claude CLI was not found on PATH").what(),
                 "The claude CLI was not found on PATH");
    EXPECT_STREQ(CleanerError::failed("exit 2").what(), "exit 2");
    EXPECT_STREQ(CleanerError::outputTruncated().what(), "The model hit its length limit before it finished.");
    EXPECT_STREQ(CleanerError::outputTooLong().what(), "The model returned far more text than it was given.");

    EXPECT_EQ(CleanerError::failed("a"), CleanerError::failed("a"));
    // Both carry "a", so it is the kind that sets them apart; the next line keeps the kind and
    // varies the text.
    EXPECT_NE(CleanerError::failed("a"), CleanerError::unavailable("a"));
    EXPECT_NE(CleanerError::failed("a"), CleanerError::failed("b"));
    EXPECT_NE(CleanerError::outputTruncated(), CleanerError::outputTooLong());
    EXPECT_EQ(CleanerError::outputTooLong(), CleanerError::outputTooLong());
    // Binding the returned error to a const reference keeps it alive until the end of the test,
    // and what() has to give the full message through the base type.
    const QuillboxError& base = CleanerError::notPrepared("x");
    EXPECT_STREQ(base.what(), "Cleaner 'x' used before prepare()");
}

namespace {

// A back end whose measured calls are scripted.
class ScriptedCleaner : public MeasuredCleaner {
public:
    // While one of these holds an error, the matching call throws it; clearing it lets the call
    // succeed again.
    std::optional<CleanerError> prepareError;
    std::optional<CleanerError> cleanError;
    std::vector<std::string> cleaned;

    std::string id() const override { return "scripted"; }
    std::string displayName() const override { return "Scripted"; }
    std::optional<std::filesystem::path> modelDirectory() const override { return std::nullopt; }

    Task<PrepareTimings> prepareMeasured() override {
        // The co_return below makes this a coroutine, so the error travels through the task and
        // reaches whoever waits for it.
        if (prepareError) throw *prepareError;
        co_return PrepareTimings{0, 1, false};
    }

    // The arguments are taken by value so that the coroutine owns them for as long as it runs.
    Task<CleanupResult> cleanMeasured(std::string text, CleanupContext context) override {
        // Thrown before the text is recorded, so `cleaned` lists just the calls that succeeded.
        if (cleanError) throw *cleanError;
        cleaned.push_back(text);
        co_return CleanupResult(text + " [" + std::string(rawValue(context.level)) + "]", 0.1, 0.2, 7, 0.15);
    }
};

}  // namespace

TEST(MeasuredCleaner, PlainCallsComeFromTheMeasuredOnes) {
    ScriptedCleaner cleaner;
    // ScriptedCleaner defines no prepare() or clean(); calling them through the base type
    // exercises the versions built on the measured calls.
    TextCleaner& plain = cleaner;
    // None of these four is overridden by the scripted cleaner, so they show the inherited
    // defaults.
    EXPECT_FALSE(plain.usesNativeControls());
    EXPECT_TRUE(cleaner.timingsAreRepresentative());
    EXPECT_TRUE(cleaner.usesSharedPrompt());
    EXPECT_EQ(cleaner.license(), std::nullopt);

    blockingWait(plain.prepare());
    // The answer carries the text and the level, "hello [light]", so both are seen to reach
    // cleanMeasured(), while the timings are dropped.
    EXPECT_EQ(blockingWait(plain.clean("hello", context(std::nullopt, std::nullopt))), "hello [light]");
    EXPECT_EQ(cleaner.cleaned, std::vector<std::string>{"hello"});

    cleaner.prepareError = CleanerError::unavailable("no model");
    try {
        blockingWait(plain.prepare());
        FAIL() << "prepare() should fail";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error, CleanerError::unavailable("no model"));
    }
    // prepareError is still set here. Getting outputTruncated and not "no model" shows that
    // clean() does not prepare first.
    cleaner.cleanError = CleanerError::outputTruncated();
    try {
        blockingWait(plain.clean("x", context(std::nullopt, std::nullopt)));
        FAIL() << "clean() should fail";
    } catch (const CleanerError& error) {
        EXPECT_EQ(error, CleanerError::outputTruncated());
    }
}
