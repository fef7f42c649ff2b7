#pragma once

// URLs between two launches of Quillbox. The running instance, which holds
// the session's instance lock, listens on "automation.sock" beside the lock
// ($XDG_RUNTIME_DIR/quillbox, mode 0700; the socket 0600). A second launch
// sends its URLs there, one per line, waits for the reply and ends with
// status 0; a second launch without URLs only says that Quillbox runs.
//
// Only a peer of our own user (SO_PEERCRED) is heard, and only lines of
// well-formed UTF-8 without control characters, at most `maxURLBytes` each
// and `maxURLs` per sender; anything else is logged ("automation ignored:
// ...", the outside text escaped and cut at 200 characters) and dropped.
// The listener answers "ok <count of URLs taken>" once it has handed them on.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Support/Async/Executor.hpp"

namespace quillbox {

class DescriptorThread;

namespace AutomationSocket {

inline constexpr std::size_t maxURLBytes = 4096;
inline constexpr std::size_t maxURLs = 64;

// "automation.sock" in the folder of the instance lock.
std::filesystem::path socketFile();

// The launch arguments that are URLs of our scheme (any case), in order.
std::vector<std::string> urlArguments(const std::vector<std::string>& arguments);

}  // namespace AutomationSocket

class AutomationListener {
public:
    // Listens at `socket`, replacing a file left there (call it only while
    // holding the instance lock). The URLs of each sender reach `onURLs` on
    // `deliverOn`, which must outlive the listener. Throws QuillboxError when
    // the socket cannot be made (a path too long, a folder that refuses it).
    AutomationListener(std::filesystem::path socket, Executor& deliverOn,
                       std::function<void(std::vector<std::string> urls)> onURLs);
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
    };
    // Sends the URLs and waits at most `timeout` for the answer; `taken` is
    // the count the listener reported.
    static Result forward(const std::filesystem::path& socket, const std::vector<std::string>& urls,
                          std::chrono::milliseconds timeout, std::size_t& taken);
};

// What a launch that found another instance running does with its
// arguments: without URLs it prints "Quillbox is already running" and
// answers 0; otherwise it forwards them and answers 0 once they were taken,
// else prints why and answers 1.
int forwardToRunningInstance(const std::vector<std::string>& arguments);

// Holds the URLs that arrive before the launch has finished (those of the
// command line and early senders) and hands them on, in order, once open()
// is called; afterwards each batch goes on at once. Main thread only.
class AutomationInbox {
public:
    explicit AutomationInbox(std::function<void(const std::vector<std::string>& urls)> handle)
        : handle_(std::move(handle)) {}

    void receive(std::vector<std::string> urls);
    void open();
    bool isOpen() const { return open_; }

private:
    std::function<void(const std::vector<std::string>&)> handle_;
    std::vector<std::string> held_;
    bool open_ = false;
};

}  // namespace quillbox
