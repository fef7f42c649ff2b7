#include <gtest/gtest.h>

#include "QuillboxApp/TextDelivery/PasteBoundary.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Reason = BoundaryContinuation::Reason;

TEST(PasteBoundary, JoinsTheTextToTheCharacterBeforeTheCaret) {
    struct Case {
        PrecedingCharacter preceding;
        const char* text;
        const char* joined;
    };
    const PrecedingCharacter unknown = PrecedingCharacter::unknown();
    const Case cases[] = {
        {PrecedingCharacter::of("."), "Then we left.", " Then we left."},
        {PrecedingCharacter::of("d"), "and more", " and more"},
        {PrecedingCharacter::of("7"), "apples", " apples"},
        {PrecedingCharacter::of(" "), "word", "word"},
        {PrecedingCharacter::of("\t"), "word", "word"},
        {PrecedingCharacter::of("d"), " word", " word"},
        {unknown, "word", "word"},
        {PrecedingCharacter::start(), "word", "word"},
        {PrecedingCharacter::of("d"), "", ""},
        // Closers after a word, openers before one.
        {PrecedingCharacter::of("d"), ", then", ", then"},
        {PrecedingCharacter::of("d"), ") then", ") then"},
        {PrecedingCharacter::of("d"), "… then", "… then"},
        {PrecedingCharacter::of("("), "aside", "aside"},
        {PrecedingCharacter::of("@"), "sam", "sam"},
        {PrecedingCharacter::of("“"), "quoted", "quoted"},
        // Scripts written without spaces, on either side.
        {PrecedingCharacter::of("す"), "word", "word"},
        {PrecedingCharacter::of("d"), "東京へ行く", "東京へ行く"},
        {PrecedingCharacter::of("ไ"), "ทย", "ทย"},
        {PrecedingCharacter::of("。"), "next", "next"},
        {PrecedingCharacter::of("𠀋"), "next", "next"},
        // A character of several scalars counts by its first one.
        {PrecedingCharacter::of("e\xCC\x81"), "bien", " bien"},
        // List items go on a line of their own.
        {PrecedingCharacter::of(":"), "- milk", "\n- milk"},
        {PrecedingCharacter::of("\n"), "12. eggs", "12. eggs"},
        {PrecedingCharacter::of("\xE2\x80\xA8"), "- milk", "- milk"},
        {unknown, "- milk", "- milk"},
        {PrecedingCharacter::start(), "3. bread", "3. bread"},
        {PrecedingCharacter::of("s"), "3. bread", "\n3. bread"},
        {PrecedingCharacter::of("s"), "12.5 grams", " 12.5 grams"},
        {PrecedingCharacter::of("s"), "-5 degrees", " -5 degrees"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PasteBoundary::pasteBoundaryText(c.text, c.preceding), c.joined)
            << "after \"" << c.preceding.character << "\": " << c.text;
    }
}

TEST(PasteBoundary, PartsTheTextFromTheCharacterAfterTheCaret) {
    struct Case {
        const char* text;
        std::optional<std::string> following;
        const char* joined;
    };
    const Case cases[] = {
        {"young man", "S", "young man "},
        {"the end.", "N", "the end. "},
        {"café", "7", "café "},
        {"young man", ":", "young man"},
        {"young man", ")", "young man"},
        {"young man", " ", "young man"},
        {"young man", "\n", "young man"},
        {"young man", std::nullopt, "young man"},
        {"see (", "x", "see ("},
        {"東京", "へ", "東京"},
        {"word", "東", "word"},
        {"", "S", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PasteBoundary::followingBoundaryText(c.text, c.following), c.joined)
            << c.text << " | " << c.following.value_or("none");
    }
}

TEST(PasteBoundary, ClassifiesThePrecedingCharacter) {
    const std::pair<PrecedingCharacter, const char*> cases[] = {
        {PrecedingCharacter::unknown(), "unknown"},  {PrecedingCharacter::start(), "start"},
        {PrecedingCharacter::of("\r\n"), "newline"}, {PrecedingCharacter::of("\xC2\x85"), "newline"},
        {PrecedingCharacter::of(" "), "space"},      {PrecedingCharacter::of("\xC2\xA0"), "space"},
        {PrecedingCharacter::of("a"), "letter"},     {PrecedingCharacter::of("9"), "letter"},
        {PrecedingCharacter::of("中"), "letter"},    {PrecedingCharacter::of("."), "punctuation"},
        {PrecedingCharacter::of("€"), "punctuation"},
    };
    for (const auto& [preceding, name] : cases)
        EXPECT_EQ(PasteBoundary::boundaryCharacterClass(preceding), name) << preceding.character;
}

struct ContinuationRig {
    std::shared_ptr<const FocusedElement> field =
        std::make_shared<FocusedElement>(nullptr, AccessibleElement::object(":1.5", "/field/1"));
    Clock::WallTime pastedAt = ManualClock::defaultStart();
    LastPaste last{410, "org.example.editor", field, ".", pastedAt, 21};
    FocusSnapshot target;

    ContinuationRig() {
        target.pid = 410;
        target.bundleID = "org.example.editor";
        target.element = field;
    }
    BoundaryContinuation check(Clock::Duration age = 10s, std::optional<std::uint64_t> input = 21) const {
        return PasteBoundary::continuation(last, target, pastedAt + age, input);
    }
};

TEST(PasteBoundary, ThePreviousPasteStandsInOnlyWhileNothingMovedTheCaret) {
    ContinuationRig rig;
    EXPECT_EQ(rig.check(), BoundaryContinuation{std::string(".")});
    EXPECT_EQ(rig.check().word(), "available");
    EXPECT_EQ(rig.check(300s), BoundaryContinuation{std::string(".")});
    EXPECT_EQ(rig.check(300s + 1ms), BoundaryContinuation{Reason::outsideWindow});
    EXPECT_EQ(rig.check(-1s), BoundaryContinuation{Reason::outsideWindow});
    EXPECT_EQ(rig.check(10s, 22), BoundaryContinuation{Reason::inputChanged});
    EXPECT_EQ(rig.check(10s, std::nullopt), BoundaryContinuation{Reason::inputUnavailable});
    EXPECT_EQ(PasteBoundary::continuation(std::nullopt, rig.target, rig.pastedAt, 21).word(), "no-previous-paste");

    ContinuationRig other;
    other.target.bundleID.reset();
    EXPECT_EQ(other.check().word(), "target-changed");
    other.target.bundleID = "org.example.editor";
    other.target.pid = 411;
    EXPECT_EQ(other.check().word(), "target-changed");
    other.target.pid = 410;
    other.target.element = std::make_shared<FocusedElement>(nullptr, AccessibleElement::object(":1.5", "/field/2"));
    EXPECT_EQ(other.check().word(), "element-changed");
    other.target.element.reset();  // a missing element passes
    EXPECT_EQ(other.check().word(), "available");
    other.last.inputGeneration.reset();
    EXPECT_EQ(other.check().word(), "input-unavailable");
}

TEST(PasteBoundary, DiagnosticText) {
    const PasteBoundaryDiagnostic diagnostic{"continuation", "punctuation", "available", "space", 410, std::nullopt};
    EXPECT_EQ(diagnostic.text(),
              "source=continuation preceding=punctuation continuation=available separator=space frontmostPID=410 "
              "focusedOwnerPID=unknown");
    EXPECT_EQ(PasteBoundary::lastCharacter("ok 👍🏽"), "👍🏽");
    EXPECT_EQ(PasteBoundary::lastCharacter(""), std::nullopt);
}

}  // namespace
}  // namespace quillbox
