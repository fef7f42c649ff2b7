// The recovery self-test's harness in virtual time: its verdict, the waits,
// the synthetic microphone, the clips' length check, the recordings folder
// and a screenshot that could not be taken.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/Async/Executor.hpp"
#include "Support/Async/Spawn.hpp"
#include "QuillboxApp/SelfTests/RecoverySelfTest.hpp"
#include "support/FileModes.hpp"
#include "support/TempDir.hpp"

namespace quillbox {
namespace {

using namespace std::chrono_literals;
namespace R = RecoverySelfTest;

// Rewinds for the same stream that the report writes to. The pieces are joined again, so the
// buffer's size does not limit a line.
std::string recoveryHarnessOutput(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file)) text += buffer;
    return text;
}

// Runs the task to its end on a manual main queue, moving virtual time in
// `step`s; answers its result (none when it did not end within `limit`).
template <class Result>
std::optional<Result> recoveryHarnessDrive(ManualExecutor& main, ManualScheduler& scheduler, Task<Result> task,
                                           std::chrono::nanoseconds step, std::chrono::nanoseconds limit) {
    // Held by the coroutine as well, so a task that has not ended at the limit still has a valid
    // place to write to.
    auto slot = std::make_shared<std::optional<Result>>();
    auto body = [](Task<Result> inner, std::shared_ptr<std::optional<Result>> into) -> Task<void> {
        *into = co_await std::move(inner);
    };
    auto handle = spawn(main, body(std::move(task), slot));
    // Drained once before time moves, so a task that never waits ends at virtual time 0.
    main.drain();
    // The limit is inclusive: a limit of 0 still allows one step, and 5 s in steps of 50 ms allows
    // 101.
    for (std::chrono::nanoseconds moved{0}; !slot->has_value() && moved <= limit; moved += step) {
        scheduler.advance(step);
        main.drain();
    }
    return *slot;
}

TEST(RecoverySelfTestVerdict, ListsTheFailedLabelsInOrderEachTimeTheyFailed) {
    struct Case {
        std::vector<std::pair<std::string, bool>> checks;
        std::string verdict;
        int status;
    };
    // Passed checks are left out of the verdict, and a label that fails twice is listed twice. The
    // status is 1 however many checks failed.
    const Case cases[] = {
        {{{"the controller is idle", true}}, "PASS", 0},
        {{{"first", false}, {"fine", true}, {"second", false}}, "FAIL: first; second", 1},
        {{{"the same", false}, {"the same", false}}, "FAIL: the same; the same", 1},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        PasteSelfTestReport report(out, R::prefix);
        for (const auto& [label, outcome] : c.checks) report.check(label, outcome);
        EXPECT_EQ(report.finish(), c.status);
        const std::string text = recoveryHarnessOutput(out);
        // The verdict has to be the last line, after the lines of the single checks.
        EXPECT_TRUE(text.ends_with("recovery-selftest " + c.verdict + "\n")) << text;
        if (c.status != 0) {
            // The first check is a failing one in both failing cases, so its own FAIL line must be
            // there too.
            EXPECT_NE(text.find("recovery-selftest FAIL " + c.checks.front().first + "\n"), std::string::npos);
        }
        std::fclose(out);
    }
}

TEST(RecoverySelfTestWaits, WaitUntilLooksAtOnceAndOnceMoreAtTheDeadline) {
    struct Case {
        double timeout;
        int trueFromCall;  // 0: never
        bool expected;
        int calls;
    };
    // 1 s of polling looks at 0, 50, ..., 950 ms (20 looks), then once more.
    const Case cases[] = {{1, 1, true, 1}, {0, 0, false, 1}, {-3, 1, true, 1}, {1, 21, true, 21}, {1, 0, false, 21}};
    // With 1 s the condition may turn true as late as call 21, the look at the deadline, and still
    // counts. A timeout of 0 or -3 leaves just one look.
    for (const auto& c : cases) {
        ManualExecutor main;
        ManualScheduler scheduler;
        int calls = 0;
        // Counts each look, and turns true from the given call on; 0 keeps it false throughout.
        auto condition = [&calls, c] { return ++calls >= c.trueFromCall && c.trueFromCall > 0; };
        const auto result =
            recoveryHarnessDrive(main, scheduler, R::waitUntil(scheduler, c.timeout, condition), 50ms, 5s);
        EXPECT_EQ(result, std::optional<bool>(c.expected)) << c.timeout << " " << c.trueFromCall;
        EXPECT_EQ(calls, c.calls) << c.timeout << " " << c.trueFromCall;
        // A timer left behind would mean that the wait answered while a sleep was still pending.
        EXPECT_EQ(scheduler.pendingTimers(), 0u);
    }
}

TEST(RecoverySelfTestWaits, TheEngineWaitEndsOnReadyOrFailedAndGivesUpAfterTenMinutes) {
    struct Case {
        EngineState state;
        bool expected;
        std::chrono::seconds waited;  // virtual time until the answer
    };
    const Case cases[] = {{EngineState::ready("parakeet-tdt-v3", 1.5), true, 0s},
                          {EngineState::failed("no model"), false, 0s},
                          {EngineState::loading(), false, 600s}};
    for (const auto& c : cases) {
        ManualExecutor main;
        ManualScheduler scheduler;
        // Taken before the drive, so that the difference below is the virtual time the wait used.
        const auto begun = scheduler.clock().uptime();
        int reads = 0;
        auto state = [&reads, c] {
            ++reads;
            return c.state;
        };
        // The step equals the polling interval, so no look is skipped. The limit of 700 s lies
        // beyond the ten minutes, so the giving up comes from the wait and not from the drive.
        const auto result = recoveryHarnessDrive(main, scheduler, R::waitForEngine(scheduler, state), 200ms, 700s);
        EXPECT_EQ(result, std::optional<bool>(c.expected));
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(scheduler.clock().uptime() - begun), c.waited);
        // The looks fall at 0, 0.2, ..., 599.8 s: 600 / 0.2 = 3000. Unlike waitUntil there is no
        // last look at the deadline.
        EXPECT_EQ(reads, c.waited == 0s ? 1 : 3000);  // every 0.2 s, none after the deadline
    }
    // Loading, then ready: the next look answers.
    ManualExecutor main;
    ManualScheduler scheduler;
    int reads = 0;
    // Loading for three reads and ready on the fourth, which comes after 0.6 s of virtual time.
    auto state = [&reads] { return ++reads < 4 ? EngineState::loading() : EngineState::ready("parakeet-tdt-v3", 1); };
    EXPECT_EQ(recoveryHarnessDrive(main, scheduler, R::waitForEngine(scheduler, state), 200ms, 10s),
              std::optional<bool>(true));
    EXPECT_EQ(reads, 4);
}

// Each sample holds its own index, so a value read back tells which part of the clip it came from.
// Floats hold whole numbers exactly up to 2^24, far above the sizes used here.
std::vector<float> recoveryHarnessClip(std::size_t samples) {
    std::vector<float> clip(samples);
    for (std::size_t index = 0; index < samples; ++index) clip[index] = static_cast<float>(index);
    return clip;
}

template <class Result>
Result recoveryHarnessNow(Task<Result> task) {
    // For tasks that end without waiting: the result is taken out unchecked. The scheduler is its
    // own, so the step of 1 ms does not move the capture's clock.
    ManualExecutor main;
    ManualScheduler scheduler;
    return *recoveryHarnessDrive(main, scheduler, std::move(task), 1ms, 0ms);
}

void recoveryHarnessStart(R::SyntheticCapture& capture) {
    // Wraps the start in a task that returns a bool, because the drive keeps its result in an
    // optional, which cannot hold void.
    auto started = [](R::SyntheticCapture& inner) -> Task<bool> {
        co_await inner.start(0);
        co_return true;
    };
    EXPECT_TRUE(recoveryHarnessNow(started(capture)));
}

TEST(RecoverySelfTestCapture, SamplesArriveAtSixteenKilohertzAndAStopHandsOverTheWholeClip) {
    ManualClock clock;
    ManualExecutor pool;
    R::SyntheticCapture capture(clock, pool);
    capture.script.push_back(recoveryHarnessClip(32000));  // 2 s
    recoveryHarnessStart(capture);
    // No time has passed since the start, so no sample has arrived yet.
    EXPECT_TRUE(recoveryHarnessNow(capture.samples(0)).empty());
    clock.advance(500ms);
    const auto first = recoveryHarnessNow(capture.samples(0));
    // Half a second at 16,000 samples a second.
    EXPECT_EQ(first.size(), 8000u);
    clock.advance(250ms);
    // At 0.75 s 12,000 samples have arrived; asking from 8,000 on gives the 4,000 new ones, the
    // first of which holds 8000.
    const auto second = recoveryHarnessNow(capture.samples(8000));
    ASSERT_EQ(second.size(), 4000u);
    EXPECT_EQ(second.front(), 8000.0f);
    EXPECT_TRUE(recoveryHarnessNow(capture.samples(12000)).empty());  // at the bound
    EXPECT_TRUE(recoveryHarnessNow(capture.samples(20000)).empty());  // past it
    clock.advance(5s);
    const auto rest = recoveryHarnessNow(capture.samples(12000));
    // By now 5.75 s have passed, worth 92,000 samples, but the clip ends at 32,000. From 12,000 on
    // that leaves 20,000.
    ASSERT_EQ(rest.size(), 20000u);
    EXPECT_EQ(rest.back(), 31999.0f);
    const CapturedAudio audio = recoveryHarnessNow(capture.stop());
    EXPECT_EQ(audio.samples.size(), 32000u);
    // 32,000 samples at 16 per millisecond.
    EXPECT_EQ(audio.audioMs, 2000);
    EXPECT_EQ(audio.deviceName, "synthetic");
    EXPECT_EQ(audio.deviceTransport, "synthetic");
    EXPECT_EQ(audio.firstSampleMs, 0);
    EXPECT_EQ(capture.stops, 1);
    EXPECT_EQ(capture.starts, 1);
}

// Starting without a queued clip is no error: the samples stay empty however far the clock moves.
TEST(RecoverySelfTestCapture, AStartWithAnEmptyScriptIsAnEmptyTake) {
    ManualClock clock;
    ManualExecutor pool;
    R::SyntheticCapture capture(clock, pool);
    recoveryHarnessStart(capture);
    clock.advance(1s);
    EXPECT_TRUE(recoveryHarnessNow(capture.samples(0)).empty());
    const CapturedAudio audio = recoveryHarnessNow(capture.stopKeepingAudio());
    EXPECT_TRUE(audio.samples.empty());
    EXPECT_EQ(audio.audioMs, 0);
    // Stopping while keeping the audio is counted like a plain stop.
    EXPECT_EQ(capture.stops, 1);
}

TEST(RecoverySelfTestCapture, TheLossRunsOnThePoolAfterInterruptReturns) {
    ManualClock clock;
    ManualExecutor pool;
    R::SyntheticCapture capture(clock, pool);
    capture.interrupt();
    // Without a handler nothing is queued on the pool.
    EXPECT_EQ(pool.pending(), 0u);
    int lost = 0;
    capture.onInterrupted = [&lost] { ++lost; };
    capture.interrupt();
    // The call only queues the handler, so it has not run yet; the drain below runs that one job.
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(pool.drain(), 1u);
    EXPECT_EQ(lost, 1);
}

// Exactly 16,000 samples make one second and are refused, while 16,001 pass. One short clip spoils
// the whole set, and an empty set passes because it has none.
TEST(RecoverySelfTestClips, EachClipMustHoldMoreThanOneSecond) {
    EXPECT_TRUE(R::clipsUsable({}));
    EXPECT_FALSE(R::clipsUsable({std::vector<float>(16000)}));
    EXPECT_TRUE(R::clipsUsable({std::vector<float>(16001)}));
    EXPECT_FALSE(R::clipsUsable({std::vector<float>(20000), std::vector<float>()}));
}

TEST(RecoverySelfTestFolder, TheNewestFinishedWavNamesTheRecording) {
    test::TempDir dir;
    const auto now = std::filesystem::file_time_type::clock::now();
    // The ages are seconds relative to now. The three files that must not count are the newest, so
    // any of them would win if the filter let it through.
    const std::pair<const char*, int> files[] = {{"older.wav", -30}, {"newest.wav", -10}, {"growing.partial.wav", 0},
                                                 {"capital.WAV", 0},  {"spoken.aiff", 0}};
    for (const auto& [name, age] : files) {
        // The stream is a temporary and closes at the end of this statement, so no late write can
        // move the time set on the next line.
        std::ofstream(dir.path() / name) << "RIFF";
        std::filesystem::last_write_time(dir.path() / name, now + std::chrono::seconds(age));
    }
    // The answer is the file's name without its extension.
    EXPECT_EQ(R::newestRecording(dir.path()), std::optional<std::string>("newest"));
    // A missing folder gives no recording rather than an exception.
    EXPECT_EQ(R::newestRecording(dir.path() / "missing"), std::nullopt);
    // These files do not exist on disk: the choice goes by name alone and keeps the order given.
    const auto partial = R::partialFiles({dir.path() / "a.wav", dir.path() / "b.partial.wav", dir.path() / "c.partial.wav"});
    EXPECT_EQ(partial, (std::vector<std::filesystem::path>{dir.path() / "b.partial.wav", dir.path() / "c.partial.wav"}));
}

// A folder that cannot be made is said with its cause before the check fails.
TEST(RecoverySelfTestShots, AFolderThatIsAFileIsSaidWithItsCause) {
    test::TempDir dir;
    const std::filesystem::path notAFolder = dir.path() / "shots";
    // A file under the folder's name makes creating the folder impossible.
    std::ofstream(notAFolder) << "a file";
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out, R::prefix);
    R::WindowGrab failing = [](std::uint64_t, const std::filesystem::path&, std::string& why) {
        why = "the image could not be written";
        return false;
    };
    R::saveShot(report, failing, notAFolder, 7, "card-recover.png");
    const std::string output = recoveryHarnessOutput(out);
    // Only the beginning is compared, since further lines may follow the one that gives the cause.
    EXPECT_TRUE(output.starts_with("recovery-selftest the screenshot folder " + notAFolder.string() +
                                   " could not be made: " + notAFolder.string() + " is not a folder\n"))
        << output;
    // The missing folder and the failing grab together count as one failed check, not two.
    EXPECT_EQ(report.failures(), std::vector<std::string>{"screenshot card-recover.png was saved"});
    std::fclose(out);
}

TEST(RecoverySelfTestShots, AGrabThatGivesNoImageFailsItsCheckAndStillLogsThePath) {
    test::TempDir dir;
    // An image left by an earlier run is already in place. Its presence must not pass for success,
    // so the verdict has to come from the grab's own answer.
    std::ofstream(dir.path() / "card-recover.png") << "from an earlier run";
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out, R::prefix);
    R::WindowGrab failing = [](std::uint64_t, const std::filesystem::path&, std::string& why) {
        why = "the grab of window 7 yielded no image";
        return false;
    };
    R::saveShot(report, failing, dir.path(), 7, "card-recover.png");
    // The order is fixed: first the cause, then the failed check, then the path, which is logged
    // although no new image was saved.
    EXPECT_EQ(recoveryHarnessOutput(out),
              "recovery-selftest screencapture failed to start: the grab of window 7 yielded no image\n"
              "recovery-selftest FAIL screenshot card-recover.png was saved\n"
              "recovery-selftest screenshot " + (dir.path() / "card-recover.png").string() + "\n");
    EXPECT_EQ(report.failures(), std::vector<std::string>{"screenshot card-recover.png was saved"});
    std::fclose(out);
}

// The folder of the screenshots is made when missing, private to the user.
TEST(RecoverySelfTestShots, AMissingFolderIsMadePrivate) {
    test::TempDir dir;
    // Under this mask a folder made with the usual mode would end as 0755, so the 0700 found below
    // must have been asked for.
    const test::ScopedUmask umask(022);
    const auto folder = dir.path() / "cache" / "Quillbox" / "pill-shots" / "classic";
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PasteSelfTestReport report(out, R::prefix);
    // Really writes the file, which works only if the folder was made before the grab is called.
    R::WindowGrab writing = [](std::uint64_t, const std::filesystem::path& file, std::string&) {
        std::ofstream(file) << "png";
        return true;
    };
    R::saveShot(report, writing, folder, 7, "card-recover.png");
    EXPECT_TRUE(report.failures().empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "card-recover.png"));
    // Looks at classic, pill-shots and Quillbox: the parents made on the way have to be private
    // too, not just the last folder.
    for (const auto& made : {folder, folder.parent_path(), folder.parent_path().parent_path()})
        EXPECT_EQ(test::modeOf(made), 0700u) << made;
    std::fclose(out);
}

}  // namespace
}  // namespace quillbox
