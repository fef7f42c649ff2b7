#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

#include "Support/Async/Executor.hpp"

namespace quillbox {

// The handle of a running observation (a stream of callbacks): destroying it,
// or cancel(), stops the delivery. cancel() may be called more than once and
// from any thread; only the first call acts. Move-only.
class [[nodiscard]] Observation {
public:
    Observation() noexcept = default;
    explicit Observation(std::function<void()> stop);
    Observation(Observation&& other) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }

    // Stops the delivery; later calls do nothing.
    void cancel() noexcept;
    bool isActive() const noexcept { return state_ && !state_->cancelled.load(std::memory_order_acquire); }

private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::function<void()> stop;
    };
    std::unique_ptr<State> state_;
};

// A list of callbacks, each called on the executor its observer chose: the
// asynchronous stream of a component becomes notify() calls. Every observer
// gets its own copy of the arguments. After its Observation is cancelled an
// observer's callback does not start any more, not even for deliveries already
// queued; a cancel from another thread waits for a call that is running (so
// the observer may go away right after), one from inside the callback does
// not. Safe to use from any thread.
template <class... Args>
class Observers {
public:
    using Callback = std::function<void(const Args&...)>;

    Observers() = default;
    Observers(const Observers&) = delete;
    Observers& operator=(const Observers&) = delete;

    Observation observe(Executor& executor, Callback callback) {
        auto subscriber = std::make_shared<Subscriber>(executor, std::move(callback));
        {
            std::lock_guard lock(core_->mutex);
            core_->subscribers.push_back(subscriber);
        }
        return Observation([weakCore = std::weak_ptr<Core>(core_), subscriber] {
            subscriber->stop();
            if (auto core = weakCore.lock()) core->remove(subscriber);
        });
    }

    void notify(const Args&... args) {
        std::vector<std::shared_ptr<Subscriber>> subscribers;
        {
            std::lock_guard lock(core_->mutex);
            subscribers = core_->subscribers;
        }
        for (const auto& subscriber : subscribers) {
            subscriber->executor.post([subscriber, values = std::tuple<Args...>(args...)] {
                std::apply([&](const Args&... unpacked) { subscriber->deliver(unpacked...); }, values);
            });
        }
    }

    std::size_t observerCount() const {
        std::lock_guard lock(core_->mutex);
        return core_->subscribers.size();
    }

private:
    struct Subscriber {
        Subscriber(Executor& executor, Callback callback) : executor(executor), callback(std::move(callback)) {}

        void deliver(const Args&... args) {
            std::lock_guard lock(mutex);
            if (active) callback(args...);
        }
        void stop() {
            std::lock_guard lock(mutex);
            active = false;
        }

        Executor& executor;
        Callback callback;
        std::recursive_mutex mutex;  // held while the callback runs
        bool active = true;
    };

    struct Core {
        mutable std::mutex mutex;
        std::vector<std::shared_ptr<Subscriber>> subscribers;

        void remove(const std::shared_ptr<Subscriber>& subscriber) {
            std::lock_guard lock(mutex);
            std::erase(subscribers, subscriber);
        }
    };

    std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace quillbox
