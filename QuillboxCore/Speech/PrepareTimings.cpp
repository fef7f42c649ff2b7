/*
 * Converts the timings to and from JSON, checking values in both directions.
 */
#include "QuillboxCore/Speech/PrepareTimings.hpp"

#include <string>

namespace quillbox {

void to_json(Json& json, const PrepareTimings& timings) {
    json = Json::object();
    json["downloadSeconds"] = requireFinite(timings.downloadSeconds, "downloadSeconds");
    json["loadSeconds"] = requireFinite(timings.loadSeconds, "loadSeconds");
    json["downloaded"] = timings.downloaded;
}

namespace {

// A value that is not an object is reported as a missing key too. The reference points into the
// given json and lives no longer than it.
const Json& member(const Json& json, const char* key) {
    if (!json.is_object() || !json.contains(key)) throw JsonError(std::string("missing key \"") + key + "\"");
    return json.at(key);
}

}  // namespace

void from_json(const Json& json, PrepareTimings& timings) {
    const Json& download = member(json, "downloadSeconds");
    const Json& load = member(json, "loadSeconds");
    const Json& downloaded = member(json, "downloaded");
    if (!download.is_number() || !load.is_number()) throw JsonError("seconds must be numbers");
    if (!downloaded.is_boolean()) throw JsonError("\"downloaded\" must be a Boolean");
    // Assignment starts only after every check has passed, so a missing key or wrong kind leaves
    // the caller's timings untouched.
    timings.downloadSeconds = download.get<double>();
    timings.loadSeconds = load.get<double>();
    timings.downloaded = downloaded.get<bool>();
}

}  // namespace quillbox
