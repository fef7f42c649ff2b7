// A second launch of the program with a URL, while this test holds the
// session's instance lock and listens where the running instance would:
// the URL is handed over and the second launch ends with status 0.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QuillboxApp/AppShell/AutomationSocket.hpp"
#include "Support/Async/Executor.hpp"
#include "Support/Files/Files.hpp"
#include "support/QuillboxRun.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;

TEST(UrlForwardingRun, ASecondLaunchHandsItsURLsToTheRunningInstance) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "run" / "quillbox";
    createPrivateDirectories(folder);
    FileLock lock = FileLock::acquire(folder / "instance.lock", 0ms);
    ASSERT_TRUE(lock.holds());
    ManualExecutor main;
    std::vector<std::string> received;
    AutomationListener listener(folder / "automation.sock", main,
                                [&](std::vector<std::string> urls) { received = std::move(urls); });

    const test::ProgramRun run =
        test::runQuillbox(QB_QUILLBOX, dir.path(), {"quillbox://open?page=stats", "QUILLBOX://Start"}, {}, 60s);
    EXPECT_EQ(run.exitStatus, 0);
    main.drain();
    EXPECT_EQ(received, (std::vector<std::string>{"quillbox://open?page=stats", "QUILLBOX://Start"}));

    // Without URLs it only says that Quillbox runs.
    const test::ProgramRun plain = test::runQuillbox(QB_QUILLBOX, dir.path(), {}, {}, 60s);
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(plain.linesWith("Quillbox is already running").size(), 1u);
}

TEST(UrlForwardingRun, WithNobodyListeningTheSecondLaunchSaysSoAndFails) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "run" / "quillbox";
    createPrivateDirectories(folder);
    FileLock lock = FileLock::acquire(folder / "instance.lock", 0ms);
    const test::ProgramRun run = test::runQuillbox(QB_QUILLBOX, dir.path(), {"quillbox://start"}, {}, 60s);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.linesWith("but it takes no URLs").size(), 1u);
}

}  // namespace
}  // namespace quillbox
