#include "Platform/MemoryPressure/Linux/PressureStallMemory.hpp"

#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Support/Async/DescriptorThread.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> memoryLog() { return Log::category("memory"); }

}  // namespace

struct PressureStallMemory::Impl {
    Options options;
    Observers<> observers;
    int descriptor = -1;

    mutable std::mutex mutex;  // guards problem
    std::string problem;

    std::unique_ptr<DescriptorThread> thread;  // last: stops before the rest goes

    explicit Impl(Options given) : options(std::move(given)) {}

    ~Impl() {
        thread.reset();
        if (descriptor >= 0) ::close(descriptor);
    }

    void fail(const std::string& why) {
        {
            std::lock_guard lock(mutex);
            problem = options.file.string() + ": " + why;
        }
        memoryLog()->warn("memory pressure is not watched ({}); a loaded cleanup model is unloaded only when its "
                          "level no longer needs it",
                          options.file.string() + ": " + why);
    }

    // Opens the file and writes the trigger; false (said once) when either fails.
    bool arm() {
        descriptor = ::open(options.file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor < 0) {
            fail(std::strerror(errno));
            return false;
        }
        struct stat status {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            fail("not a regular file");
            return false;
        }
        // Only the kernel's files take a trigger; any other file would take
        // the text and never signal.
        struct statfs system {};
        if (::fstatfs(descriptor, &system) != 0 ||
            (system.f_type != PROC_SUPER_MAGIC && system.f_type != CGROUP2_SUPER_MAGIC)) {
            fail("not a pressure stall file of the kernel");
            return false;
        }
        // The kernel reads the trigger as one string, its end included.
        const std::string& trigger = options.trigger;
        if (::write(descriptor, trigger.c_str(), trigger.size() + 1) < 0) {
            fail("trigger \"" + trigger + "\" refused: " + std::strerror(errno));
            return false;
        }
        return true;
    }

    // What arrived: an event for every observer, or an error that ends the watch.
    void dispatch() {
        if (descriptor < 0) return;
        pollfd ready{descriptor, POLLPRI, 0};
        if (::poll(&ready, 1, 0) <= 0) return;
        if (ready.revents & (POLLERR | POLLNVAL | POLLHUP)) {
            fail("the trigger reported an error");
            ::close(descriptor);
            descriptor = -1;
            return;
        }
        if (ready.revents & POLLPRI) {
            memoryLog()->info("memory pressure: {}", options.trigger);
            observers.notify();
        }
    }
};

PressureStallMemory::PressureStallMemory(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    if (!impl_->arm()) {
        if (impl_->descriptor >= 0) ::close(impl_->descriptor);
        impl_->descriptor = -1;
        return;
    }
    memoryLog()->info("memory pressure watched: \"{}\" on {}", impl_->options.trigger, impl_->options.file.string());
    Impl* impl = impl_.get();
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

std::string PressureStallMemory::problem() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->problem;
}

}  // namespace quillbox
