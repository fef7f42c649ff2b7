/*
 * Builds dictations for the statistics tests by calling the store's own writers, so the tests read
 * rows made by the same steps as real ones. writeTake begins a row under a fresh id, records the
 * capture, then either records an insertion or finishes the row as cancelled, and returns the id
 * for later changes.
 */
#pragma once

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "QuillboxCore/History/TranscriptStore.hpp"

namespace quillbox::test {

// One take for the statistics tests, written through the store's writers.
struct StatsTake {
    Instant startedAt;
    int64_t words = 0;
    std::optional<int64_t> audioMs;
    std::optional<int64_t> voicedMs = std::nullopt;
    TimeZone zone = TimeZone::utc();
    // Three-valued: the parity test counts a take without a value like one with false and leaves
    // out those with true.
    std::optional<bool> secure = false;
    std::optional<std::string> app = std::nullopt;
    std::optional<std::string> audioPath = std::nullopt;
    // Inserted with a text of `words` words; otherwise cancelled after the capture.
    bool inserted = true;
};

inline std::string nextTestDictationID() {
    // Shared by the whole process and atomic, so ids stay distinct across stores and threads. The
    // first one ends in 000000000001.
    static std::atomic<unsigned long long> counter{0};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "00000000-0000-4000-8000-%012llx", ++counter);
    return buffer;
}

// Joins the words with single spaces: 3 gives "word word word", and 0 gives an empty text.
inline std::string wordsText(int64_t words) {
    std::string text;
    for (int64_t i = 0; i < words; ++i) text += i == 0 ? "word" : " word";
    return text;
}

inline std::string writeTake(TranscriptStore& store, const StatsTake& take) {
    DictationTarget target;
    target.appName = take.app;
    target.isSecure = take.secure;
    std::string id = store.begin(DictationStart{nextTestDictationID(), take.startedAt, take.zone, DictationMode::hold,
                                                DictationTrigger::fn, target, std::nullopt, std::nullopt,
                                                std::nullopt});
    CaptureRecord capture;
    capture.audioMs = take.audioMs;
    capture.voicedMs = take.voicedMs;
    capture.audioPath = take.audioPath;
    store.recordCapture(id, capture);
    // The word count matters only on this branch; a cancelled take is stored without a text.
    if (take.inserted) {
        InsertionRecord insertion;
        insertion.finalText = wordsText(take.words);
        store.recordInsertion(id, insertion);
    } else {
        store.finish(id, DictationStatus::cancelled, std::nullopt);
    }
    return id;
}

}  // namespace quillbox::test
