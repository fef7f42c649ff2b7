/*
 * Runs one job and turns what it throws into a logged error, with the message when it is a
 * std::exception.
 */
#include "Support/Async/detail/RunJob.hpp"

#include <exception>

#include "Support/Log/Log.hpp"

namespace quillbox::detail {

// A throw from the logging itself would still terminate the process, because of noexcept.
void runJob(Executor::Job& job) noexcept {
    try {
        job();
    } catch (const std::exception& error) {
        Log::category("async")->error("executor job failed: {}", error.what());
    } catch (...) {
        Log::category("async")->error("executor job failed with an unknown error");
    }
}

}  // namespace quillbox::detail
