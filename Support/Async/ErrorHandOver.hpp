#pragma once

#include <exception>
#include <utility>

namespace quillbox {

// Failures that cross threads are handed over whole. The side that catches a
// failure leaves its catch block before it signals the other side, and the
// side that handles it takes it out of the shared slot before rethrowing, so
// the exception ends its life on the thread that handles it. Both sides would
// otherwise drop the last references at once through the reference count
// inside the C++ runtime, an ordering that ThreadSanitizer cannot see.
[[noreturn]] inline void rethrowTaken(std::exception_ptr& slot) { std::rethrow_exception(std::exchange(slot, nullptr)); }

}  // namespace quillbox
