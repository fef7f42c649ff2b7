/*
 * Passes observing and sending straight to one observer list without taking the mutex, which
 * guards the zone alone, so setting the zone does not wait for a delivery.
 */
#include "Platform/SystemTimeEvents/Fake/FakeSystemTimeEvents.hpp"

namespace quillbox {

Observation FakeSystemTimeEvents::observe(Executor& executor, std::function<void(TimeEvent)> callback) {
    return observers_.observe(executor, std::move(callback));
}

TimeZone FakeSystemTimeEvents::currentTimeZone() const {
    std::lock_guard lock(mutex_);
    return zone_;
}

void FakeSystemTimeEvents::send(TimeEvent event) { observers_.notify(event); }

void FakeSystemTimeEvents::setTimeZone(TimeZone zone) {
    std::lock_guard lock(mutex_);
    zone_ = std::move(zone);
}

}  // namespace quillbox
