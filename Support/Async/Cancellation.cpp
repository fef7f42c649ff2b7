/*
 * Builds the cancellation error and throws it when a token reports a requested stop.
 */
#include "Support/Async/Cancellation.hpp"

namespace quillbox {

CancellationError::CancellationError() : QuillboxError("The operation was cancelled.") {}

void checkCancellation(const std::stop_token& token) {
    if (token.stop_requested()) throw CancellationError();
}

}  // namespace quillbox
