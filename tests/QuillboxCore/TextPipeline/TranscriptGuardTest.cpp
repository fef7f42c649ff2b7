/*
 * Checks how a raw transcript is judged and cleaned before it is used. The guard can call the
 * whole transcript empty because of too little voiced time, strip labels such as "[music]" from
 * its ends, and drop a doubtful first word that looks like a recorded cue sound. The helpers build
 * transcripts, word timings and the expected removal edits. The tables of cases then vary one
 * condition at a time, so that each row shows which rule decides.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineTestSupport.hpp"
#include "QuillboxCore/TextPipeline/TranscriptGuard.hpp"

using namespace quillbox;
using quillbox::test::edit;
using Kind = EditOp::Kind;

namespace {

Transcription transcript(std::string text, std::vector<WordTiming> words = {}) {
    Transcription t;
    t.text = std::move(text);
    t.words = std::move(words);
    t.engineID = "test";
    return t;
}

WordTiming timing(std::string word, double start, double end, float confidence) {
    return WordTiming{std::move(word), start, end, confidence};
}

// Removals are reported under the stage name "filler". The tests use a delta of 0 for a stripped
// label and -1 for a removed cue word.
EditOp removal(std::string from, std::int64_t delta, std::int64_t position) {
    return edit("filler", Kind::delete_, std::move(from), std::nullopt, delta, position);
}

}  // namespace

TEST(TranscriptGuard, Tables) {
    // These sizes are fixed on purpose: adding or dropping a table entry must be matched here.
    EXPECT_EQ(TranscriptGuard::nonSpeechLabels().size(), 23U);
    EXPECT_EQ(TranscriptGuard::realOpeners().size(), 94U);
    EXPECT_EQ(TranscriptGuard::cueSounds().size(), 5U);
}

TEST(TranscriptGuard, VoicedTimeAndCleanSwitch) {
    const TranscriptGuard guard;
    // Below 150 the transcript counts as empty and its text is returned uncleaned, label included.
    // At exactly 150 cleaning goes ahead.
    EXPECT_EQ(guard.apply(transcript(" [music] hi"), 149.9, true), GuardedTranscript(" [music] hi", true, {}));
    EXPECT_EQ(guard.apply(transcript("[music] hi"), 150, true), GuardedTranscript("hi", false, {removal("[music]", 0, 0)}));
    EXPECT_EQ(guard.apply(transcript("hi"), std::nullopt, true), GuardedTranscript("hi", false, {}));
    EXPECT_EQ(guard.apply(transcript("hi"), -5, true).isEmpty, true);
    // A comparison with not-a-number is false, so such a voiced time does not make the transcript
    // empty, just like a missing one. A negative time does.
    EXPECT_EQ(guard.apply(transcript("hi"), std::numeric_limits<double>::quiet_NaN(), true).isEmpty, false);

    // Without cleaning: as it came, only emptiness is judged.
    EXPECT_EQ(guard.apply(transcript("[music]"), 500, false), GuardedTranscript("[music]", false, {}));
    EXPECT_EQ(guard.apply(transcript("  hello  "), 500, false), GuardedTranscript("  hello  ", false, {}));
    // Emptiness means having no letter or digit. The text itself is still returned, and "42" below
    // counts as content.
    EXPECT_EQ(guard.apply(transcript(" ... !"), 500, false), GuardedTranscript(" ... !", true, {}));
    EXPECT_EQ(guard.apply(transcript("42"), 500, false), GuardedTranscript("42", false, {}));
}

TEST(TranscriptGuard, StripsNonSpeechGroups) {
    struct Case {
        std::string in;
        std::string out;
        bool empty;
        std::vector<EditOp> edits;
    };
    // A label goes only at the start or end of the text and only when white space or the text's
    // edge sets it apart. At most one is taken from each end, so "[applause]" survives behind
    // "[music]". Positions count characters in the original text: "(silence)" stands at 8, after
    // "[music] ". Unknown labels, unclosed brackets and labels holding a newline stay.
    const std::vector<Case> cases = {
        {"[BLANK_AUDIO]", "", true, {removal("[BLANK_AUDIO]", 0, 0)}},
        {"  (Music)  hello", "hello", false, {removal("(Music)", 0, 2)}},
        {"hello [ Music ]", "hello", false, {removal("[ Music ]", 0, 6)}},
        {"hello *laughter*\n", "hello", false, {removal("*laughter*", 0, 6)}},
        {"hello [music] there", "hello [music] there", false, {}},
        {"hello[music]", "hello[music]", false, {}},
        {"[music]hello", "[music]hello", false, {}},
        {"[Mozart] played", "[Mozart] played", false, {}},
        {"[music] [applause] hi", "[applause] hi", false, {removal("[music]", 0, 0)}},
        {"[music] (silence)", "", true, {removal("[music]", 0, 0), removal("(silence)", 0, 8)}},
        {"[no\nspeech] hi", "[no\nspeech] hi", false, {}},
        {"[\u3000music\t] hi", "hi", false, {removal("[\u3000music\t]", 0, 0)}},
        {"[unclosed music", "[unclosed music", false, {}},
        {"* * *", "* * *", true, {}},
        {"", "", true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TranscriptGuard().apply(transcript(c.in), std::nullopt, true), GuardedTranscript(c.out, c.empty, c.edits))
            << c.in;
    }
}

TEST(TranscriptGuard, RemovesALeadingCue) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<WordTiming> words;
        std::string out;
        bool removed;
    };
    // Times the word after the cue. Its start sets the pause: with a cue ending at 0.2, a start of
    // 0.7 leaves 0.5.
    const auto rest = [](double start) { return timing("send", start, start + 0.3, 0.9F); };
    // A known cue sound may go even when it is the only word; another short non-word goes only
    // before a pause. The word must start early, have low confidence and match the start of the
    // text exactly, including case and punctuation. A time or confidence that is not a number
    // keeps the word, and so does a next word that starts before the cue ends.
    const std::vector<Case> cases = {
        {"cue with a pause", "tink send it", {timing("tink", 0.1, 0.2, 0.3F), rest(0.7)}, "send it", true},
        {"cue without a pause", "tink send it", {timing("tink", 0.1, 0.2, 0.3F), rest(0.3)}, "tink send it", false},
        {"lone cue", "mm", {timing("mm", 0.1, 0.2, 0.2F)}, "", true},
        {"lone short non-word", "zq", {timing("zq", 0.1, 0.2, 0.2F)}, "zq", false},
        {"real opener", "uh send", {timing("uh", 0.1, 0.2, 0.2F), rest(0.9)}, "uh send", false},
        {"short non-word with a pause", "zq send", {timing("zq", 0.1, 0.2, 0.2F), rest(0.4)}, "send", true},
        {"long non-word", "zqxw send", {timing("zqxw", 0.1, 0.2, 0.2F), rest(0.9)}, "zqxw send", false},
        {"too late", "tink send", {timing("tink", 0.25, 0.3, 0.2F), rest(0.9)}, "tink send", false},
        {"too confident", "tink send", {timing("tink", 0.1, 0.2, 0.5F), rest(0.9)}, "tink send", false},
        {"text starts differently", "Tink send", {timing("tink", 0.1, 0.2, 0.2F), rest(0.9)}, "Tink send", false},
        {"comma the timing lacks", "tink, send", {timing("tink", 0.1, 0.2, 0.2F), rest(0.9)}, "tink, send", false},
        {"cue after a stripped label", "[music] ding send", {timing("ding", 0.0, 0.1, 0.1F), rest(0.9)}, "send", true},
        {"punctuation in the timing", "beep! send", {timing("beep!", 0.0, 0.1, 0.1F), rest(0.9)}, "send", true},
        {"whitespace in the word", "mm hm send", {timing("mm hm", 0.0, 0.1, 0.1F), rest(0.9)}, "mm hm send", false},
        {"no letters", "42 send", {timing("42", 0.0, 0.1, 0.1F), rest(0.9)}, "42 send", false},
        {"negative start", "tink send", {timing("tink", -3, -2.9, 0.1F), rest(0.9)}, "send", true},
        {"unordered", "tink send", {timing("tink", 0.2, 0.9, 0.1F), rest(0.1)}, "tink send", false},
        {"start not a number", "tink send",
         {timing("tink", std::numeric_limits<double>::quiet_NaN(), 0.1, 0.1F), rest(0.9)}, "tink send", false},
        {"confidence not a number", "tink send",
         {timing("tink", 0.1, 0.2, std::numeric_limits<float>::quiet_NaN()), rest(0.9)}, "tink send", false},
        {"gap not a number", "tink send",
         {timing("tink", 0.1, std::numeric_limits<double>::quiet_NaN(), 0.1F), rest(0.9)}, "tink send", false},
    };
    for (const Case& c : cases) {
        // The voiced time of 400 lies above the limit of 150, so only the cue rules decide.
        const GuardedTranscript guarded = TranscriptGuard().apply(transcript(c.text, c.words), 400, true);
        EXPECT_EQ(guarded.text, c.out) << c.name;
        if (c.removed) {
            ASSERT_FALSE(guarded.edits.empty()) << c.name;
            // The last edit is checked because a stripped label is recorded before the cue.
            // Position 0 counts in the text left after that label is gone, not in the original.
            // The assertion above keeps back() from being called on an empty list.
            EXPECT_EQ(guarded.edits.back(), removal(c.words.front().word, -1, 0)) << c.name;
        } else {
            EXPECT_TRUE(guarded.edits.empty()) << c.name;
        }
    }
}
