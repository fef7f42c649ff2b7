#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Support/Json/Json.hpp"

namespace quillbox {

// One recognised word. `start` and `end` are seconds from the first sample
// handed to the engine; `confidence` runs from 0 (none) to 1 (certain).
struct WordTiming {
    std::string word;
    double start = 0;
    double end = 0;
    float confidence = 0;

    bool operator==(const WordTiming&) const = default;
};

// What a speech engine returns for one run: the transcript, its words in
// spoken order (empty when the engine gives no timings), the time the engine
// worked and which engine and model produced it.
struct Transcription {
    std::string text;
    std::vector<WordTiming> words;
    std::optional<float> confidence = std::nullopt;
    double processingSeconds = 0;
    std::string engineID;
    std::optional<std::string> modelRevision = std::nullopt;
    std::optional<std::vector<std::string>> boostTermsApplied = std::nullopt;

    bool operator==(const Transcription&) const = default;
};

// JSON coding under keys equal to the field names. Encoding throws JsonError
// for a number that is not finite; absent optionals are left out, never
// written as null. Decoding throws JsonError for a missing required key or a
// value of the wrong kind; the optional keys may be missing or null.
void to_json(Json& json, const WordTiming& word);
void from_json(const Json& json, WordTiming& word);
void to_json(Json& json, const Transcription& transcription);
void from_json(const Json& json, Transcription& transcription);

}  // namespace quillbox
