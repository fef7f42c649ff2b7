// Gathering the editor's vocabulary within one deadline.

#include "QuillboxCore/Speech/EditorHints.hpp"

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Support/Async/detail/CoroutineContext.hpp"
#include "Support/Async/detail/DetachedTask.hpp"

namespace quillbox {

const std::shared_ptr<EditorHints::ReadGate>& EditorHints::ReadGate::shared() {
    static const std::shared_ptr<ReadGate> gate = std::make_shared<ReadGate>();
    return gate;
}

bool EditorHints::ReadGate::isBusy() const {
    std::lock_guard lock(mutex_);
    return running_;
}

bool EditorHints::ReadGate::tryEnter() {
    std::lock_guard lock(mutex_);
    if (running_) return false;
    running_ = true;
    return true;
}

void EditorHints::ReadGate::clear() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

namespace {

using Terms = std::vector<VocabularyBias::Term>;

// Where the caret read, started before the title and the files, leaves its
// result for the gathering to pick up afterwards.
struct CaretReadJoin {
    std::mutex mutex;
    bool done = false;
    std::optional<InsertionContext> value;
    std::coroutine_handle<> waiter;
    Executor* waiterExecutor = nullptr;

    void deliver(std::optional<InsertionContext> result) {
        std::coroutine_handle<> resume;
        Executor* executor = nullptr;
        {
            std::lock_guard lock(mutex);
            value = std::move(result);
            done = true;
            resume = std::exchange(waiter, {});
            executor = waiterExecutor;
        }
        if (resume) detail::resumeOn(resume, executor);
    }
};

class [[nodiscard]] CaretReadAwaiter {
public:
    explicit CaretReadAwaiter(std::shared_ptr<CaretReadJoin> join) : join_(std::move(join)) {}

    bool await_ready() const {
        std::lock_guard lock(join_->mutex);
        return join_->done;
    }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
        detail::CoroutineContext* context = detail::contextOf(handle);
        std::lock_guard lock(join_->mutex);
        if (join_->done) return false;
        join_->waiter = handle;
        join_->waiterExecutor = context ? context->executor : nullptr;
        return true;
    }
    std::optional<InsertionContext> await_resume() {
        std::lock_guard lock(join_->mutex);
        return std::move(join_->value);
    }

private:
    std::shared_ptr<CaretReadJoin> join_;
};

// One caret read through the gate: nothing without a reader or while another
// read is in flight; otherwise the reader's answer if it came before the
// deadline. The gate is cleared when the reader returns, however late, or
// at once when the deadline has passed before the read could start.
Task<std::optional<InsertionContext>> readCaret(EditorHints::CursorReader reader,
                                                std::shared_ptr<EditorHints::ReadGate> gate, Clock::SteadyTime until,
                                                Scheduler& scheduler, Executor& pool) {
    if (!reader) co_return std::nullopt;
    if (!gate) gate = EditorHints::ReadGate::shared();
    if (!gate->tryEnter()) co_return std::nullopt;

    std::function<void()> clear = [gate] { gate->clear(); };
    auto work = [reader = std::move(reader), gate, until]() -> std::optional<InsertionContext> {
        std::optional<InsertionContext> context;
        try {
            context = reader(until);
        } catch (...) {
            gate->clear();
            throw;
        }
        gate->clear();
        return context;
    };
    Task<std::optional<std::optional<InsertionContext>>> timed =
        EditorHints::runBlocking(until, std::move(clear), std::move(work), scheduler, pool);
    std::optional<std::optional<InsertionContext>> delivered = co_await std::move(timed);
    if (!delivered) co_return std::nullopt;
    co_return std::move(*delivered);
}

// Runs the caret read detached from the gathering's frame, so that it can
// start before the title is parsed and be picked up after the files.
detail::DetachedTask runCaretRead(Task<std::optional<InsertionContext>> read, std::shared_ptr<CaretReadJoin> join) {
    std::optional<InsertionContext> result;
    try {
        result = co_await std::move(read);
    } catch (...) {
        result.reset();  // a failing reader contributes nothing
    }
    join->deliver(std::move(result));
}

Task<std::vector<std::string>> listFiles(EditorHints::FileLister files, Clock::Duration remaining,
                                         Scheduler& scheduler) {
    if (!files) co_return std::vector<std::string>{};
    try {
        Task<std::vector<std::string>> listing = files();
        Task<std::optional<std::vector<std::string>>> timed = withTimeout(remaining, std::move(listing), scheduler);
        std::optional<std::vector<std::string>> paths = co_await std::move(timed);
        co_return paths ? std::move(*paths) : std::vector<std::string>{};
    } catch (...) {
        co_return std::vector<std::string>{};  // a failing lister contributes nothing
    }
}

}  // namespace

Task<Terms> EditorHints::gather(Input input, Clock::Duration deadline, Scheduler& scheduler, Executor& pool) {
    const Clock::SteadyTime until = scheduler.clock().uptime() + deadline;

    // The caret read starts at once and runs while the title and files are handled.
    auto join = std::make_shared<CaretReadJoin>();
    {
        Task<std::optional<InsertionContext>> read =
            readCaret(std::move(input.readCursor), std::move(input.readGate), until, scheduler, pool);
        detail::DetachedTask runner = runCaretRead(std::move(read), join);
        runner.handle.resume();
    }

    std::vector<std::string> titleCandidates;
    if (input.windowTitle && input.titleStyle) {
        const ParsedTitle parsed = parseTitle(*input.windowTitle, *input.titleStyle);
        if (parsed.file) titleCandidates = candidates(*parsed.file);
        if (parsed.project) titleCandidates.push_back(*parsed.project);
    }

    const Clock::Duration remaining = std::max(until - scheduler.clock().uptime(), Clock::Duration::zero());
    Task<std::vector<std::string>> listing = listFiles(std::move(input.files), remaining, scheduler);
    const std::vector<std::string> paths = co_await std::move(listing);

    CaretReadAwaiter caret(join);
    const std::optional<InsertionContext> context = co_await caret;
    std::optional<std::string> before = input.cursorBefore;
    std::optional<std::string> after = input.cursorAfter;
    if (context) {
        if (context->before) before = context->before;
        if (context->after) after = context->after;
    }

    co_return terms(identifiers(before, after), titleCandidates, nameCandidates(paths));
}

}  // namespace quillbox
