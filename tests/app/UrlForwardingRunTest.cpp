// A second launch of the program with URLs, while this test holds the
// session's instance lock and listens where the running instance would:
// the URLs are handed over (a launch without any asks for the settings
// window), and the second launch ends with status 0 when all were carried
// out, else says which were not and ends with status 1.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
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

// Runs the program while the main queue of the test's listener turns: the
// listener answers from there.
test::ProgramRun runWhileListening(ManualExecutor& main, const std::filesystem::path& dir,
                                   const std::vector<std::string>& switches) {
    auto run = std::async(std::launch::async, [&] { return test::runQuillbox(QB_QUILLBOX, dir, switches, {}, 60s); });
    while (run.wait_for(2ms) != std::future_status::ready) main.drain();
    return run.get();
}

TEST(UrlForwardingRun, ASecondLaunchHandsItsURLsOverAndSaysWhichWereNotCarriedOut) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "run" / "quillbox";
    createPrivateDirectories(folder);
    FileLock lock = FileLock::acquire(folder / "instance.lock", 0ms);
    ASSERT_TRUE(lock.holds());
    ManualExecutor main;
    std::vector<std::string> received;
    // The running instance's answers: a toggle refused (automation off),
    // an unknown verb ignored, the rest carried out.
    AutomationListener listener(folder / "automation.sock", main,
                                [&](std::vector<std::string> urls, AutomationListener::Reply reply) {
                                    std::vector<AutomationVerdict> verdicts;
                                    for (const auto& url : urls) {
                                        if (url == "quillbox://toggle")
                                            verdicts.push_back({AutomationVerdict::Kind::refused, "toggle"});
                                        else if (url.starts_with("quillbox://bogus"))
                                            verdicts.push_back({AutomationVerdict::Kind::ignored, "unknown command \"bogus\""});
                                        else
                                            verdicts.push_back({});
                                    }
                                    received = std::move(urls);
                                    reply(verdicts);
                                });

    const test::ProgramRun run = runWhileListening(main, dir.path(), {"quillbox://open?page=stats", "QUILLBOX://Start"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_TRUE(run.lines.empty()) << run.lines.front();
    EXPECT_EQ(received, (std::vector<std::string>{"quillbox://open?page=stats", "QUILLBOX://Start"}));

    const test::ProgramRun refused = runWhileListening(main, dir.path(), {"quillbox://toggle", "quillbox://bogus?x=1"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.lines, (std::vector<std::string>{"quillbox: quillbox://toggle refused: automation is off",
                                                       "quillbox: quillbox://bogus?x=1 ignored: unknown command \"bogus\""}));

    // A URL the listener would not take is said here and not sent.
    received.clear();
    const test::ProgramRun unsendable = runWhileListening(main, dir.path(), {"quillbox://st\top", "quillbox://stop"});
    EXPECT_EQ(unsendable.exitStatus, 1);
    EXPECT_EQ(unsendable.linesWith("ignored: not a URL Quillbox takes").size(), 1u);
    EXPECT_EQ(received, (std::vector<std::string>{"quillbox://stop"}));

    // Past the cap of one launch, what is left is said with the cap.
    received.clear();
    std::vector<std::string> many(AutomationSocket::maxURLs + 2, "quillbox://open?page=home");
    const test::ProgramRun capped = runWhileListening(main, dir.path(), many);
    EXPECT_EQ(capped.exitStatus, 1);
    EXPECT_EQ(capped.linesWith("ignored: one launch hands over at most 64 URLs").size(), 2u);
    EXPECT_TRUE(capped.linesWith("not a URL Quillbox takes").empty());
    EXPECT_EQ(received.size(), AutomationSocket::maxURLs);

    // Without URLs it says that Quillbox runs and has the running one bring
    // its settings window forward.
    received.clear();
    const test::ProgramRun plain = runWhileListening(main, dir.path(), {});
    EXPECT_EQ(plain.exitStatus, 0);
    EXPECT_EQ(plain.lines, (std::vector<std::string>{"Quillbox is already running"}));
    EXPECT_EQ(received, (std::vector<std::string>{"quillbox://open"}));
}

TEST(UrlForwardingRun, WithNobodyListeningTheSecondLaunchSaysSoAndFails) {
    test::TempDir dir;
    const std::filesystem::path folder = dir / "run" / "quillbox";
    createPrivateDirectories(folder);
    FileLock lock = FileLock::acquire(folder / "instance.lock", 0ms);
    const test::ProgramRun run = test::runQuillbox(QB_QUILLBOX, dir.path(), {"quillbox://start"}, {}, 60s);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.linesWith("but it takes no URLs").size(), 1u);

    // Nor does a plain second start bring anything forward: it says so.
    const test::ProgramRun plain = test::runQuillbox(QB_QUILLBOX, dir.path(), {}, {}, 60s);
    EXPECT_EQ(plain.exitStatus, 1);
    EXPECT_EQ(plain.lines, (std::vector<std::string>{
                               "Quillbox is already running",
                               "quillbox: the running Quillbox did not bring its settings window forward"}));
}

}  // namespace
}  // namespace quillbox
