#pragma once

#include <optional>
#include <string>

#include "QuillboxApp/TextDelivery/FocusSnapshot.hpp"

namespace quillbox {

// The watcher as the dictation controller drives it. Main thread.
class CorrectionObserving {
public:
    virtual ~CorrectionObserving() = default;

    // Starts watching the snapshot's field after a paste.
    virtual void watch(std::string pasted, std::string dictationID, std::optional<FocusSnapshot> focus) = 0;
    virtual void stop(const std::string& reason) = 0;
    // Stops only the watch of that dictation.
    virtual void stop(const std::string& dictationID, const std::string& reason) = 0;
};

}  // namespace quillbox
