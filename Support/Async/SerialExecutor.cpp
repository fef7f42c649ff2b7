#include "Support/Async/SerialExecutor.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "Support/Async/ThreadPool.hpp"
#include "Support/Async/detail/RunJob.hpp"

namespace quillbox {

namespace {
// The serial executor whose job the calling thread is running.
thread_local const void* runningSerial = nullptr;

// Jobs run per turn on the target before the rest is queued behind the
// target's other work.
constexpr int kJobsPerTurn = 32;
}  // namespace

struct SerialExecutor::Core : std::enable_shared_from_this<Core> {
    explicit Core(Executor& target) : target(target) {}

    Executor& target;
    // The thread of its own, once the executor was destroyed by one of its
    // jobs: kept until the last turn is over.
    std::unique_ptr<ThreadPool> ownPool;
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<Job> jobs;
    bool scheduled = false;  // a turn is queued on the target or running

    void post(Job job) {
        bool startTurn = false;
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
            startTurn = !std::exchange(scheduled, true);
        }
        if (startTurn) scheduleTurn();
    }

    void scheduleTurn() {
        target.post([self = shared_from_this()] { self->runTurn(); });
    }

    void runTurn() {
        const void* outer = std::exchange(runningSerial, this);
        for (int ran = 0; ran < kJobsPerTurn; ++ran) {
            Job job;
            {
                std::lock_guard lock(mutex);
                if (jobs.empty()) {
                    scheduled = false;
                    idle.notify_all();
                    runningSerial = outer;
                    return;
                }
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            detail::runJob(job);
        }
        runningSerial = outer;
        bool more = false;
        {
            std::lock_guard lock(mutex);
            more = !jobs.empty();
            if (!more) {
                scheduled = false;
                idle.notify_all();
            }
        }
        if (more) scheduleTurn();
    }
};

SerialExecutor::SerialExecutor() : SerialExecutor(ThreadPool::shared()) {}

SerialExecutor::SerialExecutor(Executor& target) : core_(std::make_shared<Core>(target)) {}

SerialExecutor::SerialExecutor(OwnThread)
    : ownPool_(std::make_unique<ThreadPool>(1)), core_(std::make_shared<Core>(*ownPool_)) {}

SerialExecutor::~SerialExecutor() {
    if (isCurrent()) {
        // The running turn holds the core, and with it the thread, until the
        // jobs left have run.
        core_->ownPool = std::move(ownPool_);
        return;
    }
    std::unique_lock lock(core_->mutex);
    core_->idle.wait(lock, [&] { return !core_->scheduled; });
    // An own thread is joined as ownPool_ goes: a turn that just finished
    // touches nothing of the pool any more.
}

void SerialExecutor::post(Job job) { core_->post(std::move(job)); }

bool SerialExecutor::isCurrent() const noexcept { return runningSerial == core_.get(); }

}  // namespace quillbox
