#pragma once

#include <deque>
#include <memory>
#include <mutex>

#include "Support/Async/Executor.hpp"

class QSocketNotifier;

namespace quillbox {

// The main queue of a program with a Qt event loop: jobs run on the GUI thread
// on a later turn of the loop, never inside post(), in the order they were
// posted. Posting from another thread touches only our own queue and an
// eventfd that the loop watches, so no Qt object is used off the GUI thread.
// Construct it on the GUI thread once the QApplication exists; jobs still
// queued when it is destroyed or retired are dropped.
class QtMainQueue final : public Executor {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    QtMainQueue(const QtMainQueue&) = delete;
    QtMainQueue& operator=(const QtMainQueue&) = delete;

    void post(Job job) override;

    // Stops the queue for good, on the GUI thread while the QApplication still
    // exists: the queued jobs are dropped, and every job posted from then on
    // is kept unrun, neither run nor destroyed on the thread that posted it.
    void retire();

private:
    // Runs the jobs queued before this turn began; later ones wait for the next.
    void runQueued();

    int wakeFd_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::deque<Job> jobs_;
    bool retired_ = false;
    std::deque<Job> unrun_;
};

// Installs a QtMainQueue as the process's main queue for its lifetime and puts
// back the built-in one afterwards. The queue itself outlives it, retired and
// never freed: work still running on other threads when the loop ends (a step
// on the thread pool, a timer) holds the queue to post its continuation to,
// and may do so until the process is gone.
class InstalledQtMainQueue {
public:
    InstalledQtMainQueue();
    ~InstalledQtMainQueue();
    InstalledQtMainQueue(const InstalledQtMainQueue&) = delete;
    InstalledQtMainQueue& operator=(const InstalledQtMainQueue&) = delete;

    QtMainQueue& queue() { return *queue_; }

private:
    QtMainQueue* queue_;
};

}  // namespace quillbox
