/*
 * Makes random UUID strings with libuuid.
 */
#include "QuillboxCore/Support/Uuid/Uuid.hpp"

#include <uuid/uuid.h>

namespace quillbox {

std::string newUUIDString() {
    uuid_t uuid;
    uuid_generate_random(uuid);
    // 36 characters and the terminating zero.
    char text[37];
    uuid_unparse_upper(uuid, text);
    return text;
}

}  // namespace quillbox
