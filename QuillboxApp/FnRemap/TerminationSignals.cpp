/*
 * Turns SIGTERM and SIGINT into bytes on a pipe, which ordinary code drains later through
 * dispatch() or takeRequests(). The signal handler touches just the descriptors and errno; the
 * handler registry and its mutex belong to normal code, since a signal could interrupt a thread
 * that holds the lock. install() has to run before a request can be seen, while handlers may be
 * registered before or after it.
 */
#include "QuillboxApp/FnRemap/TerminationSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <vector>

namespace quillbox {

namespace {

int readEnd = -1;
volatile sig_atomic_t writeEnd = -1;
volatile sig_atomic_t lockedOnSignal = -1;

std::mutex registryMutex;
std::uint64_t nextId = 1;
std::map<std::uint64_t, std::function<void()>>& handlers() {
    static std::map<std::uint64_t, std::function<void()>> registry;
    return registry;
}

// Both calls may change errno, so it is put back for the code that the signal interrupted.
void onSignal(int number) {
    int savedErrno = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        ssize_t ignored = ::write(writeEnd, &byte, 1);  // a full pipe already holds a wake-up
        (void)ignored;
    }
    if (lockedOnSignal >= 0) ::flock(lockedOnSignal, LOCK_EX | LOCK_NB);
    errno = savedErrno;
}

[[noreturn]] void failSystem(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

TerminationSignals::Registration::~Registration() {
    if (id_ == 0) return;
    std::lock_guard lock(registryMutex);
    handlers().erase(id_);
}

TerminationSignals::Registration& TerminationSignals::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        // The old id moves into a temporary, whose destructor unregisters that handler at the end
        // of this block.
        Registration dropped(id_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

void TerminationSignals::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2];
        // Non-blocking on both ends: a full pipe cannot stall the signal handler, and an empty one
        // ends the read loop. The pipe is stored before sigaction() so that the first signal finds
        // it.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) failSystem("termination signal pipe");
        readEnd = ends[0];
        writeEnd = ends[1];
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int number : {SIGTERM, SIGINT})
            if (::sigaction(number, &action, nullptr) != 0) failSystem("sigaction");
    });
}

void TerminationSignals::lockOnSignal(int descriptor) { lockedOnSignal = descriptor; }

int TerminationSignals::descriptor() { return readEnd; }

TerminationSignals::Registration TerminationSignals::onTermination(std::function<void()> handler) {
    std::lock_guard lock(registryMutex);
    std::uint64_t id = nextId++;
    handlers().emplace(id, std::move(handler));
    return Registration(id);
}

int TerminationSignals::takeRequests() {
    if (readEnd < 0) return 0;
    int requests = 0;
    unsigned char bytes[64];
    for (;;) {
        ssize_t count = ::read(readEnd, bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        // An empty pipe reads as -1 with EAGAIN and ends the loop. Bytes for one SIGTERM and one
        // SIGINT give 2.
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i)
            if (bytes[i] == SIGTERM || bytes[i] == SIGINT) ++requests;
    }
    return requests;
}

bool TerminationSignals::takeRequest() { return takeRequests() > 0; }

void TerminationSignals::dispatch() {
    if (!takeRequest()) return;
    std::vector<std::function<void()>> pending;
    {
        std::lock_guard lock(registryMutex);
        // Copied so that the handlers run without the mutex; one that drops its own Registration
        // would otherwise deadlock. Ids only rise, so the map's order is the order of
        // registration.
        for (const auto& [id, handler] : handlers()) pending.push_back(handler);
    }
    for (const auto& handler : pending) handler();
    std::exit(0);
}

}  // namespace quillbox
