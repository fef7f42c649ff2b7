#include "Support/Json/Json.hpp"

#include <cmath>

namespace quillbox {

namespace {

void checkFinite(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_float:
        if (!std::isfinite(value.get<double>())) throw JsonError("JSON cannot hold a non-finite number");
        break;
    case Json::value_t::array:
    case Json::value_t::object:
        for (const auto& element : value) checkFinite(element);
        break;
    default:
        break;
    }
}

// nlohmann's parser takes a NUL byte for the end of the text and accepts
// whatever value came before it; JSON has no NUL outside an escape, so a text
// that holds one is malformed wherever it stands.
void refuseNulByte(std::string_view text) {
    const auto at = text.find('\0');
    if (at != std::string_view::npos)
        throw JsonError("a NUL byte at offset " + std::to_string(at) + ", which JSON never holds");
}

}  // namespace

std::string dumpJson(const Json& value, JsonStyle style) {
    checkFinite(value);
    return style == JsonStyle::pretty ? value.dump(2) : value.dump();
}

Json parseJson(std::string_view text) {
    refuseNulByte(text);
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
}

Json parseJson(std::string_view text, std::size_t maxDepth) {
    refuseNulByte(text);
    // The callback sees every array and object as it opens, with the number
    // of those around it.
    auto limit = [maxDepth](int depth, Json::parse_event_t event, Json&) {
        bool opens = event == Json::parse_event_t::array_start || event == Json::parse_event_t::object_start;
        if (opens && static_cast<std::size_t>(depth) >= maxDepth)
            throw JsonDepthError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
        return true;
    };
    try {
        return Json::parse(text.begin(), text.end(), limit);
    } catch (const Json::exception& error) {
        throw JsonError(error.what());
    }
}

double requireFinite(double value, std::string_view what) {
    if (!std::isfinite(value)) throw JsonError("non-finite number in " + std::string(what));
    return value;
}

}  // namespace quillbox
