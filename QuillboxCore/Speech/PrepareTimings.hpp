#pragma once

#include "QuillboxCore/Support/Json/Json.hpp"

namespace quillbox {

// The result of a measured preparation of a speech engine or a cleaner.
// An engine or cleaner that is already prepared answers (0, 0, false).
struct PrepareTimings {
    double downloadSeconds = 0;  // 0 when the model files were already present
    double loadSeconds = 0;
    bool downloaded = false;     // the files were absent when the preparation began

    bool operator==(const PrepareTimings&) const = default;
};

// JSON under the keys "downloadSeconds", "loadSeconds" and "downloaded".
// Encoding throws JsonError for a number that is not finite; decoding throws
// JsonError for a missing key or a value of the wrong kind.
void to_json(Json& json, const PrepareTimings& timings);
void from_json(const Json& json, PrepareTimings& timings);

}  // namespace quillbox
