#include "QuillboxApp/QtSupport/QtMainQueue.hpp"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace quillbox {

QtMainQueue::QtMainQueue() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "main queue eventfd");
    notifier_ = std::make_unique<QSocketNotifier>(wakeFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { runQueued(); });
}

QtMainQueue::~QtMainQueue() {
    notifier_.reset();
    ::close(wakeFd_);
}

void QtMainQueue::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (retired_) {
            unrun_.push_back(std::move(job));
            return;
        }
        jobs_.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    // The counter only saturates after 2^64 - 1 unread wake-ups; a short write
    // cannot happen for eventfd.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void QtMainQueue::runQueued() {
    std::uint64_t wakeUps = 0;
    [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &wakeUps, sizeof wakeUps);
    std::deque<Job> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(jobs_);
    }
    for (Job& job : batch) job();
}

void QtMainQueue::retire() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
        dropped.swap(jobs_);
    }
    // The eventfd stays open: a post that came in just before may still
    // write to it.
    notifier_.reset();
}

namespace {

// The retired queues, reachable to the end of the process.
std::vector<QtMainQueue*>& retiredQueues() {
    static auto* queues = new std::vector<QtMainQueue*>;
    return *queues;
}

}  // namespace

InstalledQtMainQueue::InstalledQtMainQueue() : queue_(new QtMainQueue) { MainQueue::install(queue_); }

InstalledQtMainQueue::~InstalledQtMainQueue() {
    MainQueue::install(nullptr);
    queue_->retire();
    retiredQueues().push_back(queue_);
}

}  // namespace quillbox
