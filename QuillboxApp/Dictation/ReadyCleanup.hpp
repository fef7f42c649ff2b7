#pragma once

#include "QuillboxCore/Cleanup/SmartCleanup.hpp"

namespace quillbox {

// What one model cleanup produced and with which model.
struct ReadyCleanup {
    SmartCleanerInfo model;
    SmartCleanupResult result;

    bool operator==(const ReadyCleanup&) const = default;
};

}  // namespace quillbox
