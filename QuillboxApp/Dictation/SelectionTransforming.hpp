#pragma once

// How the Transform Selection window reaches the cleanup model: why a
// transform cannot run now, and the transform itself. Main queue only.

#include <optional>
#include <string>

#include "QuillboxCore/Cleanup/TextTransform.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

class SelectionTransforming {
public:
    virtual ~SelectionTransforming() = default;

    // A message while the model cannot serve a transform (downloading,
    // failed, absent); none otherwise.
    virtual std::optional<std::string> unavailableReason() const = 0;
    // The text rewritten by the model; fails with CleanerError::unavailable
    // and the reason when the model cannot serve it.
    virtual Task<std::string> transform(TextTransform transform, std::string text) = 0;
};

}  // namespace quillbox
