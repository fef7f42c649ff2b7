#pragma once

#include <string>
#include <string_view>

namespace quillbox {

// A new random (version 4) UUID in its standard text form, upper-case hex in
// groups of 8-4-4-4-12: the ids of dictations and of self-test folders.
std::string newUUIDString();

// Whether the text is a UUID in its standard form: 32 hex digits, upper or
// lower case, in groups of 8-4-4-4-12, and nothing else.
bool isUUIDString(std::string_view text);

}  // namespace quillbox
