#pragma once

// The changes of time that no write to the history causes but that move
// "today": a new calendar day, the system clock set, the time zone changed,
// and the machine waking from sleep. Each is delivered on the executor the
// observer chose (the main queue in the application).

#include <functional>
#include <string_view>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Observation.hpp"
#include "Support/Time/Time.hpp"

namespace quillbox {

enum class TimeEvent { dayChanged, clockChanged, timeZoneChanged, didWake };

constexpr std::string_view rawValue(TimeEvent event) {
    switch (event) {
        case TimeEvent::dayChanged: return "dayChanged";
        case TimeEvent::clockChanged: return "clockChanged";
        case TimeEvent::timeZoneChanged: return "timeZoneChanged";
        case TimeEvent::didWake: return "didWake";
    }
    return "";
}

class SystemTimeEvents {
public:
    virtual ~SystemTimeEvents() = default;

    // Calls `callback` on `executor` with every event until the returned
    // observation ends.
    virtual Observation observe(Executor& executor, std::function<void(TimeEvent)> callback) = 0;
    // The system's time zone as it is now (detected afresh, so a zone event
    // is followed by the new zone). Callable from any thread.
    virtual TimeZone currentTimeZone() const = 0;
};

}  // namespace quillbox
