/*
 * Writes a JSON value as sorted, indented text in one recursive walk that appends to a single
 * string. The walk chooses the layout by type and goes one level deeper for each member or
 * element, while strings, keys and doubles have helpers of their own. A non-finite double throws
 * from the middle of the walk, so the caller gets no partial text.
 */
#include "Support/Json/SortedJson.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace quillbox {

namespace {

void appendString(std::string& out, const std::string& text) {
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, bytes from 0x80 up are negative; without the cast they would
            // pass this test and UTF-8 text would be escaped byte by byte.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendDouble(std::string& out, double value) {
    if (!std::isfinite(value)) throw JsonError("JSON cannot hold a non-finite number");
    char digits[32];
    // The shortest form takes at most 24 characters, as in -2.2250738585072014e-308, so it fits.
    // No terminating NUL is written, hence the append by range.
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void append(std::string& out, const Json& value, std::size_t depth) {
    // The caller has already indented the opening bracket's line; at depth 1 members get 4 spaces
    // and the closing bracket 2.
    const std::string indent(2 * (depth + 1), ' ');
    const std::string closingIndent(2 * depth, ' ');
    switch (value.type()) {
    case Json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        std::vector<const std::string*> keys;
        for (const auto& [key, member] : value.items()) keys.push_back(&key);
        // Strings compare as unsigned bytes, which for UTF-8 is code-point order: "B" comes before
        // "a".
        std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
        out += "{\n";
        for (std::size_t k = 0; k < keys.size(); ++k) {
            out += indent;
            appendString(out, *keys[k]);
            out += " : ";
            append(out, value.at(*keys[k]), depth + 1);
            out += k + 1 < keys.size() ? ",\n" : "\n";
        }
        out += closingIndent + "}";
        return;
    }
    case Json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t k = 0; k < value.size(); ++k) {
            out += indent;
            append(out, value[k], depth + 1);
            out += k + 1 < value.size() ? ",\n" : "\n";
        }
        out += closingIndent + "]";
        return;
    }
    case Json::value_t::string: appendString(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::number_float: appendDouble(out, value.get<double>()); return;
    default: out += value.dump(); return;  // null, booleans, integers
    }
}

}  // namespace

std::string sortedPrettyJson(const Json& value) {
    std::string out;
    append(out, value, 0);
    return out;
}

}  // namespace quillbox
