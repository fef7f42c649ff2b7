#pragma once

#include <mutex>

#include "Platform/SystemTimeEvents/SystemTimeEvents.hpp"

namespace quillbox {

// Time events that a test sends by hand, and a time zone it sets.
class FakeSystemTimeEvents final : public SystemTimeEvents {
public:
    explicit FakeSystemTimeEvents(TimeZone zone = TimeZone::utc()) : zone_(std::move(zone)) {}

    Observation observe(Executor& executor, std::function<void(TimeEvent)> callback) override;
    TimeZone currentTimeZone() const override;

    // Delivers the event to every observer (on its executor).
    void send(TimeEvent event);
    // Changes the zone; sends nothing by itself.
    void setTimeZone(TimeZone zone);
    std::size_t observerCount() const { return observers_.observerCount(); }

private:
    mutable std::mutex mutex_;
    TimeZone zone_;
    Observers<TimeEvent> observers_;
};

}  // namespace quillbox
