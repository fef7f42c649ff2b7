#pragma once

#include <string>

namespace quillbox {

// A new random (version 4) UUID in its standard text form, upper-case hex in
// groups of 8-4-4-4-12: the ids of dictations and of self-test folders.
std::string newUUIDString();

}  // namespace quillbox
