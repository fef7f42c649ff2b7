/*
 * Supplies the fixed message that an expired time limit reports.
 */
#include "Support/Async/Timeout.hpp"

namespace quillbox {

TimeoutError::TimeoutError() : QuillboxError("The operation timed out.") {}

}  // namespace quillbox
