#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Support/Error.hpp"

namespace quillbox {

// JSON values keep the order in which keys were written.
using Json = nlohmann::ordered_json;

// Raised when a value cannot be written as JSON (a non-finite number) or a
// text is not valid JSON.
class JsonError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

// Raised by parseJson(text, maxDepth) for a text nested deeper than allowed.
class JsonDepthError : public JsonError {
public:
    using JsonError::JsonError;
};

// The deepest nesting of arrays and objects that a file of the user's may
// hold, the outermost counting as the first level. Real files nest a few
// levels; walking a value recurses once per level.
inline constexpr std::size_t maxUserJsonDepth = 64;

enum class JsonStyle { compact, pretty };

// Writes the value; throws JsonError when it holds NaN or an infinity
// (nlohmann would silently write null).
std::string dumpJson(const Json& value, JsonStyle style = JsonStyle::compact);

// Parses a text; throws JsonError with the parser's message when it is not
// wholly one JSON value (bytes after the value, a NUL byte anywhere, invalid
// UTF-8 in a string).
Json parseJson(std::string_view text);
// The same for a text from outside whose arrays and objects may nest at most
// `maxDepth` levels: deeper text throws JsonDepthError as soon as the parser
// reaches the level past the limit.
Json parseJson(std::string_view text, std::size_t maxDepth);

// Throws JsonError when the number is not finite; returns it otherwise.
double requireFinite(double value, std::string_view what);

}  // namespace quillbox
