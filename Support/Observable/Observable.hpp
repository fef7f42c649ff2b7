#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"

namespace quillbox {

class ObservableProperty;

namespace detail {

// Records the properties an evaluation reads while it is the innermost
// recorder of its thread.
class ReadRecorder {
public:
    ReadRecorder();
    ~ReadRecorder();
    ReadRecorder(const ReadRecorder&) = delete;
    ReadRecorder& operator=(const ReadRecorder&) = delete;

    static void noteRead(const ObservableProperty& property);
    std::vector<const ObservableProperty*> takeReads();

private:
    ReadRecorder* outer_;
    std::vector<const ObservableProperty*> reads_;
};

}  // namespace detail

// The change side shared by every observable property: who wants to hear of
// the next change. Reads and changes may come from any thread; the callbacks
// run on the executor each listener chose.
class ObservableProperty {
public:
    ObservableProperty() = default;
    ObservableProperty(const ObservableProperty&) = delete;
    ObservableProperty& operator=(const ObservableProperty&) = delete;

    // Calls `listener` on `executor` after every change until the returned
    // observation ends.
    Observation onChange(Executor& executor, std::function<void()> listener) const {
        return changes_.observe(executor, [listener = std::move(listener)] { listener(); });
    }

protected:
    void noteRead() const { detail::ReadRecorder::noteRead(*this); }
    void noteChange() { changes_.notify(); }

private:
    mutable Observers<> changes_;
};

// One property of a model. An assignment that compares equal (with ==, so a
// list compares element by element) notifies nobody; any other notifies this
// property's observers only. Reads inside a tracked evaluation are recorded.
template <class T>
class Observable final : public ObservableProperty {
public:
    Observable() = default;
    explicit Observable(T initial) : value_(std::move(initial)) {}

    T get() const {
        noteRead();
        std::lock_guard lock(mutex_);
        return value_;
    }

    // Returns whether the value changed.
    bool set(T value) {
        {
            std::lock_guard lock(mutex_);
            if (value_ == value) return false;
            value_ = std::move(value);
        }
        noteChange();
        return true;
    }

    // Calls `callback` with the new value on `executor` after every change.
    Observation observe(Executor& executor, std::function<void(const T&)> callback) const {
        return onChange(executor, [this, callback = std::move(callback)] { callback(get()); });
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

// The observable side of a value that its owner keeps itself (to hand it
// out by reference, say): the owner calls noteRead() in its getter and
// noteChange() after every real change.
class ObservedValue final : public ObservableProperty {
public:
    using ObservableProperty::noteChange;
    using ObservableProperty::noteRead;
};

// Runs `apply` now, on this thread, recording every observable property it
// reads; after the first change of one of them, `onChange` runs once on
// `executor` (later changes call nothing). Ending the returned observation
// before that change means `onChange` never runs. An evaluation that read
// nothing is never called back.
Observation withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange,
                                    Executor& executor = MainQueue::shared());

// A callback that calls `function(owner, args...)` while the owner lives and
// does nothing once it is gone.
template <class Owner, class Function>
auto weakCallback(const std::shared_ptr<Owner>& owner, Function function) {
    return [weak = std::weak_ptr<Owner>(owner), function = std::move(function)](auto&&... args) {
        if (auto strong = weak.lock()) function(*strong, std::forward<decltype(args)>(args)...);
    };
}

}  // namespace quillbox
