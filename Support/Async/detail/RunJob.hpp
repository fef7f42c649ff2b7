#pragma once

#include "Support/Async/Executor.hpp"

namespace quillbox::detail {

// Runs an executor's job; an exception that escapes it is logged (category
// "async") rather than taking the executor's thread down.
void runJob(Executor::Job& job) noexcept;

}  // namespace quillbox::detail
