#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace quillbox {

// Bytes as lower-case hexadecimal, two digits a byte.
std::string hexString(std::span<const unsigned char> bytes);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace quillbox
