#pragma once

// Accessibility elements in memory for tests: each element's attributes are
// set by the test; every call is recorded with its timeout, and a hook runs
// before each call (to let time pass between two reads).

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "Platform/Accessibility/Accessibility.hpp"

namespace quillbox {

struct FakeAccessibleElement {
    std::map<std::string, AccessibleElement, std::less<>> elements{};
    std::map<std::string, std::string, std::less<>> strings{};
    std::map<std::string, bool, std::less<>> bools{};
    std::map<std::string, std::int64_t, std::less<>> integers{};
    std::map<std::string, AccessibleTextRange, std::less<>> ranges{};
    // Attributes whose settable question is answered; the others fail.
    std::map<std::string, bool, std::less<>> settable{};
    std::optional<std::int32_t> pid{};
    // Whether a range's text is answered (from "AXValue") or fails.
    bool answersStringForRange = true;
    // Whether replaceText() is taken.
    bool editable = false;
};

class FakeAccessibility final : public Accessibility {
public:
    struct Call {
        std::string name;  // the attribute, or "pid" / "stringForRange" / "connected"
        AccessibilityTimeout timeout;
    };

    bool isTrusted() override;
    // Granted while trusted, else denied with the scripted reason; counted.
    AccessibilityTrust requestAccess(std::chrono::milliseconds wait) override;
    Observation observeLoss(Executor& executor, std::function<void()> lost) override;
    std::optional<AccessibleElement> elementAttribute(const AccessibleElement& element, std::string_view name,
                                                      AccessibilityTimeout timeout) override;
    std::optional<std::string> stringAttribute(const AccessibleElement& element, std::string_view name,
                                               AccessibilityTimeout timeout) override;
    std::optional<bool> boolAttribute(const AccessibleElement& element, std::string_view name,
                                      AccessibilityTimeout timeout) override;
    std::optional<std::int64_t> integerAttribute(const AccessibleElement& element, std::string_view name,
                                                 AccessibilityTimeout timeout) override;
    std::optional<AccessibleTextRange> rangeAttribute(const AccessibleElement& element, std::string_view name,
                                                      AccessibilityTimeout timeout) override;
    std::optional<bool> isAttributeSettable(const AccessibleElement& element, std::string_view name,
                                            AccessibilityTimeout timeout) override;
    std::optional<std::string> stringForRange(const AccessibleElement& element, AccessibleTextRange range,
                                              AccessibilityTimeout timeout) override;
    std::optional<std::int32_t> ownerPID(const AccessibleElement& element, AccessibilityTimeout timeout) override;
    // A process whose application element is set is connected.
    bool isConnected(std::int32_t pid, AccessibilityTimeout timeout) override;
    // A process set with setConnectedEarlier().
    bool wasConnectedEarlier(std::int32_t pid) override;
    // Edits "AXValue" and puts the caret after the inserted text (an empty
    // "AXSelectedTextRange"); refused by an element without `editable`.
    bool replaceText(const AccessibleElement& element, AccessibleTextRange range, std::string_view text,
                     AccessibilityTimeout timeout) override;

    // Script.
    void setTrusted(bool trusted);
    void setDeniedReason(std::string reason);
    // The bus went away: no longer trusted, and the loss is told.
    void loseConnection();
    int accessRequests() const;
    // The process was on a bus that went away.
    void setConnectedEarlier(std::int32_t pid);
    void set(const AccessibleElement& element, FakeAccessibleElement attributes);
    void remove(const AccessibleElement& element);
    // Runs before each call with the attribute's name.
    void setBeforeCall(std::function<void(std::string_view)> hook);

    std::vector<Call> calls() const;
    void clearCalls();

private:
    template <class T>
    std::optional<T> read(const AccessibleElement& element, std::string_view name, AccessibilityTimeout timeout,
                          std::map<std::string, T, std::less<>> FakeAccessibleElement::*table);
    const FakeAccessibleElement* find(const AccessibleElement& element) const;
    FakeAccessibleElement* find(const AccessibleElement& element);
    void record(std::string_view name, AccessibilityTimeout timeout);

    mutable std::recursive_mutex mutex_;
    bool trusted_ = true;
    std::string deniedReason_ = "accessibility is off";
    int accessRequests_ = 0;
    std::vector<std::pair<AccessibleElement, FakeAccessibleElement>> elements_;
    std::function<void(std::string_view)> beforeCall_;
    std::vector<Call> calls_;
    std::vector<std::int32_t> connectedEarlier_;
    Observers<> lost_;
};

}  // namespace quillbox
