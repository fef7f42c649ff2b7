/*
 * Serves HTTP from one background thread, a connection at a time. The constructor opens the
 * listener and starts serve(), which accepts connections and passes each to answer(); that reads
 * the request head, records it, calls the handler and sends the result. The handler therefore runs
 * on the server's thread, and what it shares with the test needs its own locking. The destructor
 * waits for the current answer to end, so a handler must not block forever.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: a thread with a listening
// socket that answers each request through a handler and closes the
// connection after the answer. It counts and records the requests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillbox::test {

class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;  // the path with its query
    };

    struct Response {
        int status = 200;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // When set, the Content-Length announced instead of the body's size
        // (to serve a cut-off file: the connection closes after the body).
        std::optional<std::size_t> announcedLength;
    };

    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (listener_ < 0) throw std::runtime_error("socket failed");
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 has the kernel pick a free port, so servers can run side by side; getsockname()
        // below tells which one it is.
        address.sin_port = 0;
        // The destructor does not run when the constructor throws, so the socket is closed here by
        // hand.
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 64) != 0) {
            ::close(listener_);
            throw std::runtime_error("bind or listen failed");
        }
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the listener and the port are set, as serve() uses the socket at
        // once.
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        // An idle serve() sees the flag within about 20 ms. The listener is closed only after the
        // join, so that the thread never polls a closed descriptor.
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void resetRequests() {
        std::lock_guard lock(mutex_);
        requests_.clear();
    }

    static const char* reason(int status) {
        switch (status) {
            case 200: return "OK";
            case 302: return "Found";
            case 404: return "Not Found";
            default: return "Status";
        }
    }

private:
    void serve() {
        while (!stopping_) {
            pollfd ready{listener_, POLLIN, 0};
            // The short timeout brings the loop back to check stopping_ when no client connects.
            if (::poll(&ready, 1, 20) <= 0) continue;
            const int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection) {
        std::string head;
        char buffer[4096];
        // The head may arrive in several pieces, so it is gathered up to the blank line that ends
        // it. A client silent for 2 s, or one that closes early, gets no answer and is not
        // recorded.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{connection, POLLIN, 0};
            if (::poll(&ready, 1, 2000) <= 0) return;
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0) return;
            head.append(buffer, static_cast<std::size_t>(got));
        }
        Request request;
        const std::size_t firstSpace = head.find(' ');
        const std::size_t secondSpace = head.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
        request.method = head.substr(0, firstSpace);
        // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from
        // 4, "/a".
        request.target = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        {
            // Recorded before the handler runs, so a test can see a request that the handler is
            // still holding. The lock ends first, or requestCount() would block meanwhile.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        const Response response = handler_(request);
        std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(response.announcedLength.value_or(response.body.size())) + "\r\n";
        out += "Connection: close\r\n\r\n";
        // A HEAD request gets the same headers, Content-Length included, but no body.
        if (request.method != "HEAD") out += response.body;
        std::size_t sent = 0;
        while (sent < out.size()) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // connection the client has closed into an error instead of a SIGPIPE that would end
            // the test process.
            const ssize_t wrote = ::send(connection, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return;
            sent += static_cast<std::size_t>(wrote);
        }
        ::shutdown(connection, SHUT_WR);
        // Let the client read everything before the socket closes.
        while (true) {
            // Closing a socket with unread input can reset the connection and lose the end of the
            // answer. Input is therefore drained until the client closes or stays quiet for 500
            // ms.
            pollfd ready{connection, POLLIN, 0};
            if (::poll(&ready, 1, 500) <= 0) break;
            if (::recv(connection, buffer, sizeof buffer, 0) <= 0) break;
        }
    }

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the server's thread reads it.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace quillbox::test
