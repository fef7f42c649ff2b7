/*
 * Makes random UUIDs through libuuid and checks text character by character, so the version and
 * variant digits go unexamined.
 */
#include "Support/Uuid/Uuid.hpp"

#include <cstddef>

#include <uuid/uuid.h>

namespace quillbox {

std::string newUUIDString() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters and the terminating null.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

bool isUUIDString(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Each dash ends a group: 8 digits, then 8 + 1 + 4 = 13.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

}  // namespace quillbox
