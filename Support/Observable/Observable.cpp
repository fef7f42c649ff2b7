#include "Support/Observable/Observable.hpp"

#include <algorithm>
#include <atomic>

namespace quillbox {

namespace detail {

namespace {
thread_local ReadRecorder* innermost = nullptr;
}

ReadRecorder::ReadRecorder() : outer_(innermost) { innermost = this; }

ReadRecorder::~ReadRecorder() { innermost = outer_; }

void ReadRecorder::noteRead(const ObservableProperty& property) {
    ReadRecorder* recorder = innermost;
    if (recorder == nullptr) return;
    if (std::find(recorder->reads_.begin(), recorder->reads_.end(), &property) == recorder->reads_.end()) {
        recorder->reads_.push_back(&property);
    }
}

std::vector<const ObservableProperty*> ReadRecorder::takeReads() { return std::exchange(reads_, {}); }

}  // namespace detail

namespace {

// One tracked evaluation waiting for its first change.
struct PendingChange {
    std::atomic<bool> fired{false};
    std::function<void()> onChange;
    std::mutex mutex;
    std::vector<Observation> observations;

    void stopListening() {
        std::vector<Observation> ending;
        {
            std::lock_guard lock(mutex);
            ending.swap(observations);
        }
        // Destroyed outside the lock: ending an observation waits for a
        // running callback, which may be this very change.
    }
};

}  // namespace

Observation withObservationTracking(const std::function<void()>& apply, std::function<void()> onChange,
                                    Executor& executor) {
    std::vector<const ObservableProperty*> reads;
    {
        detail::ReadRecorder recorder;
        apply();
        reads = recorder.takeReads();
    }
    auto pending = std::make_shared<PendingChange>();
    pending->onChange = std::move(onChange);
    std::vector<Observation> observations;
    observations.reserve(reads.size());
    std::weak_ptr<PendingChange> weak = pending;
    for (const ObservableProperty* property : reads) {
        observations.push_back(property->onChange(executor, [weak] {
            auto change = weak.lock();
            if (!change || change->fired.exchange(true)) return;
            // Called while this delivery still holds its observation, so a
            // stop from another thread waits for the callback to return.
            auto callback = std::move(change->onChange);
            if (callback) callback();
            change->stopListening();
        }));
    }
    {
        std::lock_guard lock(pending->mutex);
        pending->observations = std::move(observations);
    }
    return Observation([pending] {
        if (!pending->fired.exchange(true)) pending->onChange = nullptr;
        pending->stopListening();
    });
}

}  // namespace quillbox
