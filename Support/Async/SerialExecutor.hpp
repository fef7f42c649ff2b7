#pragma once

#include <memory>

#include "Support/Async/Executor.hpp"

namespace quillbox {

class ThreadPool;

// Runs its jobs one at a time in the order they were posted, on the threads of
// another executor (by default the shared pool) or on a thread of its own.
// Each actor owns one and hops onto it at the top of every async method, so its
// state is touched by one job at a time. A job that throws is logged (category
// "async") and the next job runs.
class SerialExecutor final : public Executor {
public:
    struct OwnThread {};
    static constexpr OwnThread ownThread{};

    // On ThreadPool::shared().
    SerialExecutor();
    // On the given executor, which must outlive this one.
    explicit SerialExecutor(Executor& target);
    // On a thread of its own: `SerialExecutor executor{SerialExecutor::ownThread};`
    explicit SerialExecutor(OwnThread);

    // Waits until the jobs already posted have run. From inside one of its own
    // jobs it cannot wait: the remaining jobs then still run, later.
    ~SerialExecutor() override;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    void post(Job job) override;

    // Whether the calling thread is running one of this executor's jobs.
    bool isCurrent() const noexcept;

private:
    struct Core;
    std::unique_ptr<ThreadPool> ownPool_;
    std::shared_ptr<Core> core_;
};

}  // namespace quillbox
