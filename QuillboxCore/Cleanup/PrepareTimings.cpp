/*
 * Writes the timings as a JSON object and reads them back, checking the seconds in both
 * directions: a value that is not finite is refused on writing, and a value that is not a number
 * on reading.
 */
#include "QuillboxCore/Cleanup/PrepareTimings.hpp"

void nlohmann::adl_serializer<quillbox::PrepareTimings>::to_json(quillbox::Json& json,
                                                                 const quillbox::PrepareTimings& timings) {
    // Whatever the target held before is replaced, so exactly the three keys are written.
    json = quillbox::Json::object();
    json["downloadSeconds"] = quillbox::requireFinite(timings.downloadSeconds, "downloadSeconds");
    json["loadSeconds"] = quillbox::requireFinite(timings.loadSeconds, "loadSeconds");
    json["downloaded"] = timings.downloaded;
}

namespace {

// A number; the library would also read a Boolean as 0 or 1.
double seconds(const quillbox::Json& json, const char* key) {
    const quillbox::Json& value = json.at(key);
    if (!value.is_number()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                                 &value);
    }
    return value.get<double>();
}

}  // namespace

quillbox::PrepareTimings nlohmann::adl_serializer<quillbox::PrepareTimings>::from_json(const quillbox::Json& json) {
    quillbox::PrepareTimings timings;
    timings.downloadSeconds = seconds(json, "downloadSeconds");
    timings.loadSeconds = seconds(json, "loadSeconds");
    // Needs no check of its own: the library does not turn a number into a Boolean but throws.
    timings.downloaded = json.at("downloaded").get<bool>();
    return timings;
}
