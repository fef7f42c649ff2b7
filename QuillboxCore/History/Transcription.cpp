/*
 * Converts word timings and transcriptions to and from JSON. Each encoder collects its values in a
 * local object and moves that into the output as its last step, so a throw leaves the caller's
 * JSON as it was. The decoders assign straight into the target field by field, so a throw partway
 * leaves the earlier fields already replaced. Float confidences pass through a decimal round trip
 * on the way out and are narrowed back to float on the way in.
 */
#include "QuillboxCore/History/Transcription.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillbox {

namespace {

// A 32-bit float as the double whose shortest decimal form is the float's
// own, so that 0.9f is written 0.9 and reads back as the same float.
double widenShortest(float value) {
    // The shortest form of a float needs well under 64 characters, which leaves room for the
    // terminator written at `end`. to_chars adds none itself, and strtod needs one to know where
    // to stop.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) return static_cast<double>(value);
    *end = '\0';
    // A plain cast of 0.9f would give 0.8999999761581421; parsing the text "0.9" gives the double
    // that prints as 0.9.
    return std::strtod(buffer, nullptr);
}

// The result refers into `json`, so it is valid only while that value lives unchanged. `type` only
// names the type in the error text.
const Json& requiredKey(const Json& json, const char* key, const char* type) {
    if (!json.is_object()) throw JsonError(std::string(type) + " is not a JSON object");
    auto found = json.find(key);
    if (found == json.end()) throw JsonError(std::string(type) + ": key \"" + key + "\" is missing");
    return *found;
}

double number(const Json& value, const char* key, const char* type) {
    if (!value.is_number()) throw JsonError(std::string(type) + ": \"" + key + "\" is not a number");
    return value.get<double>();
}

std::string textField(const Json& value, const char* key, const char* type) {
    if (!value.is_string()) throw JsonError(std::string(type) + ": \"" + key + "\" is not a string");
    return value.get<std::string>();
}

// A key that may be missing or null.
const Json* optionalKey(const Json& json, const char* key) {
    // There is no object check here: the decoder calls this only after requiredKey has accepted
    // the same value as an object.
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return nullptr;
    return &*found;
}

}  // namespace

// Both encoders check every number before they touch `json`: nlohmann's
// constructors do not clean up a value whose to_json throws.
void to_json(Json& json, const WordTiming& word) {
    double start = requireFinite(word.start, "WordTiming.start");
    double end = requireFinite(word.end, "WordTiming.end");
    // The finite check comes first because widenShortest would turn infinity or NaN into text and
    // back without complaint.
    double confidence = widenShortest(static_cast<float>(requireFinite(word.confidence, "WordTiming.confidence")));
    Json encoded = Json::object();
    encoded["word"] = word.word;
    encoded["start"] = start;
    encoded["end"] = end;
    encoded["confidence"] = confidence;
    json = std::move(encoded);
}

void from_json(const Json& json, WordTiming& word) {
    constexpr const char* type = "WordTiming";
    word.word = textField(requiredKey(json, "word", type), "word", type);
    word.start = number(requiredKey(json, "start", type), "start", type);
    word.end = number(requiredKey(json, "end", type), "end", type);
    // Narrowing undoes widenShortest: a stored 0.9 becomes 0.9f again, so an encoded confidence
    // compares equal after decoding.
    word.confidence = static_cast<float>(number(requiredKey(json, "confidence", type), "confidence", type));
}

void to_json(Json& json, const Transcription& transcription) {
    // Starting from an explicit array makes a transcription without words encode as [] rather than
    // null, which the decoder would reject.
    Json words = Json::array();
    for (const auto& word : transcription.words) words.push_back(word);
    std::optional<double> confidence;
    if (transcription.confidence) {
        confidence =
            widenShortest(static_cast<float>(requireFinite(*transcription.confidence, "Transcription.confidence")));
    }
    double processingSeconds = requireFinite(transcription.processingSeconds, "Transcription.processingSeconds");
    Json encoded = Json::object();
    encoded["text"] = transcription.text;
    encoded["words"] = std::move(words);
    if (confidence) encoded["confidence"] = *confidence;
    encoded["processingSeconds"] = processingSeconds;
    encoded["engineID"] = transcription.engineID;
    if (transcription.modelRevision) encoded["modelRevision"] = *transcription.modelRevision;
    if (transcription.boostTermsApplied) encoded["boostTermsApplied"] = *transcription.boostTermsApplied;
    json = std::move(encoded);
}

void from_json(const Json& json, Transcription& transcription) {
    constexpr const char* type = "Transcription";
    transcription.text = textField(requiredKey(json, "text", type), "text", type);
    const Json& words = requiredKey(json, "words", type);
    if (!words.is_array()) throw JsonError("Transcription: \"words\" is not an array");
    // The target may hold an earlier transcription. Without this clear, and the resets of the
    // optionals below, old words would stay in front of the new ones and absent keys would keep
    // old values.
    transcription.words.clear();
    for (const auto& word : words) transcription.words.push_back(word.get<WordTiming>());
    transcription.confidence.reset();
    if (const Json* confidence = optionalKey(json, "confidence")) {
        transcription.confidence = static_cast<float>(number(*confidence, "confidence", type));
    }
    transcription.processingSeconds = number(requiredKey(json, "processingSeconds", type), "processingSeconds", type);
    transcription.engineID = textField(requiredKey(json, "engineID", type), "engineID", type);
    transcription.modelRevision.reset();
    if (const Json* revision = optionalKey(json, "modelRevision")) {
        transcription.modelRevision = textField(*revision, "modelRevision", type);
    }
    transcription.boostTermsApplied.reset();
    if (const Json* terms = optionalKey(json, "boostTermsApplied")) {
        if (!terms->is_array()) throw JsonError("Transcription: \"boostTermsApplied\" is not an array");
        // An empty array yields a present but empty list, while a missing or null key yields no
        // list, so the two cases stay distinct.
        std::vector<std::string> list;
        for (const auto& term : *terms) list.push_back(textField(term, "boostTermsApplied", type));
        transcription.boostTermsApplied = std::move(list);
    }
}

}  // namespace quillbox
