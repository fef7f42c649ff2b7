/*
 * Exercises the Linux time events against real kernel objects: a symlink replaced in a temporary
 * folder, the process's own descriptors under /proc, and a bus address that leads nowhere. The
 * environment is shared by the whole process, so tests change it through a guard that restores it.
 * The zone is looked up from TZ first, then from the link, then from ICU.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/SystemTimeEvents/Linux/LinuxSystemTimeEvents.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

// How many of this process's descriptors are of the kind ("timerfd", "inotify").
int openDescriptorsOfKind(const std::string& kind) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // With an error code, a descriptor that has closed since it was listed is skipped instead
        // of ending the count with an exception.
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        // The kernel writes some kinds in brackets ("anon_inode:[timerfd]") and others not ("anon_inode:inotify").
        if (!error && (target.string() == "anon_inode:[" + kind + "]" || target.string() == "anon_inode:" + kind)) {
            ++count;
        }
    }
    return count;
}

// Sets an environment variable for the test's length.
class TimeEventsEnvironment {
public:
    TimeEventsEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string before the variable changes, because setenv may invalidate the
        // pointer getenv returned. An empty old_ means the variable was unset, which the
        // destructor restores as unset, not as an empty value.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~TimeEventsEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// A stand-in for the local-time link, pointing into a zone folder.
void pointTimeLink(const std::filesystem::path& link, const std::string& zone) {
    const auto fresh = link.parent_path() / "localtime.new";
    // create_symlink fails if the name is taken, so a leftover from an earlier call is removed
    // first.
    std::filesystem::remove(fresh);
    std::filesystem::create_symlink("/usr/share/zoneinfo/" + zone, fresh);
    std::filesystem::rename(fresh, link);  // atomic, as timedatectl replaces it
}

TEST(LinuxSystemTimeEvents, ReplacingTheLocalTimeLinkGivesOneZoneEventAndTheNewZone) {
    // TZ wins over the link, so with it set the link's zone would never show.
    TimeEventsEnvironment noTZ("TZ", std::nullopt);
    test::TempDir folder;
    const auto link = folder / "localtime";
    pointTimeLink(link, "Europe/Berlin");
    LinuxSystemTimeEvents events(LinuxSystemTimeEvents::Options{link, 50ms});
    EXPECT_EQ(events.currentTimeZone().identifier(), "Europe/Berlin");

    ManualExecutor main;
    std::vector<TimeEvent> seen;
    // The callback is tied to the manual executor, which is why the loop below keeps draining it.
    // The handle is declared after seen and main and so is destroyed before them.
    auto listening = events.observe(main, [&](TimeEvent event) { seen.push_back(event); });
    std::filesystem::create_directory(folder / "unrelated");  // not the link: no event
    // A zone of the same offset all year: a zone whose date differs from
    // Berlin's at this hour would rightly add a day change.
    pointTimeLink(link, "Europe/Paris");
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (seen.empty() && std::chrono::steady_clock::now() < giveUp) {
        main.drain();
        std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(300ms);  // time for a second event, were there one
    main.drain();
    EXPECT_EQ(seen, (std::vector<TimeEvent>{TimeEvent::timeZoneChanged}));
    EXPECT_EQ(events.currentTimeZone().identifier(), "Europe/Paris");
}

TEST(LinuxSystemTimeEvents, TheZoneComesFromTZFirstAndAnUnknownOneIsPassedOver) {
    test::TempDir folder;
    const auto link = folder / "localtime";
    pointTimeLink(link, "America/Sao_Paulo");
    LinuxSystemTimeEvents events(LinuxSystemTimeEvents::Options{link, 50ms});
    {
        // The leading colon is not part of the zone's name. The same events object answers
        // differently in each block, so the zone is looked up anew on each call.
        TimeEventsEnvironment tz("TZ", ":Asia/Kolkata");
        EXPECT_EQ(events.currentTimeZone().identifier(), "Asia/Kolkata");
    }
    {
        TimeEventsEnvironment tz("TZ", "Not/AZone");
        EXPECT_EQ(events.currentTimeZone().identifier(), "America/Sao_Paulo");
    }
    {
        TimeEventsEnvironment tz("TZ", std::nullopt);
        std::filesystem::remove(link);
        std::filesystem::create_symlink(folder / "nowhere", link);
        EXPECT_EQ(events.currentTimeZone().identifier(), TimeZone::current().identifier())
            << "a link that names no zone: ICU's own";
    }
}

TEST(LinuxSystemTimeEvents, TheClockTimerIsArmedWhileItLivesAndClosedAfter) {
    // Counts are compared with those from before, as the process may already hold descriptors of
    // these kinds.
    const int timersBefore = openDescriptorsOfKind("timerfd");
    const int watchesBefore = openDescriptorsOfKind("inotify");
    {
        // The inner scope ends the object's life before the last two counts, which expect both
        // descriptors to be closed.
        LinuxSystemTimeEvents events;
        EXPECT_EQ(openDescriptorsOfKind("timerfd"), timersBefore + 1);
        EXPECT_EQ(openDescriptorsOfKind("inotify"), watchesBefore + 1);
    }
    EXPECT_EQ(openDescriptorsOfKind("timerfd"), timersBefore);
    EXPECT_EQ(openDescriptorsOfKind("inotify"), watchesBefore);
}

TEST(LinuxSystemTimeEvents, WithoutASystemBusThereAreNoWakeEventsSaidOnce) {
    test::TempDir folder;
    // The socket path lies in a fresh folder where nothing listens, so no bus can be reached. Both
    // this and the log capture must come before the events object, whose constructor may already
    // try the bus and log.
    TimeEventsEnvironment bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string());
    LogCapture log;
    {
        LinuxSystemTimeEvents events;
        EXPECT_FALSE(events.watchesWake());
    }
    int lines = 0;
    // Counted after the object is gone, so a repeated message at any point of its life would raise
    // the count above one.
    for (const auto& line : log.lines()) {
        if (line.category == "time" && line.message.find("no system bus") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 1);
}

}  // namespace
}  // namespace quillbox
