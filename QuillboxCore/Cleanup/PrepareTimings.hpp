#pragma once

// The result of the timed preparation of a speech engine or a cleaner.

#include "QuillboxCore/Support/Json/Json.hpp"

namespace quillbox {

struct PrepareTimings {
    double downloadSeconds = 0;  // seconds spent downloading model files
    double loadSeconds = 0;      // seconds spent loading the model
    bool downloaded = false;     // whether files were downloaded

    bool operator==(const PrepareTimings&) const = default;
};

}  // namespace quillbox

// JSON: {"downloadSeconds": number, "loadSeconds": number, "downloaded":
// bool}; decoding needs all three keys with those types (other keys are
// ignored) and throws the JSON library's error otherwise. A seconds value
// that is not finite is refused when written.
template <>
struct nlohmann::adl_serializer<quillbox::PrepareTimings> {
    static void to_json(quillbox::Json& json, const quillbox::PrepareTimings& timings);
    static quillbox::PrepareTimings from_json(const quillbox::Json& json);
};
