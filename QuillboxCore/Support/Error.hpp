#pragma once

#include <stdexcept>
#include <string>

namespace quillbox {

// The base of every error type of the project. what() is the user-facing
// description, exactly as the owning component words it (possibly empty for
// errors that carry no message of their own).
class QuillboxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace quillbox
