#pragma once

// Where the cleaner hosts hear that the system is short of memory. A host
// installs one observation when it starts and unloads a ready model on every
// event. Without a source the hosts unload only when the level or the holds
// no longer need the model.

#include <functional>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

class MemoryPressureSource {
public:
    virtual ~MemoryPressureSource() = default;

    // Calls the handler on the executor for every warning or critical event
    // until the observation ends.
    virtual Observation observe(Executor& executor, std::function<void()> handler) = 0;
};

}  // namespace quillbox
