#include "Platform/MemoryPressure/Linux/PressureStallMemory.hpp"

#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "Support/Async/DescriptorThread.hpp"
#include "Support/Files/Files.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> memoryLog() { return Log::category("memory"); }

// A pressure stall file holds two short lines; anything longer is not one.
constexpr std::size_t pressureFileBytes = 4096;

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The words of a line, split at blanks.
std::vector<std::string_view> wordsOf(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t begin = line.find_first_not_of(" \t\n", at);
        if (begin == std::string_view::npos) break;
        const std::size_t end = std::min(line.find_first_of(" \t\n", begin), line.size());
        words.push_back(line.substr(begin, end - begin));
        at = end;
    }
    return words;
}

std::string windowText(std::chrono::microseconds window) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(window).count();
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds) + " ms";
}

}  // namespace

std::optional<PressureStallMemory::Trigger> PressureStallMemory::Trigger::parse(std::string_view text) {
    const std::vector<std::string_view> words = wordsOf(text);
    if (words.size() != 3 || (words[0] != "some" && words[0] != "full")) return std::nullopt;
    const auto stall = decimal(words[1]);
    const auto window = decimal(words[2]);
    constexpr std::uint64_t longest = std::chrono::microseconds::max().count();
    if (!stall || !window || *stall == 0 || *window == 0 || *stall > *window || *window > longest) return std::nullopt;
    return Trigger{words[0] == "full", std::chrono::microseconds(static_cast<std::int64_t>(*stall)),
                   std::chrono::microseconds(static_cast<std::int64_t>(*window))};
}

bool PressureStallMemory::Trigger::exceeded(std::chrono::microseconds grown, std::chrono::microseconds elapsed) const {
    if (grown.count() <= 0) return false;
    if (elapsed <= window) return grown >= stall;
    // Stalled at least `stall` per `window` on average over the longer interval.
    return static_cast<long double>(grown.count()) * static_cast<long double>(window.count()) >=
           static_cast<long double>(stall.count()) * static_cast<long double>(elapsed.count());
}

std::optional<std::uint64_t> PressureStallMemory::stallTotal(std::string_view contents, bool full) {
    const std::string_view kind = full ? "full" : "some";
    std::size_t at = 0;
    while (at < contents.size()) {
        const std::size_t end = std::min(contents.find('\n', at), contents.size());
        const std::vector<std::string_view> words = wordsOf(contents.substr(at, end - at));
        at = end + 1;
        if (words.empty() || words.front() != kind) continue;
        for (const std::string_view word : words)
            if (word.starts_with("total=")) return decimal(word.substr(6));
        return std::nullopt;
    }
    return std::nullopt;
}

struct PressureStallMemory::Impl {
    Options options;
    Observers<> observers;
    int descriptor = -1;
    // Set before the thread starts: the file is read once per window.
    bool reads = false;
    std::optional<Trigger> trigger;

    mutable std::mutex mutex;  // guards problem
    std::string problem;

    // The reading's state, on the thread only.
    bool stopped = false;
    std::uint64_t lastTotal = 0;
    std::chrono::steady_clock::time_point lastRead;
    std::chrono::steady_clock::time_point nextRead;

    std::unique_ptr<DescriptorThread> thread;  // last: stops before the rest goes

    explicit Impl(Options given) : options(std::move(given)) {}

    ~Impl() {
        thread.reset();
        closeDescriptor();
    }

    void closeDescriptor() {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }

    // Said before it is known: whoever sees the watch ended finds the line.
    void fail(const std::string& why) {
        memoryLog()->warn("memory pressure is not watched ({}); a loaded cleanup model is unloaded only when its "
                          "level no longer needs it",
                          options.file.string() + ": " + why);
        std::lock_guard lock(mutex);
        problem = options.file.string() + ": " + why;
    }

    // Starts the watch: the trigger where the file takes one, else reading
    // the file; false (said once) when neither can run.
    bool start() {
        descriptor = ::open(options.file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            const int error = errno;
            // A kernel before 6.5 refuses an unprivileged writer at the open.
            if (error == EPERM || error == EACCES || error == EROFS)
                return startReading(std::string("opening it for a trigger was refused: ") + std::strerror(error));
            fail(std::strerror(error));
            return false;
        }
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            closeDescriptor();
            fail("not a regular file");
            return false;
        }
        // Only the kernel's files take a trigger; any other file would take
        // the text and never signal.
        struct statfs system {};
        if (::fstatfs(descriptor, &system) != 0 ||
            (system.f_type != PROC_SUPER_MAGIC && system.f_type != CGROUP2_SUPER_MAGIC)) {
            closeDescriptor();
            return startReading("not a pressure stall file of the kernel, which takes no trigger");
        }
        // The kernel reads the trigger as one string, its end included.
        const std::string& text = options.trigger;
        if (::write(descriptor, text.c_str(), text.size() + 1) < 0) {
            const int error = errno;
            closeDescriptor();
            return startReading("trigger \"" + text + "\" refused: " + std::strerror(error));
        }
        memoryLog()->info("memory pressure watched: \"{}\" on {}", text, options.file.string());
        return true;
    }

    bool startReading(const std::string& why) {
        trigger = Trigger::parse(options.trigger);
        if (!trigger) {
            fail(why + "; it does not read as \"some|full <stall µs> <window µs>\"");
            return false;
        }
        std::string unread;
        const auto total = readTotal(unread);
        if (!total) {
            fail(unread);
            return false;
        }
        lastTotal = *total;
        lastRead = std::chrono::steady_clock::now();
        nextRead = lastRead + trigger->window;
        reads = true;
        memoryLog()->info("memory pressure watched by reading {} every {} ({}): \"{}\"", options.file.string(),
                          windowText(trigger->window), why, options.trigger);
        return true;
    }

    // The stall total of the trigger's line; none, with why, when the file
    // cannot be read or holds none.
    std::optional<std::uint64_t> readTotal(std::string& why) const {
        std::string contents;
        try {
            contents = readUserFile(options.file, pressureFileBytes);
        } catch (const UserFileError& error) {
            why = error.what();
            return std::nullopt;
        }
        const auto total = stallTotal(contents, trigger->full);
        if (!total) why = std::string("no \"") + (trigger->full ? "full" : "some") + " ... total=<µs>\" line in the file";
        return total;
    }

    // What arrived: an event for every observer, or an error that ends the watch.
    void dispatch() {
        if (descriptor < 0) return;
        pollfd ready{descriptor, POLLPRI, 0};
        if (::poll(&ready, 1, 0) <= 0) return;
        if (ready.revents & (POLLERR | POLLNVAL | POLLHUP)) {
            fail("the trigger reported an error");
            closeDescriptor();
            return;
        }
        if (ready.revents & POLLPRI) {
            memoryLog()->info("memory pressure: {}", options.trigger);
            observers.notify();
        }
    }

    // Once a window is over: the file read, an event when the stall grew by
    // the trigger's measure; a file that no longer reads ends the watch.
    void dispatchReading() {
        const auto now = std::chrono::steady_clock::now();
        if (stopped || now < nextRead) return;
        std::string why;
        const auto total = readTotal(why);
        if (!total) {
            stopped = true;
            fail(why);
            return;
        }
        // A total that went back (a file replaced) starts the count again.
        const auto grown = std::chrono::microseconds(
            *total >= lastTotal ? static_cast<std::int64_t>(std::min<std::uint64_t>(*total - lastTotal, INT64_MAX)) : 0);
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - lastRead);
        lastTotal = *total;
        lastRead = now;
        nextRead = now + trigger->window;
        if (trigger->exceeded(grown, elapsed)) {
            memoryLog()->info("memory pressure: stalled {} µs within {} µs (read from {})", grown.count(),
                              elapsed.count(), options.file.string());
            observers.notify();
        }
    }

    DescriptorThread::Wait readingWait() const {
        if (stopped) return {-1, 0, -1};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextRead - std::chrono::steady_clock::now());
        return {-1, 0, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX))};
    }
};

PressureStallMemory::PressureStallMemory(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (!impl_->start()) return;
    Impl* impl = impl_.get();
    if (impl_->reads) {
        impl_->thread = std::make_unique<DescriptorThread>([impl] { impl->dispatchReading(); },
                                                           [impl] { return impl->readingWait(); });
        return;
    }
    impl_->thread = std::make_unique<DescriptorThread>(
        [impl] { impl->dispatch(); },
        [impl] {
            // After an error the thread only waits to be stopped.
            return DescriptorThread::Wait{impl->descriptor, POLLPRI, -1};
        });
}

PressureStallMemory::~PressureStallMemory() = default;

Observation PressureStallMemory::observe(Executor& executor, std::function<void()> handler) {
    return impl_->observers.observe(executor, [handler = std::move(handler)] { handler(); });
}

bool PressureStallMemory::watching() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->problem.empty();
}

bool PressureStallMemory::reading() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->reads && impl_->problem.empty();
}

std::string PressureStallMemory::problem() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->problem;
}

}  // namespace quillbox
