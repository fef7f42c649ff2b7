#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "QuillboxCore/TextPipeline/BlendStage.hpp"

namespace quillbox {

// The focused accessibility element of another application. The reader that
// found it gives the concrete kind; callers only ask it for its text.
class FocusedElement {
public:
    virtual ~FocusedElement() = default;
    // The text before the selection (up to 300 characters) and after it (up
    // to 40); both sides empty when the element cannot be read.
    virtual InsertionContext surroundingText() const = 0;
};

// The frontmost application and its focused element at one moment.
struct FocusSnapshot {
    std::optional<std::int32_t> pid;
    std::optional<std::string> bundleID;
    std::optional<std::string> appName;
    std::optional<std::string> windowTitle;
    std::optional<std::string> role;     // of the focused element
    std::optional<std::string> subrole;  // of the focused element
    std::optional<std::int32_t> focusedOwnerPID;
    bool isSecure = false;
    bool isTextSettable = false;
    std::shared_ptr<const FocusedElement> element;

    bool operator==(const FocusSnapshot&) const = default;
};

}  // namespace quillbox
