#pragma once

// An uptime clock for tests of main-thread work that sleeps on a
// DictationClock.

#include <coroutine>
#include <cstdint>
#include <utility>
#include <vector>

#include "QuillboxApp/Dictation/DictationPorts.hpp"
#include "Support/Async/Executor.hpp"

namespace quillbox::test {

// A clock whose sleeps end only when the test moves it on; each step runs
// the main queue as the application loop would.
class SteppedClock final : public DictationClock {
public:
    ~SteppedClock() override {
        // Whatever still sleeps ends now, so that no task outlives the test.
        while (!sleepers_.empty()) wakeFirst();
    }
    std::uint64_t now() const override { return nanos_; }
    Task<void> sleep(Clock::Duration duration) const override {
        co_await Wait{this, nanos_ + static_cast<std::uint64_t>(duration.count())};
    }
    void advance(double seconds) {
        MainQueue::manual().drain();
        nanos_ += static_cast<std::uint64_t>(seconds * 1e9 + 0.5);
        for (;;) {
            auto due = earliest();
            if (due == sleepers_.end() || due->first > nanos_) break;
            wakeFirst();
        }
        MainQueue::manual().drain();
    }
    // Moves the clock on from one sleeper's end to the next until nothing
    // sleeps, or the hour ahead has passed. A sleeping task holds the clock,
    // and the clock holds the task, so a test ends here rather than leave the
    // two to each other.
    void settle() {
        MainQueue::manual().drain();
        const std::uint64_t until = nanos_ + 3'600'000'000'000ULL;
        while (!sleepers_.empty() && earliest()->first <= until) {
            if (earliest()->first > nanos_) nanos_ = earliest()->first;
            wakeFirst();
        }
    }
    bool hasSleepers() const { return !sleepers_.empty(); }

private:
    struct Wait {
        const SteppedClock* clock;
        std::uint64_t due;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { clock->sleepers_.emplace_back(due, handle); }
        void await_resume() const noexcept {}
    };
    using Sleepers = std::vector<std::pair<std::uint64_t, std::coroutine_handle<>>>;
    Sleepers::iterator earliest() {
        auto best = sleepers_.begin();
        for (auto it = sleepers_.begin(); it != sleepers_.end(); ++it)
            if (it->first < best->first) best = it;
        return best;
    }
    void wakeFirst() {
        auto due = earliest();
        auto handle = due->second;
        sleepers_.erase(due);
        handle.resume();
        MainQueue::manual().drain();
    }

    mutable Sleepers sleepers_;
    mutable std::uint64_t nanos_ = 0;
};

}  // namespace quillbox::test
