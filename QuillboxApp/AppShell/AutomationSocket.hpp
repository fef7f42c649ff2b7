#pragma once

// URLs between two launches of Quillbox. The running instance, which holds
// the session's instance lock, listens on "automation.sock" beside the lock
// ($XDG_RUNTIME_DIR/quillbox, mode 0700; the socket 0600). A second launch
// sends its URLs there, one per line, and waits for the reply: what became
// of each URL. It ends with status 0 when every one was carried out (or
// queued); for each one refused or ignored it prints one line on standard
// error, and ends with status 1. A second launch without URLs only says
// that Quillbox runs.
//
// Only a peer of our own user (SO_PEERCRED) is heard, and only lines of
// well-formed UTF-8 without control characters, at most `maxURLBytes` each
// and `maxURLs` per sender; anything else is logged ("automation ignored:
// ...", the outside text escaped and cut at 200 characters) and dropped.
// Senders are heard side by side, each for at most a second, up to
// `maxSenders` at once, so one that is silent or slow holds up nobody.
// Once the URLs taken have been routed, the listener answers
// "ok <count of URLs taken>" and then one line per URL taken, in order:
// "ran", "refused <verb>" or "ignored <why>".

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Support/Async/Executor.hpp"

namespace quillbox {

class DescriptorThread;
struct AutomationOutcome;

// What became of one URL in the running instance.
struct AutomationVerdict {
    enum class Kind {
        ran,      // carried out, or queued for the dictation
        refused,  // a verb while automation is off
        ignored,  // not a command (or Quillbox was quitting)
    };
    Kind kind = Kind::ran;
    // refused: the verb ("toggle"); ignored: why, for a person
    // ("unknown command \"bogus\"").
    std::string detail;

    static AutomationVerdict of(const AutomationOutcome& outcome);
    bool operator==(const AutomationVerdict&) const = default;
};

namespace AutomationSocket {

inline constexpr std::size_t maxURLBytes = 4096;
// What a second start without URLs sends: the settings window, where it was.
inline constexpr std::string_view showSettingsURL = "quillbox://open";
// Senders heard at once, each within a second; past it the one heard
// longest is let go unanswered.
inline constexpr std::size_t maxSenders = 64;
inline constexpr std::size_t maxURLs = 64;

// "automation.sock" in the folder of the instance lock.
std::filesystem::path socketFile();

// The launch arguments that are URLs of our scheme (any case), in order.
std::vector<std::string> urlArguments(const std::vector<std::string>& arguments);

// Whether a line may travel as a URL: well-formed UTF-8 of at most
// `maxURLBytes`, without control characters.
bool fitsAsURL(std::string_view line);
// The URLs of what one sender wrote: its non-empty lines that fit, the
// first `maxURLs` of them; the rest is logged and dropped.
std::vector<std::string> takeURLs(std::string_view message);

// The listener's answer for the verdicts of the URLs taken, and back; none
// for an answer that is not one. "ok <n>" alone, as an older listener
// answered, counts as n URLs carried out.
std::string replyText(const std::vector<AutomationVerdict>& verdicts);
std::optional<std::vector<AutomationVerdict>> parseReply(std::string_view reply);
// The line the forwarding launch prints for a URL that was not carried
// out (the outside texts escaped); none for one that was.
std::optional<std::string> verdictLine(std::string_view url, const AutomationVerdict& verdict);

}  // namespace AutomationSocket

class AutomationListener {
public:
    // Answers the sender with the verdicts of its URLs, in their order; once.
    // Dropped unanswered, the sender hears nothing and says so.
    using Reply = std::function<void(const std::vector<AutomationVerdict>& verdicts)>;

    // Listens at `socket`, replacing a file left there (call it only while
    // holding the instance lock). The URLs of each sender reach `onURLs` on
    // `deliverOn`, which must outlive the listener, with the reply to give
    // when they have been routed. Throws QuillboxError when the socket cannot
    // be made (a path too long, a folder that refuses it).
    AutomationListener(std::filesystem::path socket, Executor& deliverOn,
                       std::function<void(std::vector<std::string> urls, Reply reply)> onURLs);
    // Stops listening and removes the socket file.
    ~AutomationListener();
    AutomationListener(const AutomationListener&) = delete;
    AutomationListener& operator=(const AutomationListener&) = delete;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<DescriptorThread> thread_;
};

// The second launch's side.
struct AutomationForwarding {
    enum class Result {
        delivered,   // the running instance took them
        noListener,  // nothing listens at the socket
        noAnswer,    // it did not answer in time, or refused us
        notOurs,     // what listens is a process of another user: nothing sent
    };
    // Sends the URLs and waits at most `timeout` for the answer; `verdicts`
    // are the listener's, one per URL it took.
    static Result forward(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                          std::chrono::milliseconds timeout, std::vector<AutomationVerdict>& verdicts);
};

// What a launch that found another instance running does with its
// arguments: without URLs it prints "Quillbox is already running", has the
// running one bring its settings window forward and answers 0 (1, with a
// line why, when that was not heard); otherwise it forwards them and answers 0 when every one was
// carried out, else prints one line per URL that was not (or why none was
// heard) and answers 1. Without URLs, a running one that is quitting (found
// so at once, or when it did not bring its window forward) is waited for
// (SingleInstance::claimAfterQuit()): once it has ended and this process
// holds the lock, the answer is none and the launch goes on as the
// instance; one still quitting after the wait prints that, and 1.
std::optional<int> forwardToRunningInstance(const std::vector<std::string>& arguments);

// Holds the URLs that arrive before the launch has finished (those of the
// command line and early senders) and hands them on, in order, once open()
// is called; afterwards each batch goes on at once. The verdicts the
// handler answers for a batch go to its reply. Main thread only.
class AutomationInbox {
public:
    using Handle = std::function<std::vector<AutomationVerdict>(const std::vector<std::string>& urls)>;

    explicit AutomationInbox(Handle handle) : handle_(std::move(handle)) {}

    void receive(std::vector<std::string> urls, AutomationListener::Reply reply = {});
    void open();
    bool isOpen() const { return open_; }

private:
    void handle(const std::vector<std::string>& urls, const AutomationListener::Reply& reply);

    Handle handle_;
    std::vector<std::pair<std::vector<std::string>, AutomationListener::Reply>> held_;
    bool open_ = false;
};

}  // namespace quillbox
