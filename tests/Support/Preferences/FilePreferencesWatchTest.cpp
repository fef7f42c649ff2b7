/*
 * Tests the store while other threads are at work: first its own watcher, which has to notice
 * edits to the file without any call to reload, then several threads that write, read and observe
 * together. Callbacks are queued on a manual executor, so the first test drains it repeatedly
 * until the expected keys arrive, and the second gives the draining a thread of its own.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Support/Files/Files.hpp"
#include "Support/Preferences/FilePreferences.hpp"
#include "Support/Preferences/PreferencesFileFormat.hpp"
#include "support/TempDir.hpp"

namespace fs = std::filesystem;
using namespace quillbox;
using namespace std::chrono_literals;

namespace {

// Drains the executor until the condition holds; false after a generous
// deadline (the condition, not the time taken, is what the tests check).
template <class Condition>
bool drainUntil(ManualExecutor& executor, Condition condition) {
    // The steady clock does not jump when the system time is set, so the deadline holds.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        executor.drain();
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

}  // namespace

TEST(FilePreferencesWatch, TheWatcherAnnouncesEditsMadeFromOutside) {
    test::TempDir dir;
    ManualExecutor executor;
    FilePreferences p(dir / "preferences.json");
    p.set("recordingMode", "hold");
    p.set("soundsEnabled", true);
    std::vector<std::string> heard;
    auto observation = p.observeAll(
        [&](const std::vector<std::string>& keys) { heard.insert(heard.end(), keys.begin(), keys.end()); }, executor);

    // Only one of the two values differs, so the unchanged "soundsEnabled" must not be heard.
    writeFileAtomically(dir / "preferences.json", R"({"recordingMode": "toggle", "soundsEnabled": true})");
    ASSERT_TRUE(drainUntil(executor, [&] { return !heard.empty(); }));
    EXPECT_EQ(heard, std::vector<std::string>{"recordingMode"});
    EXPECT_EQ(p.string("recordingMode"), "toggle");

    heard.clear();
    fs::remove(dir / "preferences.json");
    // Deleting the file removes both keys. The callback appends, so they may arrive in one call or
    // in two.
    ASSERT_TRUE(drainUntil(executor, [&] { return heard.size() == 2; }));
    EXPECT_EQ(p.object("soundsEnabled"), std::nullopt);
}

TEST(FilePreferencesWatch, ThreadsReadWriteAndObserveAtOnce) {
    test::TempDir dir;
    ManualExecutor executor;
    FilePreferences p(dir / "preferences.json");
    // Atomic because the callback adds to it on the draining thread.
    std::atomic<int> notified = 0;
    auto observation = p.observeAll([&](const std::vector<std::string>& keys) { notified += int(keys.size()); },
                                    executor);
    constexpr int threads = 4;
    constexpr int rounds = 40;
    std::atomic<bool> done = false;
    std::vector<std::thread> workers;
    for (int index = 0; index < threads; ++index) {
        workers.emplace_back([&, index] {
            std::string key = "writer" + std::to_string(index);
            for (int round = 1; round <= rounds; ++round) {
                p.set(key, round);
                // Each thread reads its neighbour's key, and the last wraps round to writer0. The
                // value may be missing before that neighbour's first write, but once there it must
                // lie between 1 and 40.
                auto other = p.integer("writer" + std::to_string((index + 1) % threads));
                EXPECT_TRUE(!other || (*other >= 1 && *other <= rounds));
                // Short-lived observations come and go while changes are announced.
                auto passing = p.observe(key, [](const std::string&) {}, executor);
            }
        });
    }
    std::thread drainer([&] {
        while (!done) executor.drain();
    });
    for (auto& worker : workers) worker.join();
    // Set only after the writers have finished, so the drainer runs throughout their work.
    done = true;
    drainer.join();
    // Picks up callbacks queued after the drainer's last pass.
    executor.drain();

    PreferenceDictionary expected;
    for (int index = 0; index < threads; ++index) expected.emplace("writer" + std::to_string(index), rounds);
    EXPECT_EQ(decodePreferencesFile(readFile(dir / "preferences.json")), expected);
    for (const auto& [key, value] : expected) EXPECT_EQ(p.object(key), value);
    // There are 160 writes, but the test asks only for as many announced keys as there are
    // writers, not one for each write.
    EXPECT_GE(notified.load(), threads);
}
