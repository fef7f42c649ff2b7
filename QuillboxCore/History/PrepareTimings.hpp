#pragma once

#include <string>

#include "Support/Json/Json.hpp"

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
// JsonError for a missing key or a value of the wrong kind. It lives beside
// the transcription types, below both the speech engines and the cleaners
// that report it.
inline void to_json(Json& json, const PrepareTimings& timings) {
    // Numbers are checked before the value is built: a throw from inside the
    // JSON library's converting constructor would leak what it had built.
    const double download = requireFinite(timings.downloadSeconds, "downloadSeconds");
    const double load = requireFinite(timings.loadSeconds, "loadSeconds");
    json = Json::object();
    json["downloadSeconds"] = download;
    json["loadSeconds"] = load;
    json["downloaded"] = timings.downloaded;
}

inline void from_json(const Json& json, PrepareTimings& timings) {
    auto member = [&json](const char* key) -> const Json& {
        if (!json.is_object() || !json.contains(key)) throw JsonError(std::string("missing key \"") + key + "\"");
        return json.at(key);
    };
    const Json& download = member("downloadSeconds");
    const Json& load = member("loadSeconds");
    const Json& downloaded = member("downloaded");
    if (!download.is_number() || !load.is_number()) throw JsonError("seconds must be numbers");
    if (!downloaded.is_boolean()) throw JsonError("\"downloaded\" must be a Boolean");
    timings.downloadSeconds = download.get<double>();
    timings.loadSeconds = load.get<double>();
    timings.downloaded = downloaded.get<bool>();
}

}  // namespace quillbox
