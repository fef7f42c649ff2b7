#pragma once

// Which application and which accessibility element had the keyboard focus
// at one moment, and the small field reads that the delivery shares (text
// around the caret, the character before it, the selection, the length).
// Every read is bounded by a short messaging timeout; every failure is an
// absent value, never an error.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Accessibility/Accessibility.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "QuillboxCore/History/HistoryRecords.hpp"
#include "Support/Async/Clock.hpp"
#include "QuillboxCore/TextPipeline/BlendStage.hpp"

namespace quillbox {

class AccessibilityBridges;
class TerminalEcho;
class Workspace;

// What every read of one reader shares: the accessibility services, the
// clock, and the deadline that shortens every messaging timeout while it is
// set (the selection editor sets it for one capture). Main thread only.
// The time left before a deadline as the timeout of one accessibility call:
// at most 0.25 s and at least 5 ms.
AccessibilityTimeout boundedMessagingTimeout(Clock::Duration left);

struct AccessibilityReadContext {
    std::shared_ptr<Accessibility> accessibility;
    const Clock* clock = nullptr;
    std::optional<Clock::SteadyTime> deadline;

    // 0.25 s; under a deadline the time left, at most 0.25 s and at least 5 ms.
    AccessibilityTimeout messagingTimeout() const;
    // A deadline is set and has passed.
    bool deadlinePassed() const;
};

// The focused accessibility element of another application.
class FocusedElement {
public:
    FocusedElement(std::shared_ptr<const AccessibilityReadContext> context, AccessibleElement ref)
        : context_(std::move(context)), ref_(std::move(ref)) {}

    const AccessibleElement& ref() const { return ref_; }
    // Up to 300 UTF-16 units before the selection and up to 40 after it;
    // absent when the field cannot be read (both sides are then present).
    std::optional<InsertionContext> surroundingText() const;

    // The same element of the same application.
    bool operator==(const FocusedElement& other) const { return ref_ == other.ref_; }

private:
    std::shared_ptr<const AccessibilityReadContext> context_;
    AccessibleElement ref_;
};

// The frontmost application and its focused element at one moment.
struct FocusSnapshot {
    std::optional<std::int32_t> pid;
    std::optional<std::string> bundleID;
    std::optional<std::string> appName;
    std::optional<std::string> windowTitle;  // never the empty string
    std::optional<std::string> role;         // of the focused element
    std::optional<std::string> subrole;      // of the focused element
    std::optional<std::int32_t> focusedOwnerPID;
    bool isSecure = false;
    // Only for "AXStaticText": whether its value or selected text can be set.
    std::optional<bool> isTextSettable;
    std::shared_ptr<const FocusedElement> element;

    // The frontmost application alone: no accessibility call is made.
    static FocusSnapshot frontmostApplication(Workspace& workspace);

    // The history's record of the target.
    DictationTarget target() const;
    // The application changed, or both have an element and they differ; an
    // element missing on either side is no change.
    bool differs(const FocusSnapshot& other) const;

    // Equal fields, the elements compared as elements.
    bool operator==(const FocusSnapshot& other) const;
};

// The result of reading the character before the caret.
struct PrecedingCharacter {
    enum class Kind { unknown, start, character };
    Kind kind = Kind::unknown;
    std::string character;  // for `character`: one user-perceived character

    static PrecedingCharacter unknown() { return {}; }
    static PrecedingCharacter start() { return {Kind::start, {}}; }
    static PrecedingCharacter of(std::string character) { return {Kind::character, std::move(character)}; }
    bool operator==(const PrecedingCharacter&) const = default;
};

// The focused element for the correction watcher.
struct FocusedElementRead {
    std::optional<std::int32_t> pid;
    std::shared_ptr<const FocusedElement> element;
    bool isSecure = false;
};

// The browsers whose website is read, by the identifiers the tables use.
inline constexpr std::string_view knownBrowserBundleIDs[] = {"com.apple.Safari", "com.google.Chrome",
                                                             "com.microsoft.edgemac", "com.brave.Browser"};

// How an application stands to the accessibility bus, which decides whether
// its fields can be read.
enum class BusPresence {
    // On the current bus: its focused element can be read once its toolkit
    // answers.
    current,
    // It speaks the bus but is not on the current one (it was on an earlier
    // bus, or it loads its toolkit's bridge to the bus): its fields cannot be
    // read, now or later, so whether one is a password field is not known.
    lost,
    // It never speaks the bus (xterm), or it is a terminal, whose password
    // prompts are told by its echo.
    never,
};

// The snapshot and the field reads, as the text inserter uses them.
class FocusReading {
public:
    virtual ~FocusReading() = default;

    // Accessibility is reachable and enabled.
    virtual bool isTrusted() = 0;
    virtual BusPresence busPresence(std::int32_t pid) = 0;
    virtual FocusSnapshot snapshot() = 0;
    // A second way to the focused element: through the frontmost application.
    virtual FocusSnapshot snapshotWithApplicationFallback() = 0;
    virtual FocusedElementRead focusedElement() = 0;

    virtual std::optional<std::string> stringAttribute(const FocusedElement& element, std::string_view name) = 0;
    virtual std::optional<AccessibleTextRange> selectedTextRange(const FocusedElement& element) = 0;
    virtual std::optional<std::int64_t> characterCount(const FocusedElement& element) = 0;
    virtual PrecedingCharacter characterBeforeCaret(const FocusedElement& element) = 0;
    // The character just after the caret (after the selection, when there is
    // one); none at the end of the text or when it cannot be read.
    virtual std::optional<std::string> characterAfterCaret(const FocusedElement& element) = 0;
    virtual std::optional<InsertionContext> surroundingText(const FocusedElement& element) = 0;
};

// A terminal whose program reads a line with echo off (a password prompt)
// counts as a secure field, in every snapshot, when `terminals` is given;
// where its echo cannot be read, that is logged once and it counts as any
// other terminal. Without `bridges`, only an earlier bus tells that a process
// speaks the bus.
class AccessibilityFocusReader final : public FocusReading {
public:
    AccessibilityFocusReader(std::shared_ptr<Accessibility> accessibility, Workspace& workspace, const Clock& clock,
                             std::shared_ptr<TerminalEcho> terminals = nullptr,
                             std::shared_ptr<AccessibilityBridges> bridges = nullptr);

    bool isTrusted() override;
    // Asked of the bus first, then of the workspace (a terminal), then of
    // the earlier buses and the process's bridge.
    BusPresence busPresence(std::int32_t pid) override;
    FocusSnapshot snapshot() override;
    FocusSnapshot snapshotWithApplicationFallback() override;
    // The snapshot of one application, whether frontmost or not: its focused
    // element as the application reports it (the one that last had the focus
    // when its window lost it), else its focused window's title.
    FocusSnapshot snapshotOfApplication(std::int32_t pid);
    FocusedElementRead focusedElement() override;
    std::optional<std::string> stringAttribute(const FocusedElement& element, std::string_view name) override;
    std::optional<AccessibleTextRange> selectedTextRange(const FocusedElement& element) override;
    std::optional<std::int64_t> characterCount(const FocusedElement& element) override;
    PrecedingCharacter characterBeforeCaret(const FocusedElement& element) override;
    std::optional<std::string> characterAfterCaret(const FocusedElement& element) override;
    std::optional<InsertionContext> surroundingText(const FocusedElement& element) override;

    // Shortens every messaging timeout to the time left, and stops completing
    // a snapshot once it passed; none clears it.
    void setDeadline(std::optional<Clock::SteadyTime> deadline) { context_->deadline = deadline; }
    AccessibilityTimeout messagingTimeout() const { return context_->messagingTimeout(); }

    // A closure that reads the site the frontmost browser window shows, or
    // none for a snapshot that is not of a known browser's own element (or
    // is secure, or no longer frontmost). The closure may run on any thread;
    // it waits at most 0.15 s per call and normalises the host with
    // `normalizedDomain`.
    static std::function<std::optional<std::string>()> websiteReader(
        const FocusSnapshot& snapshot, std::shared_ptr<Accessibility> accessibility, Workspace& workspace,
        bool secureInputEnabled, std::function<std::optional<std::string>(std::string_view)> normalizedDomain);
    // The host of a browser's document URL, normalised; none for a scheme
    // other than http(s), a URL with a user or password, or another application.
    static std::optional<std::string> websiteDomain(
        const std::optional<std::string>& documentURL, const std::optional<std::string>& bundleID,
        const std::function<std::optional<std::string>(std::string_view)>& normalizedDomain);

private:
    FocusSnapshot completeSnapshot(FocusSnapshot snapshot, const AccessibleElement& element);
    // Marked secure when the application is a terminal at a password prompt.
    FocusSnapshot withTerminalPrompt(FocusSnapshot snapshot, const std::optional<RunningApplication>& application);
    // The rest of the fallback from the application snapshot `base`: its
    // focused element through the application, else its window's title.
    FocusSnapshot applicationSnapshot(FocusSnapshot base);
    std::optional<std::string> windowTitle(const AccessibleElement& window);
    std::optional<std::string> rangeText(const AccessibleElement& element, AccessibleTextRange range);

    std::shared_ptr<AccessibilityReadContext> context_;
    Accessibility& accessibility_;
    Workspace& workspace_;
    std::shared_ptr<TerminalEcho> terminals_;
    std::shared_ptr<AccessibilityBridges> bridges_;
    std::atomic<bool> terminalProblemSaid_{false};
};

}  // namespace quillbox
