#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "Platform/SystemTimeEvents/SystemTimeEvents.hpp"

namespace quillbox {

// The time events of a Linux system, watched on a thread of its own:
// - the clock: a realtime timerfd armed at the end of time with
//   TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED when anyone sets
//   the clock (then it is armed again);
// - the zone: inotify on the folder of the local-time link (the link
//   replaced, removed or rewritten) and on the zone file it points to; the
//   events of one change come in a burst, which counts once after a short
//   quiet time;
// - wake: logind's PrepareForSleep(false) on the system bus, from
//   org.freedesktop.login1 only. Without a system bus there are no wake
//   events, said in one log line;
// - the day: after any of these, when the local date (in the zone as it is
//   then) differs from the one seen before.
// A watch that cannot be set up is logged and left out; the others go on.
class LinuxSystemTimeEvents final : public SystemTimeEvents {
public:
    struct Options {
        std::filesystem::path localTimeLink = "/etc/localtime";
        std::chrono::milliseconds zoneSettle{100};
    };

    explicit LinuxSystemTimeEvents(Options options);
    LinuxSystemTimeEvents() : LinuxSystemTimeEvents(Options{}) {}
    ~LinuxSystemTimeEvents() override;
    LinuxSystemTimeEvents(const LinuxSystemTimeEvents&) = delete;
    LinuxSystemTimeEvents& operator=(const LinuxSystemTimeEvents&) = delete;

    Observation observe(Executor& executor, std::function<void(TimeEvent)> callback) override;
    // $TZ when it names a zone ICU knows, else the zone the local-time link
    // points into ("…/zoneinfo/Europe/Berlin"), else ICU's default zone.
    TimeZone currentTimeZone() const override;

    // Whether wake events can arrive (the system bus answered the match).
    bool watchesWake() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillbox
