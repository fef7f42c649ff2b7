#pragma once

#include <string>
#include <string_view>

namespace quillbox {

// Replaces every occurrence of `from` (literal, case-sensitive) with `to`,
// left to right; a replacement is never searched again.
inline void replaceEvery(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace quillbox
