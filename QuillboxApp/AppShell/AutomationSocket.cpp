/*
 * Carries URLs from a later launch to the running instance over a Unix socket and brings the
 * verdicts back. On the listening side one thread accepts, reads and times out senders, then posts
 * their URLs to an executor, where the handler answers through a closure that holds the
 * connection. An inbox can keep such batches until it is opened. On the sending side a launch
 * writes its URLs, ends its half of the stream, reads until the listener closes, and turns the
 * verdicts into messages and a result number. The list of senders is touched by the accepting
 * thread alone and has no lock.
 */
#include "QuillboxApp/AppShell/AutomationSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "QuillboxApp/AppShell/SingleInstance.hpp"
#include "Support/Async/DescriptorThread.hpp"
#include "Support/Error.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// How long one sender may take to say what it has to say.
constexpr auto senderDeadline = 1s;
// Every line and its newline, and no more.
constexpr std::size_t messageCap = AutomationSocket::maxURLs * (AutomationSocket::maxURLBytes + 1);

std::shared_ptr<spdlog::logger> socketLog() { return Log::category("app"); }

std::optional<sockaddr_un> addressOf(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path needs room for its terminating zero, so one that fills sun_path exactly is refused
    // rather than cut short.
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// The credentials of the process at the other end of a connected socket.
std::optional<ucred> peerOf(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel recorded these credentials when the peer called connect or listen; nothing the
    // peer writes can change them.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return std::nullopt;
    return peer;
}

// Sole owner of a file descriptor, with -1 for none. Copying is off because two owners would close
// the same number twice, the second time perhaps after the system had given it to another file.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Resetting makes a later close, or the destructor, do nothing.
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads until the end of the stream, the cap or the deadline.
std::string readAll(int fd, Steady::time_point deadline, std::size_t cap) {
    std::string data;
    char chunk[4096];
    // Reading goes on at exactly the cap, so the result can exceed it by up to one chunk.
    while (data.size() <= cap) {
        // The time left is worked out anew each round, so the deadline covers the whole reply and
        // a trickle of bytes cannot extend it. Less than a millisecond left counts as none.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the time ran out. What has arrived is still returned, and the caller has to
        // judge whether it is complete.
        if (ready <= 0) break;
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        data.append(chunk, static_cast<std::size_t>(count));
    }
    return data;
}

// Sends in as many pieces as the socket takes. A peer that has gone gives false instead of a
// SIGPIPE that would end the process. With MSG_DONTWAIT a full buffer also gives false, and part
// of the data may then have been sent.
bool writeAll(int fd, std::string_view data, int flags = 0) {
    while (!data.empty()) {
        const ssize_t count = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | flags);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

}  // namespace

fs::path AutomationSocket::socketFile() { return SingleInstance::lockFile().parent_path() / "automation.sock"; }

// Held by shared_ptr so that work posted to the executor can keep a weak reference and notice that
// the listener is gone.
struct AutomationListener::State : std::enable_shared_from_this<State> {
    using Handler = std::function<void(std::vector<std::string>, Reply)>;
    State(fs::path path, Executor& executor, Handler handler)
        : socket(std::move(path)), deliverOn(executor), onURLs(std::move(handler)) {}

    // A sender being heard: what it said so far and until when it may speak.
    struct Sender {
        // Shared because the reply closure takes the connection along to the executor. When the
        // last holder goes, the connection closes, answered or not.
        std::shared_ptr<Descriptor> held;
        std::string message;
        Steady::time_point deadline;
    };

    fs::path socket;
    Executor& deliverOn;
    Handler onURLs;
    int fd = -1;
    // Senders are heard side by side, each within its own deadline, so that
    // a silent or slow one holds up nobody else.
    std::vector<Sender> senders;
    // Limits the warning to one for each spell of crowding; serve clears it once there is room
    // again.
    bool dropNoted = false;

    // Takes every waiting connection. Past the cap the sender heard longest
    // is let go unanswered, so a new one is never kept waiting behind
    // connections that say nothing.
    void acceptAll() {
        while (true) {
            // Non-blocking, so that reading one silent sender returns at once instead of stopping
            // the thread that serves them all.
            const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) {
                // An aborted connection says nothing about those queued behind it, so the loop
                // goes on to the next.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // EAGAIN: nobody else waits
            }
            // Ownership is taken before the check, so a connection that is not admitted is closed
            // when the loop continues.
            auto held = std::make_shared<Descriptor>(connection);
            if (!admitted(connection)) continue;
            // Senders that have finished meanwhile may free a place, so they are collected before
            // anyone is dropped.
            if (senders.size() >= AutomationSocket::maxSenders) collect();
            if (senders.size() >= AutomationSocket::maxSenders) {
                if (!dropNoted)
                    socketLog()->warn("automation ignored: more than {} senders at once; the oldest is let go",
                                      AutomationSocket::maxSenders);
                dropNoted = true;
                // The front is the oldest: new senders are added at the back and collect keeps
                // their order. Erasing it also closes its connection.
                senders.erase(senders.begin());
            }
            senders.push_back({std::move(held), {}, Steady::now() + senderDeadline});
        }
    }

    // Reads what the sender has sent; true once it is done (the end of its
    // stream, the cap, or a failed read).
    static bool readFrom(Sender& sender) {
        char chunk[4096];
        // The loop runs until the message is longer than the cap, not just equal to it; that
        // surplus is how hear can tell that something was cut.
        while (sender.message.size() <= messageCap) {
            const ssize_t count = ::read(sender.held->get(), chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            // Nothing more for now, but the stream is still open, so the sender stays in the list.
            if (count < 0 && errno == EAGAIN) return false;
            if (count <= 0) return true;
            sender.message.append(chunk, static_cast<std::size_t>(count));
        }
        return true;
    }

    // One turn of the accepting thread: what each sender sent, the senders
    // that are done or out of time, the new connections.
    void serve() {
        // Reading comes before accepting, so finished senders give up their places first. A
        // connection accepted in this turn is normally read in the next, as nextWait then lists
        // it.
        collect();
        if (senders.size() < AutomationSocket::maxSenders) dropNoted = false;
        acceptAll();
    }

    // Reads every sender and hears those that are done or out of time.
    void collect() {
        const auto now = Steady::now();
        std::vector<Sender> heard;
        std::vector<Sender> speaking;
        for (Sender& sender : senders) {
            // The read stands first so that it also happens for a sender out of time: whatever
            // arrived by then is still heard.
            const bool finished = readFrom(sender) || now >= sender.deadline;
            (finished ? heard : speaking).push_back(std::move(sender));
        }
        // Only those still speaking stay in the list; the others are moved out and handled once
        // the list is whole again.
        senders = std::move(speaking);
        for (Sender& sender : heard) hear(std::move(sender));
    }

    // What the accepting thread waits for: the socket and every sender, until
    // the nearest deadline.
    DescriptorThread::Wait nextWait() const {
        // Without senders the timeout stays -1, a wait with no limit, since only a new connection
        // can then bring work.
        DescriptorThread::Wait wait{fd, POLLIN, -1};
        const auto now = Steady::now();
        for (const Sender& sender : senders) {
            wait.alsoReadable.push_back(sender.held->get());
            // Rounded up, because 0.4 ms cut to 0 would wake the thread before the deadline and
            // make it spin until then.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(sender.deadline - now).count();
            const int bounded = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
            // The smallest wait wins: 300 and 700 ms left give 300. A deadline already past gives
            // 0, so the turn comes at once.
            wait.timeoutMs = wait.timeoutMs < 0 ? bounded : std::min(wait.timeoutMs, bounded);
        }
        return wait;
    }

    // The answer goes out on the main queue, once the URLs are routed: a
    // short write that does not wait for a sender that stopped reading.
    static Reply replyOn(std::shared_ptr<Descriptor> held) {
        return [held](const std::vector<AutomationVerdict>& verdicts) {
            // After the first answer the descriptor is closed, so a second call writes nothing.
            if (held->get() < 0) return;
            writeAll(held->get(), AutomationSocket::replyText(verdicts), MSG_DONTWAIT);
            // Closing gives the other side its end of stream; without it, forward would go on
            // reading until its timeout.
            held->close();
        };
    }

    // Admits only processes with this process's effective user. When the credentials cannot be
    // read, the connection is refused as well.
    bool admitted(int connection) const {
        const std::optional<ucred> peer = peerOf(connection);
        if (!peer) {
            socketLog()->warn("automation refused: the sender's user cannot be told");
            return false;
        }
        if (peer->uid != ::geteuid()) {
            socketLog()->warn("automation refused: process {} of user {} is not heard", peer->pid, peer->uid);
            return false;
        }
        return true;
    }

    void hear(Sender sender) {
        std::string& message = sender.message;
        if (message.size() > messageCap) {
            socketLog()->info("automation ignored: what follows the first {} bytes of one sender", messageCap);
            message.resize(messageCap);
            // Cuts back to the last whole line, so that the first part of a broken URL is not
            // taken for a URL. With a cap of 10, "aaaa\nbbbbbbbb" first becomes "aaaa\nbbbbb" and
            // then "aaaa\n". Without a newline nothing is left.
            const auto lastNewline = message.rfind('\n');
            message.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
        }
        std::vector<std::string> urls = AutomationSocket::takeURLs(message);
        // With nothing to route, the answer "ok 0" goes out from the accepting thread itself, and
        // the connection closes as the sender goes out of scope.
        if (urls.empty()) {
            writeAll(sender.held->get(), AutomationSocket::replyText({}), MSG_DONTWAIT);
            return;
        }
        // The work may run after the listener is destroyed. Then the handler is not called, and
        // dropping the closure closes the connection without an answer.
        std::weak_ptr<State> weak = weak_from_this();
        deliverOn.post([weak, urls = std::move(urls), reply = replyOn(std::move(sender.held))]() mutable {
            if (auto self = weak.lock(); self && self->onURLs) self->onURLs(std::move(urls), std::move(reply));
        });
    }
};

AutomationListener::AutomationListener(fs::path socket, Executor& deliverOn,
                                       std::function<void(std::vector<std::string> urls, Reply reply)> onURLs)
    : state_(std::make_shared<State>(std::move(socket), deliverOn, std::move(onURLs))) {
    State& state = *state_;
    // Checked before anything is created on disk, so a path that cannot be used leaves no trace.
    const auto address = addressOf(state.socket);
    if (!address) throw QuillboxError("the automation socket's path is too long: " + state.socket.string());
    const fs::path folder = state.socket.parent_path();
    createPrivateDirectories(folder);
    // Whoever owns the folder can put a socket of their own in ours.
    if (const auto why = notOwnFolderReason(folder))
        throw QuillboxError("the automation socket's folder " + folder.string() + " cannot be used: " + *why);
    struct stat info {};
    // lstat looks at the entry itself and does not follow a symbolic link, so a link here counts
    // as no socket and is left in place with an error.
    if (::lstat(state.socket.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            throw QuillboxError(state.socket.string() + " is in the automation socket's place and is no socket");
        ::unlink(state.socket.c_str());  // one a gone instance left
    }
    state.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state.fd < 0) throw QuillboxError(std::string("no automation socket: ") + std::strerror(errno));
    // bind creates the file, and chmod narrows it before listen; until listen has run, connections
    // are refused, so none arrives under the wider mode.
    if (::bind(state.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(state.socket.c_str(), 0600) != 0 || ::listen(state.fd, static_cast<int>(AutomationSocket::maxSenders)) != 0) {
        // The reason is copied first, since close may overwrite errno. The descriptor is closed by
        // hand because a constructor that throws gets no destructor call.
        const std::string why = std::strerror(errno);
        ::close(state.fd);
        state.fd = -1;
        throw QuillboxError("the automation socket " + state.socket.string() + " cannot listen: " + why);
    }
    // Started last, once the socket listens. The callbacks hold a plain reference to the state, so
    // the thread must end before state_ is released.
    thread_ = std::make_unique<DescriptorThread>([&state] { state.serve(); }, [&state] { return state.nextWait(); });
}

AutomationListener::~AutomationListener() {
    // The thread goes first because its callbacks use the descriptor closed next.
    thread_.reset();
    if (state_->fd >= 0) ::close(state_->fd);
    ::unlink(state_->socket.c_str());
}

AutomationForwarding::Result AutomationForwarding::forward(const fs::path& socket, const std::vector<std::string>& urls,
                                                           std::chrono::milliseconds timeout,
                                                           std::vector<AutomationVerdict>& verdicts) {
    // Emptied at once, so that with any result but delivered the caller finds no verdicts from an
    // earlier call.
    verdicts.clear();
    const auto address = addressOf(socket);
    if (!address) return Result::noListener;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Result::noListener;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return Result::noListener;
    // The URLs go only to a listener of our own user.
    const std::optional<ucred> listener = peerOf(fd.get());
    // Stands before the first write, so another user's process in the socket's place receives none
    // of the URLs.
    if (!listener || listener->uid != ::geteuid()) return Result::notOurs;
    std::string message;
    // The newline is the only separator, so each URL must have none inside;
    // forwardToRunningInstance checks this with fitsAsURL.
    for (const std::string& url : urls) message += url + "\n";
    if (!writeAll(fd.get(), message)) return Result::noAnswer;
    ::shutdown(fd.get(), SHUT_WR);
    // Every verdict line, each at most a URL long with its word.
    constexpr std::size_t replyCap = 16 + AutomationSocket::maxURLs * (AutomationSocket::maxURLBytes + 64);
    // The timeout starts after the URLs are written. The listener routes them once it sees the end
    // of the stream or its own deadline passes, and reading here ends when it closes.
    const std::string reply = readAll(fd.get(), Steady::now() + timeout, replyCap);
    auto parsed = AutomationSocket::parseReply(reply);
    // A late, cut or empty reply ends here too. The URLs may have been handled all the same; only
    // the answer is lacking.
    if (!parsed) return Result::noAnswer;
    verdicts = std::move(*parsed);
    return Result::delivered;
}

// No value means that this start claimed the running instance's place and goes on. A number means
// it is done: 0 when all went well, 1 when something was reported.
std::optional<int> forwardToRunningInstance(const std::vector<std::string>& arguments) {
    const std::vector<std::string> urls = AutomationSocket::urlArguments(arguments);
    if (urls.empty()) {
        // A Quillbox that is quitting leaves none running unless this start
        // takes its place.
        const bool quitting = SingleInstance::holderIsQuitting();
        if (SingleInstance::claimAfterQuit()) return std::nullopt;
        // As a second start of a desktop application does, this one brings
        // the running one's settings window forward.
        std::vector<AutomationVerdict> verdicts;
        // A holder that is quitting is not asked for its window; the result is set as if it had
        // not answered.
        const auto result =
            quitting ? AutomationForwarding::Result::noAnswer
                     : AutomationForwarding::forward(AutomationSocket::socketFile(),
                                                     {std::string(AutomationSocket::showSettingsURL)}, 5s, verdicts);
        // Delivery alone is not enough: the single verdict must be ran, so a refused or ignored
        // request leads on to the failure messages.
        if (result == AutomationForwarding::Result::delivered && verdicts.size() == 1 &&
            verdicts.front().kind == AutomationVerdict::Kind::ran) {
            std::fprintf(stderr, "%s\n", SingleInstance::alreadyRunningText.data());
            return 0;
        }
        // It may have begun to quit meanwhile.
        if (!quitting && SingleInstance::claimAfterQuit()) return std::nullopt;
        std::fprintf(stderr, "%s\n", SingleInstance::alreadyRunningText.data());
        // Asked afresh instead of using the earlier value, as the holder may have begun to quit
        // since.
        if (SingleInstance::holderIsQuitting()) {
            std::fprintf(stderr, "quillbox: the running Quillbox is quitting and did not end within %lld s\n",
                         static_cast<long long>(SingleInstance::quitWait.count()));
            return 1;
        }
        std::fprintf(stderr, "quillbox: the running Quillbox did not bring its settings window forward\n");
        return 1;
    }
    // What the listener would drop is said here, and not sent.
    std::vector<std::string> sent;
    std::vector<std::string> lines;
    for (const std::string& url : urls) {
        // Fitness is tested before the count, so an unfit URL takes none of the places of those
        // that follow.
        if (!AutomationSocket::fitsAsURL(url)) {
            lines.push_back("quillbox: " + automationLogText(url) + " ignored: not a URL Quillbox takes");
        } else if (sent.size() == AutomationSocket::maxURLs) {
            lines.push_back(fmt::format("quillbox: {} ignored: one launch hands over at most {} URLs",
                                        automationLogText(url), AutomationSocket::maxURLs));
        } else {
            sent.push_back(url);
        }
    }
    std::vector<AutomationVerdict> verdicts;
    // With nothing left to send there is nobody to contact. Both lists are empty, so only the
    // lines gathered above are printed.
    const auto result =
        sent.empty() ? AutomationForwarding::Result::delivered
                     : AutomationForwarding::forward(AutomationSocket::socketFile(), sent, 5s, verdicts);
    switch (result) {
        case AutomationForwarding::Result::delivered:
            // The reply may count fewer URLs than were sent. For 3 sent and 2 answered, the line
            // says 2 of 3, and the loop below pairs only the first two.
            if (verdicts.size() != sent.size()) {
                lines.push_back("quillbox: " + std::string(SingleInstance::alreadyRunningText) + ", but it took " +
                                std::to_string(verdicts.size()) + " of " + std::to_string(sent.size()) + " URLs");
            }
            // Verdicts belong to URLs by position, which holds because both sides keep the order.
            for (std::size_t at = 0; at < verdicts.size() && at < sent.size(); ++at) {
                if (auto line = AutomationSocket::verdictLine(sent[at], verdicts[at])) lines.push_back(std::move(*line));
            }
            break;
        case AutomationForwarding::Result::noListener:
            std::fprintf(stderr, "quillbox: %s, but it takes no URLs (nothing listens at %s)\n",
                         SingleInstance::alreadyRunningText.data(), AutomationSocket::socketFile().c_str());
            return 1;
        case AutomationForwarding::Result::notOurs:
            std::fprintf(stderr, "quillbox: %s, but the URLs were not sent: what listens at %s is not of this user\n",
                         SingleInstance::alreadyRunningText.data(), AutomationSocket::socketFile().c_str());
            return 1;
        case AutomationForwarding::Result::noAnswer:
            std::fprintf(stderr, "quillbox: %s, but it did not answer for the URLs\n",
                         SingleInstance::alreadyRunningText.data());
            return 1;
    }
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
    // One reported URL is enough for 1, even when the others ran.
    return lines.empty() ? 0 : 1;
}

// Before open, batches wait in order of arrival with their replies, so their senders' connections
// stay open meanwhile. There is no lock, so receive and open must be called from one thread.
void AutomationInbox::receive(std::vector<std::string> urls, AutomationListener::Reply reply) {
    if (open_) {
        handle(urls, reply);
        return;
    }
    held_.emplace_back(std::move(urls), std::move(reply));
}

void AutomationInbox::open() {
    if (open_) return;
    // Set before the replay, so a batch received while a held one is being handled is handled at
    // once and not added to a list that nobody empties again.
    open_ = true;
    // The loop runs over a local copy, so nothing done by a handler can change the list under it.
    // The clear gives the moved-from member a known state.
    auto held = std::move(held_);
    held_.clear();
    for (const auto& [urls, reply] : held) handle(urls, reply);
}

void AutomationInbox::handle(const std::vector<std::string>& urls, const AutomationListener::Reply& reply) {
    std::vector<AutomationVerdict> verdicts = handle_(urls);
    // The reply may be an empty function; the URLs are handled all the same.
    if (reply) reply(verdicts);
}

}  // namespace quillbox
