// The memory-pressure source over the kernel's pressure stall information:
// the trigger is armed on this kernel's /proc/pressure/memory; where a
// trigger is refused (by the kernel, or by a file that is not the kernel's)
// the file is read once per window with the trigger's thresholds; and every
// file that can be watched neither way is said in one log line, leaving a
// source that never fires.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/MemoryPressure/Linux/PressureStallMemory.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"
#include "support/TestTimers.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
using Trigger = PressureStallMemory::Trigger;

const std::filesystem::path kernelFile = "/proc/pressure/memory";


std::string pressureFile(std::uint64_t someTotal, std::uint64_t fullTotal = 0) {
    return "some avg10=0.00 avg60=0.00 avg300=0.00 total=" + std::to_string(someTotal) +
           "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=" + std::to_string(fullTotal) + "\n";
}

// Replaces the file whole, as the kernel's file reads: never half written.
void writeWhole(const std::filesystem::path& file, const std::string& contents) {
    const auto next = file.string() + ".next";
    std::ofstream(next) << contents;
    std::filesystem::rename(next, file);
}

std::size_t notWatchedLines(const LogCapture& log) {
    std::size_t lines = 0;
    for (const LogLine& line : log.lines())
        if (line.category == "memory" && line.message.find("memory pressure is not watched") != std::string::npos)
            ++lines;
    return lines;
}

TEST(PressureStallMemory, ArmsItsTriggerOnTheKernelsFile) {
    if (!std::filesystem::exists(kernelFile)) GTEST_SKIP() << "this kernel has no pressure stall information";
    LogCapture log;
    ManualExecutor executor;
    PressureStallMemory source;
    EXPECT_TRUE(source.watching()) << source.problem();
    EXPECT_FALSE(source.reading());
    EXPECT_EQ(source.problem(), "");
    EXPECT_FALSE(log.contains("memory", "not watched"));
    EXPECT_TRUE(log.contains("memory", "memory pressure watched: \"some 150000 2000000\" on /proc/pressure/memory"));
    // Two observers of one trigger; ending them leaves the source running.
    Observation first = source.observe(executor, [] {});
    Observation second = source.observe(executor, [] {});
    EXPECT_TRUE(first.isActive());
    first.cancel();
    EXPECT_TRUE(source.watching());
}

// The kernel refuses a window longer than 10 s, as Debian 12's kernel
// refuses every unprivileged trigger: the file is read instead.
TEST(PressureStallMemory, ATriggerTheKernelRefusesIsReadOnATimer) {
    if (!std::filesystem::exists(kernelFile)) GTEST_SKIP() << "this kernel has no pressure stall information";
    LogCapture log;
    PressureStallMemory source({.file = kernelFile, .trigger = "some 1500000 20000000"});
    EXPECT_TRUE(source.watching()) << source.problem();
    EXPECT_TRUE(source.reading());
    EXPECT_TRUE(log.contains("memory", "memory pressure watched by reading /proc/pressure/memory every 20 s (trigger "
                                       "\"some 1500000 20000000\" refused: Invalid argument)"));
    EXPECT_EQ(notWatchedLines(log), 0u);
}

// A file that is not the kernel's takes no trigger and is read once per
// window: the stall grown by the trigger's measure is one event; a file that
// no longer reads as pressure stall information ends the watch with one line.
TEST(PressureStallMemory, AFileThatTakesNoTriggerIsReadWithTheTriggersThresholds) {
    test::TempDir folder;
    const auto file = folder.path() / "memory";
    writeWhole(file, pressureFile(5'000'000, 7'000'000));
    LogCapture log;
    ManualExecutor executor;
    // 100 ms stalled within 200 ms, on the "full" line.
    PressureStallMemory source({.file = file, .trigger = "full 100000 200000"});
    ASSERT_TRUE(source.reading()) << source.problem();
    EXPECT_TRUE(log.contains("memory", "memory pressure watched by reading " + file.string() +
                                           " every 200 ms (not a pressure stall file of the kernel, which takes no "
                                           "trigger): \"full 100000 200000\""));
    std::atomic<int> events = 0;
    Observation observed = source.observe(executor, [&events] { ++events; });

    // No stall for a few windows, and the "some" line's growth is not the
    // trigger's: nothing fires.
    std::this_thread::sleep_for(300ms);
    writeWhole(file, pressureFile(900'000'000, 7'000'000));
    std::this_thread::sleep_for(500ms);
    executor.drain();
    EXPECT_EQ(events, 0);

    // Stalled far past the threshold: an event, once.
    writeWhole(file, pressureFile(900'000'000, 607'000'000));
    EXPECT_TRUE(test::holdsWithin([&] {
        executor.drain();
        return events > 0;
    }));
    EXPECT_TRUE(log.contains("memory", "memory pressure: stalled 600000000 µs within"));

    writeWhole(file, "some avg10=0.00\n");
    EXPECT_TRUE(test::holdsWithin([&] { return !source.watching(); }));
    EXPECT_EQ(source.problem(), file.string() + ": no \"full ... total=<µs>\" line in the file");
    EXPECT_FALSE(source.reading());
    EXPECT_EQ(notWatchedLines(log), 1u);
}

TEST(PressureStallMemory, AFileThatCanBeWatchedNeitherWayIsSaidOnce) {
    test::TempDir folder;
    const auto plain = folder.path() / "memory";
    const std::string contents = pressureFile(0);
    std::ofstream(plain) << contents;
    const auto empty = folder.path() / "empty";
    std::ofstream(empty) << "";
    struct Case {
        std::filesystem::path file;
        std::string trigger;
        std::string problem;
    };
    std::vector<Case> cases = {
        {folder.path() / "missing", "some 150000 2000000", "missing: No such file or directory"},
        {folder.path(), "some 150000 2000000", "Is a directory"},
        {plain, "bogus",
         "not a pressure stall file of the kernel, which takes no trigger; it does not read as \"some|full <stall µs> "
         "<window µs>\""},
        {empty, "some 150000 2000000", "no \"some ... total=<µs>\" line in the file"},
    };
    if (std::filesystem::exists(kernelFile))
        cases.push_back({kernelFile, "bogus", "trigger \"bogus\" refused: Invalid argument; it does not read as"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + c.trigger);
        LogCapture log;
        ManualExecutor executor;
        PressureStallMemory source({.file = c.file, .trigger = c.trigger});
        EXPECT_FALSE(source.watching());
        EXPECT_FALSE(source.reading());
        EXPECT_NE(source.problem().find(c.problem), std::string::npos) << source.problem();
        EXPECT_EQ(notWatchedLines(log), 1u);
        bool fired = false;
        Observation observed = source.observe(executor, [&fired] { fired = true; });
        executor.drain();
        EXPECT_FALSE(fired);
    }
    EXPECT_EQ(std::filesystem::file_size(plain), contents.size()) << "an ordinary file is not written to";
}

TEST(PressureStallMemoryTrigger, ReadsAsTheKernelWritesIt) {
    EXPECT_EQ(Trigger::parse("some 150000 2000000"), (Trigger{false, 150000us, 2000000us}));
    EXPECT_EQ(Trigger::parse("full 1 1"), (Trigger{true, 1us, 1us}));
    for (const char* refused : {"", "bogus", "some", "some 150000", "some 150000 2000000 1", "most 1 2", "some 0 2",
                                "some 3 2", "some -1 2", "some 1 0x10", "some 1.5 2", "some 1 99999999999999999999"})
        EXPECT_EQ(Trigger::parse(refused), std::nullopt) << refused;
}

TEST(PressureStallMemoryTrigger, TheStallWithinAWindowDecides) {
    const Trigger trigger{false, 150ms, 2s};
    struct Case {
        std::chrono::microseconds grown;
        std::chrono::microseconds elapsed;
        bool exceeded;
    };
    const Case cases[] = {
        {150ms, 2s, true},    {149999us, 2s, false}, {0us, 2s, false},     {-5s, 2s, false},
        // A shorter interval counts as a whole window.
        {150ms, 1s, true},    {100ms, 1s, false},
        // A late read: the stall per window on average.
        {300ms, 4s, true},    {299ms, 4s, false},    {1500ms, 20s, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trigger.exceeded(c.grown, c.elapsed), c.exceeded) << c.grown.count() << " in " << c.elapsed.count();
}

TEST(PressureStallMemoryTrigger, TheTotalOfEitherLine) {
    const std::string file = pressureFile(123, 45);
    EXPECT_EQ(PressureStallMemory::stallTotal(file, false), 123u);
    EXPECT_EQ(PressureStallMemory::stallTotal(file, true), 45u);
    EXPECT_EQ(PressureStallMemory::stallTotal("some avg10=0.00 avg60=0.00 avg300=0.00 total=7", true), std::nullopt);
    for (const char* broken : {"", "some total=", "some total=x", "some total=-1", "some avg10=1", "something total=1",
                               "some total=18446744073709551616"})
        EXPECT_EQ(PressureStallMemory::stallTotal(broken, false), std::nullopt) << broken;
}

}  // namespace
}  // namespace quillbox
