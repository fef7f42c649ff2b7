#include "QuillboxApp/AppShell/AutomationSocket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "QuillboxApp/AppShell/DictationAutomation.hpp"
#include "QuillboxApp/AppShell/SingleInstance.hpp"
#include "Support/Async/DescriptorThread.hpp"
#include "Support/Error.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"
#include "Support/Text/Utf8.hpp"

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
    if (path.size() >= sizeof(address.sun_path)) return std::nullopt;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads until the end of the stream, the cap or the deadline.
std::string readAll(int fd, Steady::time_point deadline, std::size_t cap) {
    std::string data;
    char chunk[4096];
    while (data.size() <= cap) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) break;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) break;
        data.append(chunk, static_cast<std::size_t>(count));
    }
    return data;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t count = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool fitsAsURL(std::string_view line) {
    if (line.size() > AutomationSocket::maxURLBytes || !text::isValidUtf8(line)) return false;
    for (std::size_t offset = 0; offset < line.size();) {
        const text::DecodedScalar decoded = text::decodeUtf8(line, offset);
        const char32_t c = decoded.scalar;
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        offset += decoded.length;
    }
    return true;
}

}  // namespace

fs::path AutomationSocket::socketFile() { return SingleInstance::lockFile().parent_path() / "automation.sock"; }

std::vector<std::string> AutomationSocket::urlArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> urls;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() < 9) continue;
        std::string scheme = argument.substr(0, 9);
        for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (scheme == "quillbox:") urls.push_back(argument);
    }
    return urls;
}

struct AutomationListener::State : std::enable_shared_from_this<State> {
    State(fs::path path, Executor& executor, std::function<void(std::vector<std::string>)> handler)
        : socket(std::move(path)), deliverOn(executor), onURLs(std::move(handler)) {}

    fs::path socket;
    Executor& deliverOn;
    std::function<void(std::vector<std::string>)> onURLs;
    int fd = -1;

    void acceptAll() {
        while (true) {
            const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;  // EAGAIN: nobody else waits
            }
            Descriptor held(connection);
            hear(connection);
        }
    }

    void hear(int connection) {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) {
            socketLog()->warn("automation refused: the sender's user cannot be told");
            return;
        }
        if (peer.uid != ::geteuid()) {
            socketLog()->warn("automation refused: process {} of user {} is not heard", peer.pid, peer.uid);
            return;
        }
        std::string message = readAll(connection, Steady::now() + senderDeadline, messageCap);
        if (message.size() > messageCap) {
            socketLog()->info("automation ignored: what follows the first {} bytes of one sender", messageCap);
            message.resize(messageCap);
            const auto lastNewline = message.rfind('\n');
            message.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
        }
        std::vector<std::string> urls;
        bool tooMany = false;
        std::size_t start = 0;
        while (start < message.size()) {
            auto end = message.find('\n', start);
            if (end == std::string::npos) end = message.size();
            const std::string_view line(message.data() + start, end - start);
            start = end + 1;
            if (line.empty()) continue;
            if (urls.size() == AutomationSocket::maxURLs) {
                tooMany = true;
                break;
            }
            if (!fitsAsURL(line)) {
                socketLog()->info("automation ignored: not a URL we take: {}", automationLogText(line));
                continue;
            }
            urls.emplace_back(line);
        }
        if (tooMany) socketLog()->info("automation ignored: URLs past the first {} of one sender", AutomationSocket::maxURLs);
        const std::size_t taken = urls.size();
        if (!urls.empty()) {
            std::weak_ptr<State> weak = weak_from_this();
            deliverOn.post([weak, urls = std::move(urls)]() mutable {
                if (auto self = weak.lock(); self && self->onURLs) self->onURLs(std::move(urls));
            });
        }
        writeAll(connection, "ok " + std::to_string(taken) + "\n");
    }
};

AutomationListener::AutomationListener(fs::path socket, Executor& deliverOn,
                                       std::function<void(std::vector<std::string> urls)> onURLs)
    : state_(std::make_shared<State>(std::move(socket), deliverOn, std::move(onURLs))) {
    State& state = *state_;
    const auto address = addressOf(state.socket);
    if (!address) throw QuillboxError("the automation socket's path is too long: " + state.socket.string());
    createPrivateDirectories(state.socket.parent_path());
    struct stat info {};
    if (::lstat(state.socket.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode))
            throw QuillboxError(state.socket.string() + " is in the automation socket's place and is no socket");
        ::unlink(state.socket.c_str());  // one a gone instance left
    }
    state.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (state.fd < 0) throw QuillboxError(std::string("no automation socket: ") + std::strerror(errno));
    if (::bind(state.fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        ::chmod(state.socket.c_str(), 0600) != 0 || ::listen(state.fd, 16) != 0) {
        const std::string why = std::strerror(errno);
        ::close(state.fd);
        state.fd = -1;
        throw QuillboxError("the automation socket " + state.socket.string() + " cannot listen: " + why);
    }
    thread_ = std::make_unique<DescriptorThread>([&state] { state.acceptAll(); },
                                                 [&state] { return DescriptorThread::Wait{state.fd, POLLIN, -1}; });
}

AutomationListener::~AutomationListener() {
    thread_.reset();
    if (state_->fd >= 0) ::close(state_->fd);
    ::unlink(state_->socket.c_str());
}

AutomationForwarding::Result AutomationForwarding::forward(const fs::path& socket, const std::vector<std::string>& urls,
                                                           std::chrono::milliseconds timeout, std::size_t& taken) {
    taken = 0;
    const auto address = addressOf(socket);
    if (!address) return Result::noListener;
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return Result::noListener;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return Result::noListener;
    std::string message;
    for (const std::string& url : urls) message += url + "\n";
    if (!writeAll(fd.get(), message)) return Result::noAnswer;
    ::shutdown(fd.get(), SHUT_WR);
    const std::string reply = readAll(fd.get(), Steady::now() + timeout, 64);
    if (reply.rfind("ok ", 0) != 0 || reply.back() != '\n') return Result::noAnswer;
    try {
        taken = std::stoul(reply.substr(3));
    } catch (const std::exception&) {
        return Result::noAnswer;
    }
    return Result::delivered;
}

int forwardToRunningInstance(const std::vector<std::string>& arguments) {
    const std::vector<std::string> urls = AutomationSocket::urlArguments(arguments);
    if (urls.empty()) {
        std::fprintf(stderr, "%s\n", SingleInstance::alreadyRunningText.data());
        return 0;
    }
    std::size_t taken = 0;
    switch (AutomationForwarding::forward(AutomationSocket::socketFile(), urls, 5s, taken)) {
        case AutomationForwarding::Result::delivered: return 0;
        case AutomationForwarding::Result::noListener:
            std::fprintf(stderr, "quillbox: %s, but it takes no URLs (nothing listens at %s)\n",
                         SingleInstance::alreadyRunningText.data(), AutomationSocket::socketFile().c_str());
            return 1;
        case AutomationForwarding::Result::noAnswer:
            std::fprintf(stderr, "quillbox: %s, but it did not answer for the URLs\n",
                         SingleInstance::alreadyRunningText.data());
            return 1;
    }
    return 1;
}

void AutomationInbox::receive(std::vector<std::string> urls) {
    if (open_) {
        handle_(urls);
        return;
    }
    held_.insert(held_.end(), std::make_move_iterator(urls.begin()), std::make_move_iterator(urls.end()));
}

void AutomationInbox::open() {
    if (open_) return;
    open_ = true;
    std::vector<std::string> held = std::move(held_);
    held_.clear();
    if (!held.empty()) handle_(held);
}

}  // namespace quillbox
