#pragma once

// The first look at a speech engine's result: whether the take holds any
// speech, and, when asked to clean, the removal of engine noise — bracketed
// non-speech labels at either end of the transcript and a stray cue sound at
// its very start.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuillboxCore/History/HistoryRecords.hpp"
#include "QuillboxCore/History/Transcription.hpp"
#include "QuillboxCore/TextPipeline/WordTables.hpp"

namespace quillbox {

struct GuardedTranscript {
    std::string text;           // the transcript to hand on
    bool isEmpty = false;       // the take holds no speech worth inserting
    std::vector<EditOp> edits;  // the removals made, in the order made

    GuardedTranscript(std::string text, bool isEmpty, std::vector<EditOp> edits)
        : text(std::move(text)), isEmpty(isEmpty), edits(std::move(edits)) {}

    bool operator==(const GuardedTranscript&) const = default;
};

struct TranscriptGuard {
    // Every removal is recorded with the filler edits.
    static constexpr std::string_view stageName = "filler";
    // Less voiced audio than this (milliseconds) is an empty take.
    static constexpr double minVoicedMs = 150;
    // A cue word starts earlier than this (seconds from the start of the audio)...
    static constexpr double cueWindowSeconds = 0.25;
    // ...is heard with less confidence than this...
    static constexpr float cueConfidence = 0.5F;
    // ...and is followed by at least this pause (seconds) before the speech.
    static constexpr double cueGapSeconds = 0.2;

    // "tink", "ding", "beep", "mm", "hm".
    static const WordSet& cueSounds();
    // Short words that really may open a dictation ("i", "ok", "the", "uh" ...).
    static const WordSet& realOpeners();
    // The lower-case labels engines write between brackets in place of speech.
    static const WordSet& nonSpeechLabels();

    // `voicedMs` is the take's voiced time, when it was measured. Without
    // `clean` the text comes back as it is and only emptiness is judged.
    // Any word timings are accepted (negative, unordered, not finite); a
    // timing that is not a number never makes a word a cue. Never fails.
    GuardedTranscript apply(const Transcription& transcription, std::optional<double> voicedMs, bool clean) const;
};

}  // namespace quillbox
