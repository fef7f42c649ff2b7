/*
 * Converts a preference dictionary to JSON text and back, with its own base64 codec for data
 * values. Encoding and decoding each recurse through a pair of functions, one for values and one
 * for dictionaries, and the two directions must agree on how '$' keys are escaped. Decoding
 * carries a path such as "the file.a[2]" down the recursion, so that an error names the place.
 * Failures of the JSON parser and of the base64 decoder are both reported as
 * PreferencesFormatError.
 */
#include "Support/Preferences/PreferencesFileFormat.hpp"

#include <array>
#include <limits>

#include "Support/Json/Json.hpp"

namespace quillbox {

namespace {

constexpr std::string_view dataMarker = "$data";
// A character's position is its 6-bit value. encodeBase64() indexes this table and decodeBase64()
// builds its reverse from it, so the order is part of the file format.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// "$data" becomes "$$data", which keeps a dictionary whose sole key is "$data" from being read
// back as data.
std::string escapeKey(const std::string& key) { return key.starts_with('$') ? "$" + key : key; }

Json encodeValue(const PreferenceValue& value);

Json encodeDictionary(const PreferenceDictionary& dictionary) {
    Json object = Json::object();
    for (const auto& [key, element] : dictionary) object[escapeKey(key)] = encodeValue(element);
    return object;
}

Json encodeValue(const PreferenceValue& value) {
    return std::visit(
        [](const auto& stored) -> Json {
            using T = std::decay_t<decltype(stored)>;
            if constexpr (std::is_same_v<T, PreferenceData>) {
                Json marker = Json::object();
                marker[std::string(dataMarker)] = encodeBase64(stored.bytes);
                return marker;
            } else if constexpr (std::is_same_v<T, PreferenceArray>) {
                Json array = Json::array();
                for (const auto& element : stored) array.push_back(encodeValue(element));
                return array;
            } else if constexpr (std::is_same_v<T, PreferenceDictionary>) {
                return encodeDictionary(stored);
            } else {
                // Booleans, integers, reals and strings have a direct JSON counterpart.
                return Json(stored);
            }
        },
        value.storage());
}

PreferenceValue decodeValue(const Json& json, const std::string& where);

PreferenceDictionary decodeDictionary(const Json& object, const std::string& where) {
    PreferenceDictionary dictionary;
    for (const auto& [key, element] : object.items()) {
        std::string name = key;
        // The doubled prefix must be tested first, since it also starts with a single '$'. One '$'
        // is dropped: "$$x" gives "$x" and "$$$x" gives "$$x".
        if (name.starts_with("$$")) {
            name.erase(0, 1);
        } else if (name.starts_with('$')) {
            throw PreferencesFormatError("unknown marker \"" + name + "\" in " + where);
        }
        std::string path = where + "." + name;
        dictionary.emplace(name, decodeValue(element, path));
    }
    return dictionary;
}

PreferenceValue decodeValue(const Json& json, const std::string& where) {
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        return json.get<std::int64_t>();
    // The parser reports non-negative integers as unsigned, so an ordinary 5 arrives here.
    // 9223372036854775807 is the largest accepted; one more would not fit the signed type and is
    // refused.
    case Json::value_t::number_unsigned: {
        auto number = json.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw PreferencesFormatError("integer out of range in " + where);
        return static_cast<std::int64_t>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return json.get<std::string>();
    case Json::value_t::array: {
        PreferenceArray array;
        for (std::size_t index = 0; index < json.size(); ++index)
            array.push_back(decodeValue(json[index], where + "[" + std::to_string(index) + "]"));
        return array;
    }
    case Json::value_t::object:
        // With a second member beside "$data" the object goes to decodeDictionary(), which refuses
        // "$data" as an unknown marker.
        if (json.size() == 1 && json.contains(dataMarker)) {
            const Json& encoded = json[std::string(dataMarker)];
            if (!encoded.is_string()) throw PreferencesFormatError("data that is not a base64 string in " + where);
            try {
                return PreferenceData{decodeBase64(encoded.get<std::string>())};
            } catch (const PreferencesFormatError& error) {
                // The base64 decoder does not know where its text came from, so the path is added
                // here.
                throw PreferencesFormatError(std::string(error.what()) + " in " + where);
            }
        }
        return decodeDictionary(json, where);
    // JSON null ends up here.
    default:
        throw PreferencesFormatError("a value that is not a preference in " + where);
    }
}

}  // namespace

std::string encodePreferencesFile(const PreferenceDictionary& values) {
    // Starting at encodeDictionary() gives top-level keys the same escaping as nested ones.
    return dumpJson(encodeDictionary(values), JsonStyle::pretty) + "\n";
}

PreferenceDictionary decodePreferencesFile(std::string_view text) {
    Json json;
    try {
        // The decoder below recurses once per level.
        json = parseJson(text, maxUserJsonDepth);
    } catch (const JsonError& error) {
        throw PreferencesFormatError(error.what());
    }
    if (!json.is_object()) throw PreferencesFormatError("the file does not hold a JSON object");
    PreferenceValue top = decodeValue(json, "the file");
    auto dictionary = top.get<PreferenceDictionary>();
    // A top level such as {"$data": "TWFu"} passes the object test above but decodes to data, so
    // the type has to be checked again.
    if (!dictionary) throw PreferencesFormatError("the file holds data, not a dictionary");
    return *dictionary;
}

std::string encodeBase64(std::string_view bytes) {
    std::string text;
    // Four characters for every started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= bytes.size(); index += 3) {
        // Three bytes form 24 bits, cut into four 6-bit indexes from the top. "Man" is 0x4D616E,
        // giving 19, 22, 5 and 46, or "TWFu".
        std::uint32_t group = (static_cast<std::uint8_t>(bytes[index]) << 16) |
                              (static_cast<std::uint8_t>(bytes[index + 1]) << 8) |
                              static_cast<std::uint8_t>(bytes[index + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(group >> shift) & 63];
    }
    std::size_t rest = bytes.size() - index;
    if (rest > 0) {
        // One or two bytes are left. The missing ones count as zero bits and '=' fills the group
        // to four characters: "M" gives "TQ==" and "Ma" gives "TWE=".
        std::uint32_t group = static_cast<std::uint8_t>(bytes[index]) << 16;
        if (rest == 2) group |= static_cast<std::uint8_t>(bytes[index + 1]) << 8;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += rest == 2 ? alphabet[(group >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string decodeBase64(std::string_view text) {
    std::array<int, 256> values{};
    // -1 marks bytes outside the alphabet. '=' is among them, so padding in a wrong place fails
    // the lookup below.
    values.fill(-1);
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<std::uint8_t>(alphabet[index])] = static_cast<int>(index);
    if (text.size() % 4 != 0) throw PreferencesFormatError("invalid base64");
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        bool last = index + 4 == text.size();
        int padding = 0;
        std::uint32_t group = 0;
        for (std::size_t offset = 0; offset < 4; ++offset) {
            char c = text[index + offset];
            int value = 0;
            // Padding is accepted in the last two places of the final group alone. "TQ==" passes;
            // "TQ=x" fails because a character follows the padding.
            if (c == '=' && last && offset >= 2) {
                ++padding;
            } else {
                value = values[static_cast<std::uint8_t>(c)];
                // No character may follow padding.
                if (value < 0 || padding > 0) throw PreferencesFormatError("invalid base64");
            }
            // Padding shifts in zero bits, so the byte positions below hold for a short group too.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        // Each padding character takes one byte off the output: "TQ==" is 0x4D0000 with padding 2
        // and yields just "M".
        bytes += static_cast<char>((group >> 16) & 0xff);
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xff);
        if (padding < 1) bytes += static_cast<char>(group & 0xff);
    }
    return bytes;
}

}  // namespace quillbox
