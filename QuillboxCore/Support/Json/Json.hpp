#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "QuillboxCore/Support/Error.hpp"

namespace quillbox {

// JSON values keep the order in which keys were written.
using Json = nlohmann::ordered_json;

// Raised when a value cannot be written as JSON (a non-finite number) or a
// text is not valid JSON.
class JsonError : public QuillboxError {
public:
    using QuillboxError::QuillboxError;
};

enum class JsonStyle { compact, pretty };

// Writes the value; throws JsonError when it holds NaN or an infinity
// (nlohmann would silently write null).
std::string dumpJson(const Json& value, JsonStyle style = JsonStyle::compact);

// Parses a text; throws JsonError with the parser's message when malformed.
Json parseJson(std::string_view text);

// Throws JsonError when the number is not finite; returns it otherwise.
double requireFinite(double value, std::string_view what);

}  // namespace quillbox
