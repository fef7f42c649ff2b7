/*
 * Runs a loop that alternates the dispatch callback with at most one queued job, and polls only
 * after finding the queue empty. Posting threads and the destructor change the shared state under
 * the mutex first and write to the eventfd afterwards. A change made just after the loop's check
 * therefore still ends the coming poll at once.
 */
#include "Support/Async/DescriptorThread.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <system_error>

namespace quillbox {

DescriptorThread::DescriptorThread(std::function<void()> dispatch, std::function<Wait()> wait)
    : dispatch_(std::move(dispatch)), wait_(std::move(wait)) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    thread_ = std::thread([this] { loop(); });
}

DescriptorThread::~DescriptorThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
    thread_.join();
    close(wake_);
}

void DescriptorThread::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
}

void DescriptorThread::loop() {
    for (;;) {
        dispatch_();
        std::function<void()> job;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
        }
        if (job) {
            // Runs without the lock, so other threads can post meanwhile.
            job();
            continue;
        }
        const Wait next = wait_();
        std::vector<pollfd> fds = {{wake_, POLLIN, 0}};
        if (next.descriptor >= 0) fds.push_back({next.descriptor, next.events, 0});
        for (const int readable : next.alsoReadable) fds.push_back({readable, POLLIN, 0});
        poll(fds.data(), fds.size(), next.timeoutMs);
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Resets the eventfd's counter to 0; otherwise the next poll would return at once.
            // Three posts before this read leave a single wake-up, which is enough because the
            // loop empties the queue before polling again.
            [[maybe_unused]] auto got = read(wake_, &count, sizeof count);
        }
    }
}

}  // namespace quillbox
