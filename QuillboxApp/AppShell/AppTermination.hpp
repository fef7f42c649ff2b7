#pragma once

#include <functional>
#include <memory>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Task.hpp"

namespace quillbox {

// The one-shot quit coordinator: runs the saving step and, when it saved
// everything, the closing step, then replies. While a quit task exists, a
// second request starts nothing. A quit whose saving failed clears the task,
// so the next request starts over. Used on the main queue only.
class AppTermination {
public:
    using SaveStep = std::function<Task<bool>()>;
    using CloseStep = std::function<Task<void>()>;
    using Reply = std::function<void(bool terminate)>;

    explicit AppTermination(Executor& main = MainQueue::shared()) : main_(main) {}

    void run(SaveStep save, CloseStep close, Reply reply);
    // Whether a quit task exists (running, or finished with a reply of true).
    bool hasWork() const { return *work_; }

private:
    Executor& main_;
    std::shared_ptr<bool> work_ = std::make_shared<bool>(false);
};

}  // namespace quillbox
