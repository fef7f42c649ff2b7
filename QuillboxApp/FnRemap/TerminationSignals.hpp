#pragma once

#include <cstdint>
#include <functional>

namespace quillbox {

// SIGTERM and SIGINT for the whole process: their handlers only write the
// signal number to a self-pipe (and take the flock of lockOnSignal()), so
// nothing else runs inside a handler. The
// main loop watches descriptor() for reading and calls dispatch() when it is
// readable; dispatch() runs the registered handlers on the main loop's thread
// and then ends the process with status 0.
//
// The signals keep a handler rather than being ignored, so the programs we
// start get them with their default action again and stay killable.
class TerminationSignals {
public:
    // A registered handler; destroying it unregisters the handler.
    class Registration {
    public:
        Registration() = default;
        explicit Registration(std::uint64_t id) : id_(id) {}
        ~Registration();
        Registration(Registration&& other) noexcept : id_(other.id_) { other.id_ = 0; }
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        bool isActive() const { return id_ != 0; }

    private:
        std::uint64_t id_ = 0;
    };

    // Installs the two handlers once per process (later calls do nothing).
    // Throws std::system_error when the pipe or a handler cannot be set up.
    static void install();
    // From now on the handlers also take an flock on the descriptor (without
    // waiting), so that other processes see at once that this one was asked
    // to quit; -1 stops that.
    static void lockOnSignal(int descriptor);
    // The read end of the self-pipe (non-blocking); -1 before install().
    static int descriptor();
    // Adds a handler run by dispatch() before the process ends.
    static Registration onTermination(std::function<void()> handler);
    // Reads what the signal handlers wrote. When SIGTERM or SIGINT arrived,
    // runs every registered handler in the order they were added and exits
    // with status 0; otherwise returns at once.
    static void dispatch();
    // Reads what the signal handlers wrote and answers whether SIGTERM or
    // SIGINT arrived, running no handler: for a main loop that quits in its
    // own orderly way.
    static bool takeRequest();
    // The same, answering how many SIGTERM and SIGINT arrived since the last
    // read (0: none), for a quit that a second signal hurries.
    static int takeRequests();
};

}  // namespace quillbox
