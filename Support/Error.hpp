#pragma once

#include <exception>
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

// The description of a caught failure: its what(), or "unknown error" when
// it is not a std::exception.
inline std::string errorDescription(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace quillbox
