/*
 * Answers accessibility queries from elements held in memory, which tests fill in with set() and
 * remove(). Queries that take a timeout first go through record(), which logs the call and runs
 * the test's hook, and only then lock mutex_ and look the element up. A hook can therefore change
 * or remove the element just before it is read. Loss of the connection is simulated apart from
 * this, through the trusted flag and the lost_ observers.
 */
#include "Platform/Accessibility/Fake/FakeAccessibility.hpp"

#include <algorithm>
#include <utility>

#include "Support/Text/Utf8.hpp"

namespace quillbox {

// Expects the caller to hold mutex_. The pointer is good only until that lock is released, since
// set() and remove() can move or destroy the entries.
const FakeAccessibleElement* FakeAccessibility::find(const AccessibleElement& element) const {
    for (const auto& [ref, attributes] : elements_) {
        if (ref == element) return &attributes;
    }
    return nullptr;
}

FakeAccessibleElement* FakeAccessibility::find(const AccessibleElement& element) {
    // Reuses the const search. Casting the const away is sound because this overload runs only on
    // a non-const object.
    return const_cast<FakeAccessibleElement*>(std::as_const(*this).find(element));
}

void FakeAccessibility::record(std::string_view name, AccessibilityTimeout timeout) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({std::string(name), timeout});
        // Copied so that it can run after the lock is released: a hook may then call set(),
        // remove() or calls() on this same object. The call is already in calls_ by that time.
        hook = beforeCall_;
    }
    if (hook) hook(name);
}

// The member pointer selects which of the element's maps is searched, so one body serves all the
// typed queries. An unknown element and an attribute missing from that map both read as nullopt.
template <class T>
std::optional<T> FakeAccessibility::read(const AccessibleElement& element, std::string_view name,
                                         AccessibilityTimeout timeout,
                                         std::map<std::string, T, std::less<>> FakeAccessibleElement::*table) {
    // Must come before the lock, since record() takes mutex_ itself and the hook may need it too.
    record(name, timeout);
    std::lock_guard lock(mutex_);
    const auto* attributes = find(element);
    if (!attributes) return std::nullopt;
    const auto& values = attributes->*table;
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// Like requestAccess(), this is not entered in calls_ and does not run the hook.
bool FakeAccessibility::isTrusted() {
    std::lock_guard lock(mutex_);
    return trusted_;
}

// Answers at once whatever the wait, and counts the request whether or not access is granted.
AccessibilityTrust FakeAccessibility::requestAccess(std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    ++accessRequests_;
    if (trusted_) return {true, {}};
    return {false, deniedReason_};
}

Observation FakeAccessibility::observeLoss(Executor& executor, std::function<void()> lost) {
    return lost_.observe(executor, [lost = std::move(lost)] { lost(); });
}

void FakeAccessibility::loseConnection() {
    // Trust is withdrawn before the observers are told, so one that asks isTrusted() in response
    // already gets false.
    setTrusted(false);
    lost_.notify();
}

std::optional<AccessibleElement> FakeAccessibility::elementAttribute(const AccessibleElement& element,
                                                                     std::string_view name,
                                                                     AccessibilityTimeout timeout) {
    return read(element, name, timeout, &FakeAccessibleElement::elements);
}

std::optional<std::string> FakeAccessibility::stringAttribute(const AccessibleElement& element, std::string_view name,
                                                              AccessibilityTimeout timeout) {
    return read(element, name, timeout, &FakeAccessibleElement::strings);
}

std::optional<bool> FakeAccessibility::boolAttribute(const AccessibleElement& element, std::string_view name,
                                                     AccessibilityTimeout timeout) {
    return read(element, name, timeout, &FakeAccessibleElement::bools);
}

std::optional<std::int64_t> FakeAccessibility::integerAttribute(const AccessibleElement& element,
                                                                std::string_view name, AccessibilityTimeout timeout) {
    return read(element, name, timeout, &FakeAccessibleElement::integers);
}

std::optional<AccessibleTextRange> FakeAccessibility::rangeAttribute(const AccessibleElement& element,
                                                                     std::string_view name,
                                                                     AccessibilityTimeout timeout) {
    return read(element, name, timeout, &FakeAccessibleElement::ranges);
}

std::optional<bool> FakeAccessibility::isAttributeSettable(const AccessibleElement& element, std::string_view name,
                                                           AccessibilityTimeout timeout) {
    // An entry of false means the attribute is read-only; no entry means the question failed.
    return read(element, name, timeout, &FakeAccessibleElement::settable);
}

std::optional<std::string> FakeAccessibility::stringForRange(const AccessibleElement& element,
                                                             AccessibleTextRange range, AccessibilityTimeout timeout) {
    record("stringForRange", timeout);
    std::lock_guard lock(mutex_);
    const auto* attributes = find(element);
    // Negative values are turned away before the casts below, which would make huge offsets of
    // them.
    if (!attributes || !attributes->answersStringForRange || range.location < 0 || range.length < 0)
        return std::nullopt;
    auto value = attributes->strings.find("AXValue");
    if (value == attributes->strings.end()) return std::nullopt;
    return text::utf16Slice(value->second, static_cast<std::size_t>(range.location),
                            static_cast<std::size_t>(range.length));
}

// Edits AXValue in place and then moves the selection as a real field would. It fails without
// touching the text when the element is unknown or not editable, or when the range does not fit.
bool FakeAccessibility::replaceText(const AccessibleElement& element, AccessibleTextRange range, std::string_view text,
                                    AccessibilityTimeout timeout) {
    record("replaceText", timeout);
    std::lock_guard lock(mutex_);
    auto* attributes = find(element);
    if (!attributes || !attributes->editable || range.location < 0 || range.length < 0) return false;
    // An editable element that was given no value starts from an empty text.
    std::string& value = attributes->strings["AXValue"];
    // Ranges count UTF-16 units while the string is edited in bytes. In "éa" the offset 1 lies at
    // byte 2, because "é" is one unit but two bytes in UTF-8.
    const auto start = text::byteOffsetOfUtf16(value, static_cast<std::size_t>(range.location));
    const auto end = text::byteOffsetOfUtf16(value, static_cast<std::size_t>(range.location + range.length));
    if (!start || !end) return false;
    value.replace(*start, *end - *start, text);
    attributes->strings["AXSelectedText"] = "";
    // Leaves a caret just behind the new text: replacing location 2, length 3 with "abcd" gives
    // location 6, length 0.
    attributes->ranges["AXSelectedTextRange"] = {range.location + static_cast<std::int64_t>(text::utf16Length(text)), 0};
    return true;
}

std::optional<std::int32_t> FakeAccessibility::ownerPID(const AccessibleElement& element,
                                                        AccessibilityTimeout timeout) {
    record("pid", timeout);
    std::lock_guard lock(mutex_);
    const auto* attributes = find(element);
    // The result is nullopt both for an unknown element and for one whose pid was left unset.
    return attributes ? attributes->pid : std::nullopt;
}

bool FakeAccessibility::isConnected(std::int32_t pid, AccessibilityTimeout timeout) {
    record("connected", timeout);
    std::lock_guard lock(mutex_);
    // A process counts as connected once set() was given its application element; object elements
    // that carry its pid are not enough.
    return find(AccessibleElement::application(pid)) != nullptr;
}

bool FakeAccessibility::wasConnectedEarlier(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    return std::find(connectedEarlier_.begin(), connectedEarlier_.end(), pid) != connectedEarlier_.end();
}

// Independent of the elements: a process can be listed here and be connected now as well. Listing
// it twice changes no answer.
void FakeAccessibility::setConnectedEarlier(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    connectedEarlier_.push_back(pid);
}

// Does not notify the loss observers; loseConnection() does both.
void FakeAccessibility::setTrusted(bool trusted) {
    std::lock_guard lock(mutex_);
    trusted_ = trusted;
}

void FakeAccessibility::setDeniedReason(std::string reason) {
    std::lock_guard lock(mutex_);
    deniedReason_ = std::move(reason);
}

int FakeAccessibility::accessRequests() const {
    std::lock_guard lock(mutex_);
    return accessRequests_;
}

// Replaces the attributes of a known element as a whole, without merging, so attributes left out
// are gone afterwards. This also keeps each element in the list once, which find() relies on, as
// it stops at the first match.
void FakeAccessibility::set(const AccessibleElement& element, FakeAccessibleElement attributes) {
    std::lock_guard lock(mutex_);
    for (auto& [ref, existing] : elements_) {
        if (ref == element) {
            existing = std::move(attributes);
            return;
        }
    }
    elements_.emplace_back(element, std::move(attributes));
}

// Later queries then read as absent, as for an element that went away. Removing an unknown element
// does nothing.
void FakeAccessibility::remove(const AccessibleElement& element) {
    std::lock_guard lock(mutex_);
    std::erase_if(elements_, [&](const auto& entry) { return entry.first == element; });
}

// An empty function switches the hook off. A call that has already copied the earlier hook still
// runs it.
void FakeAccessibility::setBeforeCall(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(mutex_);
    beforeCall_ = std::move(hook);
}

// Returns a copy, so the list stays unchanged while other threads go on making calls.
std::vector<FakeAccessibility::Call> FakeAccessibility::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Empties only the call list; the count behind accessRequests() goes on.
void FakeAccessibility::clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace quillbox
