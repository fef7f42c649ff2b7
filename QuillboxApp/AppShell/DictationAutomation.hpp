#pragma once

// Other tools drive Quillbox through URLs of the scheme "quillbox": start,
// stop, toggle or cancel a dictation, copy or paste the last take, open a
// page of the settings window:
//
//     quillbox://start   quillbox://stop/   quillbox://copy-last
//     quillbox://open?page=stats
//
// Scheme, verb and page value are compared in any case. AutomationRouter
// parses a URL and runs its action; the dictation verbs only while the
// "automationEnabled" setting is true ("open" always). DictationAutomation
// is the queue that runs the four dictation requests one after another,
// each waiting at most 10 s for the one before it. Main thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "QuillboxApp/Settings/SettingsDestinations.hpp"
#include "Support/Async/AsyncEvent.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Async/Scheduler.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

class DictationController;

// Outside text as automation's log lines quote it: control characters and
// broken bytes escaped (\xNN), cut after 200 characters ("..." marks a cut).
std::string automationLogText(std::string_view outside);

// The pages "open" can show, in this order.
enum class AutomationPage { home, settings, stats, records, spellings, phrases, transcribe, general, writing, appearance, diagnostics };

namespace AutomationPages {
// The case name ("home", ...).
std::string_view rawValue(AutomationPage page);
std::optional<AutomationPage> fromRawValue(std::string_view raw);
// Where the settings window goes; none for "settings" (it keeps its page).
std::optional<SettingsDestination> destination(AutomationPage page);
}  // namespace AutomationPages

// Why a URL was rejected.
struct AutomationParseError {
    enum class Kind { unknownVerb, unknownPage, wrongScheme, unexpectedPath };
    Kind kind;
    // unknownVerb: the lower-cased host; unknownPage: the lower-cased page.
    std::string text;

    // "wrongScheme", or with the text: unknownVerb("launch"); for the log.
    std::string description() const;
    // The same as a sentence for a person: unknown command "launch",
    // unknown page "x", not a URL Quillbox takes, unexpected path after the
    // command. The text is escaped and cut as in the log.
    std::string reason() const;
    bool operator==(const AutomationParseError&) const = default;
};

struct AutomationCommand {
    enum class Kind { open, start, stop, toggle, cancel, copyLast, pasteLast };
    Kind kind;
    AutomationPage page = AutomationPage::settings;  // open only

    // The verb as URLs write it ("start", ..., "copy-last", "paste-last"; "open").
    std::string_view verb() const;
    bool operator==(const AutomationCommand&) const = default;
};

struct AutomationOutcome {
    struct Ran {
        AutomationCommand command;
        bool operator==(const Ran&) const = default;
    };
    // A verb refused because automation is not enabled.
    struct Refused {
        AutomationCommand command;
        bool operator==(const Refused&) const = default;
    };
    struct Ignored {
        AutomationParseError error;
        bool operator==(const Ignored&) const = default;
    };
    std::variant<Ran, Refused, Ignored> value;

    bool operator==(const AutomationOutcome&) const = default;
};

// What the router runs, on the main thread.
struct AutomationActions {
    std::function<void()> startDictation = [] {};
    std::function<void()> stopDictation = [] {};
    std::function<void()> toggleDictation = [] {};
    std::function<void()> cancelDictation = [] {};
    std::function<void()> copyLast = [] {};
    std::function<void()> pasteLast = [] {};
    std::function<void(AutomationPage)> open = [](AutomationPage) {};
};

class AutomationRouter {
public:
    using ParseResult = std::variant<AutomationCommand, AutomationParseError>;

    // `isEnabled` is asked at each verb (the delegate reads
    // "automationEnabled", absent meaning false).
    AutomationRouter(AutomationActions actions, std::function<bool()> isEnabled);

    // The steps, the first failing one deciding: the scheme must be
    // "quillbox" in any case (else wrongScheme, also for a text that is no
    // URL); the path must be empty or "/" (else unexpectedPath); the host,
    // lower-cased, is the verb (else unknownVerb); "open" takes the first
    // query item named exactly "page", lower-cased ("settings" when absent or
    // without a value), which must name a page (else unknownPage).
    static ParseResult parse(std::string_view url);

    // Parses and runs the action. A rejected URL logs "automation ignored:
    // <error>" (outside text escaped, at most 200 characters); a verb while
    // automation is off logs "automation <verb> refused: not enabled".
    AutomationOutcome route(std::string_view url) const;

private:
    AutomationActions actions_;
    std::function<bool()> isEnabled_;
};

// The dictation requests a URL can make.
enum class AutomationRequest { start, stop, toggle, cancel };

class DictationAutomation : public std::enable_shared_from_this<DictationAutomation> {
public:
    struct Parts {
        std::weak_ptr<DictationController> controller;
        Executor& main;
        Scheduler& scheduler;
        // How long a request waits for the one before it.
        Scheduler::Duration waitLimit = std::chrono::seconds(10);
    };

    static std::shared_ptr<DictationAutomation> create(Parts parts);

    // Queues the request behind the ones before it and returns at once. When
    // its turn comes: start runs the controller's automation start (which
    // ends in a hands-free recording, or applies a stop or cancel parked
    // meanwhile), stop its requestStop(), toggle stops a hands-free
    // recording and else starts, cancel its requestCancel(). Nothing runs
    // once the controller is gone.
    void enqueueAutomation(AutomationRequest request);

private:
    explicit DictationAutomation(Parts parts) : parts_(std::move(parts)) {}
    static Task<void> run(std::shared_ptr<DictationAutomation> self, std::shared_ptr<AsyncEvent> previous,
                          std::shared_ptr<AsyncEvent> done, AutomationRequest request);
    // Returns when the previous request has finished or the wait limit has
    // passed, whichever comes first (logged when it is the limit).
    Task<void> waitForPreviousAutomation(std::shared_ptr<AsyncEvent> previous);

    Parts parts_;
    // Set when the newest queued request has finished.
    std::shared_ptr<AsyncEvent> automationTail_;
};

}  // namespace quillbox
