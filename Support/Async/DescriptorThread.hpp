#pragma once

// A thread of its own for a connection that is not thread-safe (an X
// display, a D-Bus connection): it alone touches the connection, handling
// what arrives on the connection's descriptor and running the jobs other
// threads hand it, one at a time, in order.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillbox {

class DescriptorThread {
public:
    // What the thread waits on: a descriptor, its poll events and how long
    // to wait at most (milliseconds; -1 without limit).
    struct Wait {
        int descriptor = -1;
        short events = 0;
        int timeoutMs = 1000;
        // Further descriptors whose input also ends the wait.
        std::vector<int> alsoReadable = {};
    };

    // `dispatch` handles what has arrived (called after every wait and
    // before every job); `wait` says what to wait on next. Both run on the
    // thread only. The thread starts at once.
    DescriptorThread(std::function<void()> dispatch, std::function<Wait()> wait);
    // Stops the thread after the job that runs; jobs not yet started are dropped.
    ~DescriptorThread();
    DescriptorThread(const DescriptorThread&) = delete;
    DescriptorThread& operator=(const DescriptorThread&) = delete;

    // Runs the job on the thread and waits for its result (or its
    // exception). Never call it from the thread itself.
    template <class Job>
    auto run(Job job) -> decltype(job()) {
        auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::move(job));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

private:
    void post(std::function<void()> job);
    void loop();

    std::function<void()> dispatch_;
    std::function<Wait()> wait_;
    int wake_ = -1;
    std::mutex mutex_;  // guards jobs_ and stopping_
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quillbox
