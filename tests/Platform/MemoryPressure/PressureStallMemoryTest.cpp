// The memory-pressure source over the kernel's pressure stall information:
// the trigger is armed on this kernel's /proc/pressure/memory, and every file
// that cannot take one (missing, a folder, an ordinary file, a trigger the
// kernel refuses) is said in one log line, leaving a source that never fires.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/MemoryPressure/Linux/PressureStallMemory.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

const std::filesystem::path kernelFile = "/proc/pressure/memory";

TEST(PressureStallMemory, ArmsItsTriggerOnTheKernelsFile) {
    if (!std::filesystem::exists(kernelFile)) GTEST_SKIP() << "this kernel has no pressure stall information";
    LogCapture log;
    ManualExecutor executor;
    PressureStallMemory source;
    EXPECT_TRUE(source.watching()) << source.problem();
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

TEST(PressureStallMemory, AFileThatTakesNoTriggerIsSaidOnce) {
    test::TempDir folder;
    const auto plain = folder.path() / "memory";
    const std::string contents = "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    std::ofstream(plain) << contents;
    struct Case {
        std::filesystem::path file;
        std::string trigger;
        std::string problem;
    };
    std::vector<Case> cases = {
        {folder.path() / "missing", "some 150000 2000000", "missing: No such file or directory"},
        {folder.path(), "some 150000 2000000", "Is a directory"},
        {plain, "some 150000 2000000", "not a pressure stall file of the kernel"},
    };
    if (std::filesystem::exists(kernelFile))
        cases.push_back({kernelFile, "bogus", "trigger \"bogus\" refused: Invalid argument"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + c.trigger);
        LogCapture log;
        ManualExecutor executor;
        PressureStallMemory source({.file = c.file, .trigger = c.trigger});
        EXPECT_FALSE(source.watching());
        EXPECT_NE(source.problem().find(c.problem), std::string::npos) << source.problem();
        std::size_t lines = 0;
        for (const LogLine& line : log.lines())
            if (line.category == "memory" && line.message.find("memory pressure is not watched") != std::string::npos)
                ++lines;
        EXPECT_EQ(lines, 1u);
        bool fired = false;
        Observation observed = source.observe(executor, [&fired] { fired = true; });
        executor.drain();
        EXPECT_FALSE(fired);
    }
    EXPECT_EQ(std::filesystem::file_size(plain), contents.size()) << "an ordinary file is not written to";
}

}  // namespace
}  // namespace quillbox
