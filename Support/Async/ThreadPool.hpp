#pragma once

#include <cstddef>
#include <memory>

#include "Support/Async/Executor.hpp"

namespace quillbox {

// A fixed set of threads taking jobs from one queue, for blocking work
// (SQLite, recognition, file and process I/O). Jobs start in the order they
// were posted but run side by side. A job that throws is logged (category
// "async") and the thread goes on.
class ThreadPool final : public Executor {
public:
    explicit ThreadPool(std::size_t threadCount);
    // Runs the jobs still queued, then joins the threads. Destroying the pool
    // from one of its own jobs is allowed: that thread is left to finish.
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void post(Job job) override;
    std::size_t threadCount() const noexcept;

    // The process-wide pool: at least four threads, more on larger machines.
    static ThreadPool& shared();

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace quillbox
