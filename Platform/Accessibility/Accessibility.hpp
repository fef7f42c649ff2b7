#pragma once

// The accessibility services: the elements of other applications' windows,
// asked for their attributes by name. An attribute that cannot be read (an
// error, a timeout, a value of another type, an element that went away)
// reads as absent; nothing here throws.
//
// Attribute names and role values are those the text delivery speaks in:
//   element-valued "AXFocusedUIElement" (of the system-wide element or of an
//     application), "AXFocusedWindow" (of an application), "AXWindow" (the
//     nearest window above an element);
//   strings "AXRole", "AXSubrole", "AXTitle", "AXDescription", "AXValue", "AXSelectedText",
//     "AXDocument" (the URL of the document a window shows);
//   the boolean "AXContainsProtectedContent", the integer
//     "AXNumberOfCharacters" and the range "AXSelectedTextRange".
// Every offset and length counts UTF-16 code units.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

// One element: the whole desktop, an application (by process), or one
// object of an application.
struct AccessibleElement {
    enum class Kind { systemWide, application, object };
    Kind kind = Kind::systemWide;
    std::int32_t pid = 0;     // application: its process
    std::string busName;      // object: its application's connection
    std::string path;         // object: its path there

    static AccessibleElement systemWide() { return {}; }
    static AccessibleElement application(std::int32_t pid) { return {Kind::application, pid, {}, {}}; }
    static AccessibleElement object(std::string busName, std::string path) {
        return {Kind::object, 0, std::move(busName), std::move(path)};
    }

    bool operator==(const AccessibleElement&) const = default;
};

struct AccessibleTextRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    bool operator==(const AccessibleTextRange&) const = default;
};

// How long one call may wait for the application to answer.
using AccessibilityTimeout = std::chrono::microseconds;

// Whether the desktop gives access to other applications' fields, and why
// not when it does not.
struct AccessibilityTrust {
    bool granted = false;
    // When not granted: what is missing, in words ("no session bus: ...").
    std::string reason;

    bool operator==(const AccessibilityTrust&) const = default;
};

class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The accessibility bus answers and is enabled.
    virtual bool isTrusted() = 0;

    // Switches accessibility on for the desktop session, so that toolkits
    // expose their windows, and waits at most `wait` for the session bus,
    // the accessibility bus and its registry to answer with accessibility
    // enabled. Blocks the caller; never throws.
    virtual AccessibilityTrust requestAccess(std::chrono::milliseconds wait) = 0;

    // Calls `lost` on `executor` each time the connection to the
    // accessibility bus goes away (the bus ended): access is missing from
    // then on, nothing learnt on that bus counts any more, and the next
    // requestAccess that finds a bus answering connects to it afresh.
    virtual Observation observeLoss(Executor& executor, std::function<void()> lost) = 0;

    virtual std::optional<AccessibleElement> elementAttribute(const AccessibleElement& element,
                                                              std::string_view name, AccessibilityTimeout timeout) = 0;
    virtual std::optional<std::string> stringAttribute(const AccessibleElement& element, std::string_view name,
                                                       AccessibilityTimeout timeout) = 0;
    virtual std::optional<bool> boolAttribute(const AccessibleElement& element, std::string_view name,
                                              AccessibilityTimeout timeout) = 0;
    virtual std::optional<std::int64_t> integerAttribute(const AccessibleElement& element, std::string_view name,
                                                         AccessibilityTimeout timeout) = 0;
    virtual std::optional<AccessibleTextRange> rangeAttribute(const AccessibleElement& element,
                                                              std::string_view name,
                                                              AccessibilityTimeout timeout) = 0;
    // Whether the attribute can be set; none when the question failed.
    virtual std::optional<bool> isAttributeSettable(const AccessibleElement& element, std::string_view name,
                                                    AccessibilityTimeout timeout) = 0;
    // The text of a range of the element's text.
    virtual std::optional<std::string> stringForRange(const AccessibleElement& element, AccessibleTextRange range,
                                                      AccessibilityTimeout timeout) = 0;
    // The process that owns the element.
    virtual std::optional<std::int32_t> ownerPID(const AccessibleElement& element, AccessibilityTimeout timeout) = 0;
    // Whether the process is connected to the accessibility bus, asked of the
    // bus alone: an application whose toolkit is busy, or has not yet told
    // the registry of its windows, is connected all the same. Never ours.
    virtual bool isConnected(std::int32_t pid, AccessibilityTimeout timeout) = 0;
    // Whether the process was connected to an accessibility bus that has
    // since gone away, as far as this client learnt that bus's processes. A
    // toolkit stays with the bus it found at its start: such a process's
    // windows cannot be read on a later bus. Never ours.
    virtual bool wasConnectedEarlier(std::int32_t pid) = 0;
    // Replaces a range of the element's editable text with `text` (false for
    // an element that is not editable now): the range
    // is deleted, then the text inserted where it began, each call waiting at
    // most `timeout`. Whether both were taken. When the insertion fails after
    // the deletion, the field is read back: an insertion that landed late
    // counts as taken, and only a field still without the range gets the
    // deleted text back at its place.
    virtual bool replaceText(const AccessibleElement& element, AccessibleTextRange range, std::string_view text,
                             AccessibilityTimeout timeout) = 0;
};

}  // namespace quillbox
