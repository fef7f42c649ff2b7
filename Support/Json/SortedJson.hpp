#pragma once

#include <string>

#include "Support/Json/Json.hpp"

namespace quillbox {

// The value pretty-printed for files that people read and diff: every member
// and element on its own line, two spaces per level, " : " between a key and
// its value, the members of every object in ascending code-point order of
// their keys, "/" and non-ASCII text unescaped, and numbers in the shortest
// form that reads back as the same value (a whole double such as 0 or
// 1700000000 without a fraction). Empty arrays and objects print as [] and
// {}. Throws JsonError when the value holds a non-finite number.
std::string sortedPrettyJson(const Json& value);

}  // namespace quillbox
