/*
 * Tests how a process is found to have an accessibility bridge library mapped, first on single
 * lines of a memory map, then on whole processes. The folder given to the constructor stands in
 * for /proc, so a temporary folder with one subfolder per process id and a maps file in each is
 * enough to play running processes.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Platform/Accessibility/Linux/MappedAccessibilityBridges.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

TEST(MappedAccessibilityBridges, OnlyTheBridgesLibrariesCount) {
    struct Case {
        const char* line;
        bool bridge;
    };
    // The file name at the end of the path decides. Version suffixes and a trailing "(deleted)"
    // still count, and libgtk-4 counts by itself, but libatk-1.0 and libgtk-3 do not. In the
    // /home/sam line the bridge's name belongs to a folder, so it does not count.
    const Case cases[] = {
        {"7f48c81ea000-7f48c81f0000 r--p 00000000 08:01 1311 /usr/lib/x86_64-linux-gnu/libatk-bridge-2.0.so.0.0.0",
         true},
        {"7f48c81ea000-7f48c81f0000 r-xp 00006000 08:01 1311 /lib/x86_64-linux-gnu/libatk-bridge-2.0.so.0 (deleted)",
         true},
        {"7f1003487000-7f1003490000 r--p 00000000 08:01 2002 /usr/lib/x86_64-linux-gnu/libgtk-4.so.1.800.3", true},
        {"7f48c858d000-7f48c85a0000 r--p 00000000 08:01 1310 /usr/lib/x86_64-linux-gnu/libatk-1.0.so.0", false},
        {"7f48c858d000-7f48c85a0000 r--p 00000000 08:01 1312 /usr/lib/x86_64-linux-gnu/libgtk-3.so.0", false},
        {"7f48c858d000-7f48c85a0000 r--p 00000000 08:01 1313 /home/sam/libatk-bridge-2.0.so.d/notes", false},
        {"7ffd1a2b3000-7ffd1a2d4000 rw-p 00000000 00:00 0 [stack]", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MappedAccessibilityBridges::mapsBridge(c.line), c.bridge) << c.line;
}

// A process's map read from its folder; one that cannot be read, and our own
// process, have none.
TEST(MappedAccessibilityBridges, AProcessWithTheBridgeInItsMap) {
    test::TempDir proc;
    std::filesystem::create_directories(proc / "4242");
    // The bridge stands on the second line, so looking at the first mapping alone would miss it.
    std::ofstream(proc / "4242" / "maps")
        << "55d0c0a00000-55d0c0a10000 r--p 00000000 08:01 100 /usr/bin/python3.11\n"
           "7f48c81ea000-7f48c81f0000 r--p 00000000 08:01 1311 /usr/lib/x86_64-linux-gnu/libatk-bridge-2.0.so.0.0.0\n";
    std::filesystem::create_directories(proc / "4343");
    std::ofstream(proc / "4343" / "maps") << "55d0c0a00000-55d0c0a10000 r--p 00000000 08:01 100 /usr/bin/xterm\n";
    MappedAccessibilityBridges bridges(proc.path());
    EXPECT_TRUE(bridges.loadsBridge(4242));
    EXPECT_FALSE(bridges.loadsBridge(4343));
    EXPECT_FALSE(bridges.loadsBridge(4444));  // gone
    EXPECT_FALSE(bridges.loadsBridge(0));

    const auto own = std::to_string(::getpid());
    std::filesystem::create_directories(proc / own);
    // Our own process gets the very map that made 4242 true, so the false below can come only from
    // the process id.
    std::filesystem::copy_file(proc / "4242" / "maps", proc / own / "maps");
    EXPECT_FALSE(bridges.loadsBridge(::getpid()));
}

}  // namespace
}  // namespace quillbox
