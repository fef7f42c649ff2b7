#pragma once

#include <string_view>

namespace quillbox {

// Compares two names as a file browser lists them: case aside, digits by
// their value ("Font 2" before "Font 10"), by the rules of the user's locale
// (the root order under the POSIX locale). Negative, zero or positive; a
// plain byte comparison when the collator cannot be had. Any thread.
int compareNamesAsListed(std::string_view a, std::string_view b);

}  // namespace quillbox
