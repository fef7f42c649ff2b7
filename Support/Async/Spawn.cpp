/*
 * Logs the exception that ended a spawned task by rethrowing it and catching it by type.
 */
#include "Support/Async/Spawn.hpp"

#include "Support/Async/Cancellation.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox::detail {

void logSpawnedFailure(std::exception_ptr error, bool stopRequested) noexcept {
    try {
        // Needs a non-null pointer, which runSpawned provides by calling current_exception()
        // inside its handler.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        if (!stopRequested) Log::category("async")->debug("spawned task cancelled");
    } catch (const std::exception& failure) {
        Log::category("async")->error("spawned task failed: {}", failure.what());
    } catch (...) {
        Log::category("async")->error("spawned task failed with an unknown error");
    }
}

}  // namespace quillbox::detail
