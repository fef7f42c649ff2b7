/*
 * Turns kernel and system bus signals into time events on one watch thread. start() sets up the
 * clock timer, the inotify descriptor and the bus, then hands the thread two callbacks:
 * nextWait(), which says what to wait for and how long, and dispatch(), which handles what is
 * ready. All events pass through happened(), which also compares the local date. Once the thread
 * runs, the watch state belongs to it and needs no lock; only wakeWatched is shared under the
 * mutex.
 */
#include "Platform/SystemTimeEvents/Linux/LinuxSystemTimeEvents.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "Support/Async/DescriptorThread.hpp"
#include "Support/Log/Log.hpp"

namespace quillbox {

namespace {

std::shared_ptr<spdlog::logger> timeLog() { return Log::category("time"); }

std::string errnoText(int error) { return std::strerror(error); }

// The zone a local-time link points into: the part of its target after
// "zoneinfo/", when ICU knows it.
std::optional<TimeZone> zoneOfLink(const std::filesystem::path& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    if (error) return std::nullopt;
    const std::string text = target.string();
    constexpr std::string_view marker = "zoneinfo/";
    // The last marker counts, so both /usr/share/zoneinfo/Europe/Berlin and
    // ../usr/share/zoneinfo/Europe/Berlin give Europe/Berlin.
    const auto at = text.rfind(marker);
    if (at == std::string::npos) return std::nullopt;
    try {
        return TimeZone(text.substr(at + marker.size()));
    } catch (const TimeError&) {
        return std::nullopt;
    }
}

// Drops the leading colon that POSIX allows, so ":Europe/Berlin" reads as "Europe/Berlin". An
// unset, empty, overlong or rejected value gives none, and zone() goes on to the link.
std::optional<TimeZone> zoneOfEnvironment() {
    const char* value = std::getenv("TZ");
    if (!value || !*value) return std::nullopt;
    std::string name = value[0] == ':' ? value + 1 : value;
    if (name.empty() || name.size() > 256) return std::nullopt;
    try {
        return TimeZone(name);
    } catch (const TimeError&) {
        return std::nullopt;
    }
}

// (year, month, day) as one comparable number.
int localDate(const TimeZone& zone) {
    const CivilTime civil = zone.civil(std::chrono::system_clock::now());
    // Month and day take two decimal digits each: 2024, 3, 9 gives 202403 * 100 + 9 = 20240309.
    return (civil.year * 100 + civil.month) * 100 + civil.day;
}

// Leaves -1 behind, so the destructor can call this again for a descriptor that set-up already
// closed.
void closeDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

}  // namespace

struct LinuxSystemTimeEvents::Impl {
    Options options;
    Observers<TimeEvent> observers;

    // Touched by the watch thread only (and by set-up before it starts).
    int epoll = -1;
    int clockTimer = -1;
    int inotify = -1;
    int folderWatch = -1;
    int zoneFileWatch = -1;
    sd_bus* bus = nullptr;
    sd_bus_slot* sleepSlot = nullptr;
    // Whether the bus descriptor is already in the epoll set; nextWait() picks add or modify by
    // it.
    bool busRegistered = false;
    // When the current burst of zone changes counts as over; empty while no change is pending.
    std::optional<std::chrono::steady_clock::time_point> zoneSettlesAt;
    // Stays 0 when start() cannot read the date; the next event that can read it then also sends
    // dayChanged.
    int lastDate = 0;

    mutable std::mutex mutex;  // guards wakeWatched
    bool wakeWatched = false;

    std::unique_ptr<DescriptorThread> thread;  // last: stops before the rest goes

    explicit Impl(Options given) : options(std::move(given)) {}

    ~Impl() {
        thread.reset();
        if (sleepSlot) sd_bus_slot_unref(sleepSlot);
        if (bus) sd_bus_flush_close_unref(bus);
        closeDescriptor(clockTimer);
        closeDescriptor(inotify);
        closeDescriptor(epoll);
    }

    // Looks everything up afresh and uses no watch state, so currentTimeZone() needs no lock.
    TimeZone zone() const {
        if (auto fromEnvironment = zoneOfEnvironment()) return *fromEnvironment;
        if (auto fromLink = zoneOfLink(options.localTimeLink)) return *fromLink;
        return TimeZone::current();
    }

    void add(int descriptor, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        // dispatch() tells the ready descriptors apart by this value.
        event.data.fd = descriptor;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
            timeLog()->warn("time events: descriptor not watched: {}", errnoText(errno));
        }
    }

    bool armClock() {
        itimerspec far{};
        far.it_value.tv_sec = std::numeric_limits<time_t>::max();
        // Cancelling on a clock change works only for an absolute timer on a realtime clock, hence
        // TFD_TIMER_ABSTIME here and CLOCK_REALTIME in setUpClock().
        return timerfd_settime(clockTimer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) == 0;
    }

    void setUpClock() {
        clockTimer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (clockTimer < 0 || !armClock()) {
            timeLog()->warn("clock changes are not watched: {}", errnoText(errno));
            closeDescriptor(clockTimer);
            return;
        }
        add(clockTimer, EPOLLIN);
    }

    // An inotify watch stays with the file it was set on, not with the path, so dispatch() calls
    // this again after each settled change to move to the file the link now leads to. If adding
    // fails, the folder watch still reports a replaced link.
    void watchZoneFile() {
        if (zoneFileWatch >= 0) inotify_rm_watch(inotify, zoneFileWatch);
        // Follows the link: the zone file whose rules an update may rewrite.
        zoneFileWatch = inotify_add_watch(inotify, options.localTimeLink.c_str(),
                                          IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
    }

    void setUpZone() {
        inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify < 0) {
            timeLog()->warn("time zone changes are not watched: {}", errnoText(errno));
            return;
        }
        const auto folder = options.localTimeLink.parent_path();
        folderWatch = inotify_add_watch(inotify, folder.c_str(),
                                        IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE |
                                            IN_ATTRIB | IN_DONT_FOLLOW | IN_ONLYDIR);
        if (folderWatch < 0) {
            timeLog()->warn("time zone changes are not watched: {}: {}", folder.string(), errnoText(errno));
            closeDescriptor(inotify);
            return;
        }
        watchZoneFile();
        add(inotify, EPOLLIN);
    }

    // Runs inside sd_bus_process(), thus on the watch thread, and may call happened() without a
    // lock. The signal carries true before sleep and false after it.
    static int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
        if (!sleeping) static_cast<Impl*>(userdata)->happened(TimeEvent::didWake);
        return 0;
    }

    void setUpWake() {
        int result = sd_bus_open_system(&bus);
        if (result >= 0) {
            result = sd_bus_match_signal(bus, &sleepSlot, "org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "PrepareForSleep", onPrepareForSleep,
                                         this);
        }
        if (result < 0) {
            timeLog()->info("no system bus: wake events are not watched ({})", errnoText(-result));
            if (bus) sd_bus_flush_close_unref(bus);
            bus = nullptr;
            sleepSlot = nullptr;
            return;
        }
        // watchesWake() may read the flag from another thread.
        std::lock_guard lock(mutex);
        wakeWatched = true;
    }

    // Sends the event first and dayChanged second: a clock moved from 20240309 to 20240310 gives
    // clockChanged, then dayChanged. An unreadable date leaves lastDate as it was, and the event
    // itself has already gone out.
    void happened(TimeEvent event) {
        observers.notify(event);
        try {
            const int date = localDate(zone());
            if (date != lastDate) {
                lastDate = date;
                observers.notify(TimeEvent::dayChanged);
            }
        } catch (const TimeError& error) {
            timeLog()->warn("local date unreadable: {}", error.what());
        }
    }

    void readClock() {
        std::uint64_t expirations = 0;
        if (::read(clockTimer, &expirations, sizeof expirations) < 0 && errno == ECANCELED) {
            if (!armClock()) timeLog()->warn("clock timer not armed again: {}", errnoText(errno));
            happened(TimeEvent::clockChanged);
        }
    }

    void readZone() {
        alignas(inotify_event) std::array<char, 4096> buffer{};
        const std::string name = options.localTimeLink.filename().string();
        for (;;) {
            const ssize_t length = ::read(inotify, buffer.data(), buffer.size());
            // The descriptor does not block, so an emptied queue ends the loop here with an error.
            if (length <= 0) return;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                // Records vary in length, and len includes the padding of the name: "localtime" is
                // padded to 16 bytes, so with the 16-byte header the next record starts 32 bytes
                // on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const bool aboutLink = event->wd == folderWatch && event->len > 0 && name == event->name;
                // IN_IGNORED only says that a watch has ended; it is no change of the zone file.
                const bool aboutZoneFile = event->wd == zoneFileWatch && !(event->mask & IN_IGNORED);
                if (aboutLink || aboutZoneFile) {
                    // Each further event moves the deadline: with a settle time of 100 ms, events
                    // at 0 and 40 ms settle at 140 ms.
                    zoneSettlesAt = std::chrono::steady_clock::now() + options.zoneSettle;
                }
            }
        }
    }

    void dispatch() {
        std::array<epoll_event, 4> ready{};
        // Does not wait, since the thread has waited already; a count of 0 is normal when only a
        // timeout ran out.
        const int count = epoll_wait(epoll, ready.data(), static_cast<int>(ready.size()), 0);
        for (int k = 0; k < count; ++k) {
            const int descriptor = ready[static_cast<std::size_t>(k)].data.fd;
            if (descriptor == clockTimer) readClock();
            if (descriptor == inotify) readZone();
        }
        // One call handles at most one message, so this repeats until nothing is left, whether or
        // not the bus descriptor was reported ready.
        while (bus && sd_bus_process(bus, nullptr) > 0) {
        }
        if (zoneSettlesAt && std::chrono::steady_clock::now() >= *zoneSettlesAt) {
            zoneSettlesAt.reset();
            // Renewed before observers are told, so that a change to the new zone file during the
            // delivery is noticed too.
            watchZoneFile();
            happened(TimeEvent::timeZoneChanged);
        }
    }

    DescriptorThread::Wait nextWait() {
        int timeoutMs = -1;
        if (bus) {
            const int busDescriptor = sd_bus_get_fd(bus);
            epoll_event event{};
            // The events the bus waits for can change between calls, so they are registered anew
            // before each wait.
            event.events = static_cast<std::uint32_t>(sd_bus_get_events(bus));
            event.data.fd = busDescriptor;
            const int operation = busRegistered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
            if (epoll_ctl(epoll, operation, busDescriptor, &event) == 0) busRegistered = true;
            std::uint64_t until = 0;
            // A pending bus timeout, whatever its time, becomes a wait of 10 ms, after which
            // dispatch() lets the bus process again.
            if (sd_bus_get_timeout(bus, &until) > 0 && until != UINT64_MAX) timeoutMs = 10;
        }
        if (zoneSettlesAt) {
            // Rounded up, since 0.4 ms cut to 0 would make the thread spin until the deadline; a
            // deadline already past is raised to 0, because a negative timeout means no limit.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*zoneSettlesAt -
                                                                           std::chrono::steady_clock::now());
            const int settle = static_cast<int>(std::max<std::int64_t>(0, left.count()));
            timeoutMs = timeoutMs < 0 ? settle : std::min(timeoutMs, settle);
        }
        // An epoll descriptor is itself readable when a member is ready, so one wait covers the
        // clock, the zone and the bus.
        return DescriptorThread::Wait{epoll, POLLIN, timeoutMs};
    }

    void start() {
        epoll = epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0) {
            timeLog()->warn("time events are not watched: {}", errnoText(errno));
            return;
        }
        setUpClock();
        setUpZone();
        setUpWake();
        try {
            // Read before the thread exists, so the first event already has a date to compare
            // with.
            lastDate = localDate(zone());
        } catch (const TimeError& error) {
            timeLog()->warn("local date unreadable: {}", error.what());
        }
        thread = std::make_unique<DescriptorThread>([this] { dispatch(); }, [this] { return nextWait(); });
    }
};

LinuxSystemTimeEvents::LinuxSystemTimeEvents(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
    impl_->start();
}

LinuxSystemTimeEvents::~LinuxSystemTimeEvents() = default;

Observation LinuxSystemTimeEvents::observe(Executor& executor, std::function<void(TimeEvent)> callback) {
    return impl_->observers.observe(executor, std::move(callback));
}

TimeZone LinuxSystemTimeEvents::currentTimeZone() const { return impl_->zone(); }

bool LinuxSystemTimeEvents::watchesWake() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->wakeWatched;
}

}  // namespace quillbox
