/*
 * Turns bytes into hexadecimal text, and hashes byte strings with OpenSSL's SHA-256, passing the
 * digest through the same conversion.
 */
#include "Support/Digest/Digest.hpp"

#include <openssl/sha.h>

namespace quillbox {

std::string hexString(std::span<const unsigned char> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        // The high half comes first: 0x4f gives "4", then "f".
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return hexString(digest);
}

}  // namespace quillbox
